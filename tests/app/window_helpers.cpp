// Test helpers over the dialog host's records and the X server.
#include "tests/app/window_helpers.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>

#include "platform/windows/window_object.h"
#include "tests/support/dialog_driver.h"

namespace testapp {
namespace {

// These three variables are the state of one watch: CloseWindowWhenShown sets them, Poll reads
// them and counts down, and ClosedWindowWasSeen reports the result. There is a single set, so a
// new watch replaces the title and result of the one before.
std::string watchedTitle;
bool seen = false;
int pollsLeft = 0;


// The shown() test comes first because fl_xid needs a window that already has its X window.
// IsViewable also requires every ancestor to be mapped.
bool Mapped(Fl_Window* window) {
    XWindowAttributes attributes;
    return window->shown() && XGetWindowAttributes(fl_display, fl_xid(window), &attributes) &&
           attributes.map_state == IsViewable;
}

void Poll(void*) {
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        // A window may have no label, so the pointer is tested before the comparison. On a match
        // the function returns without arming the timer again, so one watch sends one close
        // request.
        if (window->label() && watchedTitle == window->label() && Mapped(window)) {
            seen = true;
            testsupport::SendCloseRequestToXWindow(fl_xid(window));
            return;
        }
    }
    // With pollsLeft at 500 the 500th call brings it to 0 and arms no further timeout, so a title
    // that never appears ends the watch.
    if (--pollsLeft > 0) Fl::repeat_timeout(0.02, Poll);
}

}  // namespace

WindowManagerHints WindowManagerHintsOf(unsigned long window) {
    WindowManagerHints hints;
    Window transientFor = 0;
    if (XGetTransientForHint(fl_display, window, &transientFor)) hints.transientFor = transientFor;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom types = XInternAtom(fl_display, "_NET_WM_WINDOW_TYPE", False);
    // Length 1 asks for the first atom alone, even if the window lists several. Xlib hands back
    // 32-bit items as an array of long, which is why the data can be read as an Atom.
    if (XGetWindowProperty(fl_display, window, types, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success && data && count == 1) {
        char* name = XGetAtomName(fl_display, *reinterpret_cast<Atom*>(data));
        hints.windowType = name ? name : "";
        if (name) XFree(name);
    }
    if (data) XFree(data);
    // Cleared so that, if the next request leaves the pointer alone, the buffer just released is
    // not freed twice.
    data = nullptr;
    Atom motif = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    if (XGetWindowProperty(fl_display, window, motif, 0, 5, False, motif, &type, &format, &count, &after, &data) ==
            Success && data && count >= 2) {
        const long* fields = reinterpret_cast<const long*>(data);
        if (fields[0] & 1) hints.motifFunctions = fields[1];  // the functions field is in use
    }
    if (data) XFree(data);
    return hints;
}

RECT ClientRectOf(HWND dialog, HWND control) {
    RECT box{};
    GetWindowRect(control, &box);
    // Both corners are converted separately. With the client origin at screen (100, 200), a
    // control at (130, 250)-(230, 280) becomes (30, 50)-(130, 80).
    POINT topLeft{box.left, box.top}, bottomRight{box.right, box.bottom};
    ScreenToClient(dialog, &topLeft);
    ScreenToClient(dialog, &bottomRight);
    return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

unsigned long PixelAt(HWND dialog, int x, int y) {
    auto* window = dialog ? dynamic_cast<Fl_Window*>(dialog->widget) : nullptr;
    // A failure gives all bits set, which no colour can equal because real pixels are masked to 24
    // bits.
    if (!window || !window->shown()) return ~0ul;
    // The flush draws what FLTK still has pending, and XSync waits until the server has handled
    // it; without both, the image could show old contents.
    Fl::flush();
    XSync(fl_display, False);
    XImage* image = XGetImage(fl_display, fl_xid(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

std::vector<unsigned long> PixelsOf(HWND dialog, RECT area) {
    auto* window = dialog ? dynamic_cast<Fl_Window*>(dialog->widget) : nullptr;
    if (!window || !window->shown()) return {};
    Fl::flush();
    XSync(fl_display, False);
    const int width = area.right - area.left, height = area.bottom - area.top;
    XImage* image = XGetImage(fl_display, fl_xid(window), area.left, area.top, width, height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<unsigned long> pixels;
    for (int y = 0; y < height; ++y) {
        // Rows follow each other without gaps, so pixel (x, y) is element y * width + x: in an
        // area 3 wide, (2, 1) is element 5.
        for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
    return pixels;
}

Size SmallestSizeHint(HWND dialog) {
    auto* window = dialog ? dynamic_cast<Fl_Window*>(dialog->widget) : nullptr;
    if (!window || !window->shown()) return {0, 0};
    XSizeHints hints{};
    long supplied = 0;
    // The minimum fields mean something only when PMinSize is set, so hints without that flag
    // count as no minimum.
    if (!XGetWMNormalHints(fl_display, fl_xid(window), &hints, &supplied) || !(hints.flags & PMinSize)) return {0, 0};
    return {hints.min_width, hints.min_height};
}

void MoveToAPlaceOfItsOwn(HWND dialog) {
    // One of 8 x 6 places, spread over the screen and with the whole window on it: pixels of a window
    // beyond the screen's edge cannot be read.
    int slot = static_cast<int>(getpid() % 48);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    // The 40 keeps a margin of 20 pixels on each side. A window larger than the screen gets a
    // spare of 0, and every slot then lands at 20.
    const int spareX = std::max(0, Fl::w() - static_cast<int>(frame.right - frame.left) - 40);
    const int spareY = std::max(0, Fl::h() - static_cast<int>(frame.bottom - frame.top) - 40);
    // Process 1234 has slot 34, column 2 and row 4. A 600 x 400 window on a 1920 x 1080 screen has
    // 1280 and 640 to spare, so it goes to x = 20 + 2 * 1280 / 7 = 385 and y = 20 + 4 * 640 / 5 =
    // 532.
    SetWindowPos(dialog, nullptr, 20 + (slot % 8) * spareX / 7, 20 + (slot / 8) * spareY / 5, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    auto* window = dynamic_cast<Fl_Window*>(dialog->widget);
    if (window && window->shown()) XRaiseWindow(fl_display, fl_xid(window));
    Fl::flush();
    XSync(fl_display, False);
}

// Call this before the code that opens the window: the timeout fires from whatever FLTK event loop
// runs next, including one nested inside the code under test.
void CloseWindowWhenShown(const std::string& title) {
    watchedTitle = title;
    seen = false;
    pollsLeft = 500;  // ten seconds
    Fl::add_timeout(0.02, Poll);
}

// True means that the window was found on screen and sent a close request, not that it has gone.
bool ClosedWindowWasSeen() { return seen; }

void StopWatching() { Fl::remove_timeout(Poll); }

}  // namespace testapp
