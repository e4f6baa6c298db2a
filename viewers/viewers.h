// The preview player and the About box: the dialog procedures that the main window runs for Play and About.
#pragma once

#include "platform/win32.h"

INT_PTR PlayerDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
