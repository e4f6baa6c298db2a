// The process entry: lets the program read its command line, then hands the program's module to WinMain
// and exits with what it returns.
#include "platform/win32.h"

int ReadCommandLine(int argc, char* argv[]);  // the exit status, or -1 to go on to WinMain
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

int main(int argc, char* argv[]) {
    const int status = ReadCommandLine(argc, argv);
    if (status >= 0) return status;
    char noCommandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, noCommandLine, 10 /* SW_SHOWDEFAULT */);
}
