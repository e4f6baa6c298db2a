// Top-level windows and the window manager (X11): the Motif hints of the frame functions, the transient
// owner and the dialog window type, and the place over the owner.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "platform/windows/display.h"
#include "platform/windows/top_level_window.h"
#include "platform/windows/window_records.h"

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
constexpr int kMotifHintsFields = 5;

struct HintAtoms {
    Atom motifHints;
    Atom windowType;
    Atom dialogType;
};

// Window managers read these hints when they first map a window, and most never again. They are set
// right after FLTK has asked for the map, before anything waits for the server: the requests then reach
// it together with the map, before the window manager can look. So the atoms are interned beforehand,
// as interning one waits for the server's answer.
const HintAtoms& Atoms() {
    static const HintAtoms atoms = [] {
        char* names[] = {const_cast<char*>("_MOTIF_WM_HINTS"), const_cast<char*>("_NET_WM_WINDOW_TYPE"),
                         const_cast<char*>("_NET_WM_WINDOW_TYPE_DIALOG")};
        Atom found[3] = {};
        XInternAtoms(fl_display, names, 3, False, found);
        return HintAtoms{found[0], found[1], found[2]};
    }();
    return atoms;
}

void SetFrameFunctions(Window window, FrameFunctions offered) {
    long functions = kFunctionMove | kFunctionClose;
    long decorations = kDecorBorder | kDecorTitle | kDecorMenu;
    if (offered.resizable) {
        functions |= kFunctionResize;
        decorations |= kDecorResizeHandle;
    }
    if (offered.minimisable) {
        functions |= kFunctionMinimize;
        decorations |= kDecorMinimize;
    }
    if (offered.maximisable) {
        functions |= kFunctionMaximize;
        decorations |= kDecorMaximize;
    }
    long hints[kMotifHintsFields] = {kHintsFunctions | kHintsDecorations, functions, decorations, 0, 0};
    XChangeProperty(fl_display, window, Atoms().motifHints, Atoms().motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), kMotifHintsFields);
}

Fl_Window* ToolkitWindowOf(HWND window) {
    HWND top = IsLiveWindow(window) ? TopLevelOf(window) : nullptr;
    return top && top->widget ? top->widget->as_window() : nullptr;
}

// A file chooser that a dialog opens before it shows (the player's) stands over that dialog's owner.
Fl_Window* ShownOwnerWindow(HWND owner) {
    while (IsLiveWindow(owner)) {
        Fl_Window* window = ToolkitWindowOf(owner);
        if (window && window->shown() && window->visible()) return window;
        auto* dialog = dynamic_cast<DialogRecord*>(TopLevelOf(owner));
        owner = dialog ? dialog->owner : nullptr;
    }
    return nullptr;
}

}  // namespace

// FLTK maps a window when a widget of it takes the focus while no window manager of the common kind
// runs (the dialog host focuses a dialog's first control before it shows it): such a window gets its
// hints now, with no window manager to have read it before.
void ShowTopLevelWindow(Fl_Window* window, HWND owner, FrameFunctions functions) {
    if (!window || !OpenDisplay()) return;
    const HintAtoms& atoms = Atoms();
    Fl_Window* over = ShownOwnerWindow(owner);
    window->show();
    const Window shown = fl_xid(window);
    SetFrameFunctions(shown, functions);
    if (over && over != window) XSetTransientForHint(fl_display, shown, fl_xid(over));  // FLTK names the last one shown
    if (owner) {
        XChangeProperty(fl_display, shown, atoms.windowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&atoms.dialogType), 1);
    }
    XFlush(fl_display);
}

void PlaceOverOwner(Fl_Window* window, HWND owner) {
    if (!window) return;
    int areaX, areaY, areaWidth, areaHeight;
    Fl::screen_work_area(areaX, areaY, areaWidth, areaHeight);
    int centreX = areaX + areaWidth / 2, centreY = areaY + areaHeight / 2;
    RECT client{};
    if (IsLiveWindow(owner) && GetClientRect(owner, &client)) {
        POINT centre{client.right / 2, client.bottom / 2};
        ClientToScreen(owner, &centre);
        centreX = centre.x;
        centreY = centre.y;
    }
    const int width = window->w(), height = window->h();
    const int left = std::clamp(centreX - width / 2, areaX, std::max(areaX, areaX + areaWidth - width));
    const int top = std::clamp(centreY - height / 2, areaY, std::max(areaY, areaY + areaHeight - height));
    window->position(left, top);
}

}  // namespace platform::toolkit
