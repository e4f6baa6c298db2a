// The window-manager hints that say which frame functions a dialog offers (X11 Motif hints).
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/windows/fltk_glue.h"

namespace platform::toolkit {
namespace {

// The fields and bits of the Motif window-manager hints, which the common window managers honour.
constexpr long kHintsFunctions = 1L << 0;
constexpr long kHintsDecorations = 1L << 1;
constexpr long kFunctionResize = 1L << 1;
constexpr long kFunctionMove = 1L << 2;
constexpr long kFunctionMinimize = 1L << 3;
constexpr long kFunctionMaximize = 1L << 4;
constexpr long kFunctionClose = 1L << 5;
constexpr long kDecorBorder = 1L << 1;
constexpr long kDecorResizeHandle = 1L << 2;
constexpr long kDecorTitle = 1L << 3;
constexpr long kDecorMenu = 1L << 4;
constexpr long kDecorMinimize = 1L << 5;
constexpr long kDecorMaximize = 1L << 6;

}  // namespace

void ApplyWindowManagerHints(Fl_Window* window, bool resizable, bool minimisable, bool maximisable) {
    // A window that is not yet shown has no X window for fl_xid to return, so the call does
    // nothing then; it has to come after the window is shown.
    if (!window || !window->shown() || !fl_display) return;
    // Moving, closing, border, title and menu are granted whatever the flags say; each flag adds
    // one function and its matching decoration. With only resizable set, functions is 4 | 32 | 2 =
    // 38 and decorations is 2 | 8 | 16 | 4 = 30.
    long functions = kFunctionMove | kFunctionClose;
    long decorations = kDecorBorder | kDecorTitle | kDecorMenu;
    if (resizable) {
        functions |= kFunctionResize;
        decorations |= kDecorResizeHandle;
    }
    if (minimisable) {
        functions |= kFunctionMinimize;
        decorations |= kDecorMinimize;
    }
    if (maximisable) {
        functions |= kFunctionMaximize;
        decorations |= kDecorMaximize;
    }
    // The first element marks functions and decorations as the fields that count; the two trailing
    // zeros have no bit set there. The elements must be long: for format 32 Xlib reads an array of
    // long, even where long has 64 bits.
    long hints[5] = {kHintsFunctions | kHintsDecorations, functions, decorations, 0, 0};
    Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(window), property, property, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
    // Xlib only queues the property change; flushing sends it now rather than with some later
    // request.
    XFlush(fl_display);
}

}  // namespace platform::toolkit
