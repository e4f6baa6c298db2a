// Small helpers for the main window's tests: control boxes, screen pixels, and closing a nested dialog.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace testapp {

// A control's window rectangle in its dialog's client coordinates.
RECT ClientRectOf(HWND dialog, HWND control);

// The colour (0xRRGGBB) that the X server shows at (x, y) of the dialog's client area.
unsigned long PixelAt(HWND dialog, int x, int y);

// The colours (0xRRGGBB) of an area of the dialog's client area, row by row; empty when it cannot be read.
std::vector<unsigned long> PixelsOf(HWND dialog, RECT area);

struct Size {
    int width, height;
};

// The smallest size that the dialog asks the window manager to keep to, or 0 x 0 when it asks none.
Size SmallestSizeHint(HWND dialog);

// What a top-level X window tells the window manager about itself.
struct WindowManagerHints {
    unsigned long transientFor = 0;  // the window it stands over, 0 for none
    std::string windowType;          // the name of its first _NET_WM_WINDOW_TYPE, empty for none
    long motifFunctions = -1;        // the functions of its Motif hints, -1 when it gives none
};
WindowManagerHints WindowManagerHintsOf(unsigned long window);

// Moves the dialog away from where other tests' windows open, to a place of this process's own, and raises
// it, so that tests running side by side on one display do not cover each other's pixels.
void MoveToAPlaceOfItsOwn(HWND dialog);

// Watches for a top-level window with this title and asks it to close, as a close box does, once it is
// on the screen; for dialogs that the code under test runs itself.
void CloseWindowWhenShown(const std::string& title);
bool ClosedWindowWasSeen();
void StopWatching();

}  // namespace testapp
