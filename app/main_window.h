// The program entry and the main window: its dialog procedure and the layout that follows its size.
#pragma once

#include "platform/win32.h"

// What the program makes of its command line before any window: the exit status once --help or
// --version has answered or the line was refused, or -1 to go on to WinMain.
int ReadCommandLine(int argc, char* argv[]);

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

INT_PTR MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Stretches the button row across the new client size (width in the low 16 bits, height in the high 16)
// and lets the frame list fill the rest. Returns 1.
INT_PTR LayoutMainWindow(HWND window, LPARAM size);
