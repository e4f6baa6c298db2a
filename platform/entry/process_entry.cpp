// The process entry: hands the program's module to WinMain and exits with what it returns.
#include "platform/win32.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

int main() {
    char noCommandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, noCommandLine, 10 /* SW_SHOWDEFAULT */);
}
