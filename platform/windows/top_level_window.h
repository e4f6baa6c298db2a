// Top-level windows and the window manager: which frame functions a window offers and, for a dialog, the
// window it stands over, told before the window manager first reads the window; and the place over its
// owner of a window that a service shows of its own (a progress window, a file chooser). FLTK glue,
// shared by the dialog host and those services.
#pragma once

#include "platform/windows/windows.h"

class Fl_Window;

namespace platform::toolkit {

// What a window offers besides moving and closing it.
struct FrameFunctions {
    bool resizable = false;
    bool minimisable = false;
    bool maximisable = false;
};

// Shows a top-level window that is not on the screen yet. With an owner it is a dialog (the window type
// the desktop's own dialogs have) and transient for the owner's window, or for the first window shown
// along the owner chain when the owner is not on the screen yet.
void ShowTopLevelWindow(Fl_Window* window, HWND owner, FrameFunctions functions);

// Moves a window that is not shown yet so that it stands centred over its owner's client area (or over
// the screen without an owner) and wholly inside the screen's work area.
void PlaceOverOwner(Fl_Window* window, HWND owner);

}  // namespace platform::toolkit
