// Program entry: the main window comes with the dialog host.
#include <cstdio>

#include "platform/win32.h"

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::puts("Reelsmith: the main window is not built yet.");
    return 0;
}
