// Drives real dialogs for tests: the procedure runs under a trampoline that learns the dialog's handle.
#include "tests/support/dialog_driver.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>

#include "platform/windows/window_object.h"

namespace testsupport {
namespace {

// RunDialog queues a procedure and the test's callback, then opens the dialog with Trampoline as
// its procedure. At WM_INITDIALOG Trampoline moves the queued entry into a map keyed by the
// dialog's handle and starts two FLTK timers: one polls until the window is viewable and then runs
// the callback, the other ends the dialog when its time is up. PressKey, Click and DropUriList
// dispatch FLTK events before they return, while close requests and xdotool keys go through the X
// server and wait for the event loop. Queue and map are process-wide and unlocked, so everything
// here belongs on one thread.
struct PendingRun {
    DLGPROC procedure;
    std::function<void(HWND)> whileShown;
    double timeoutSeconds;
};

// Used as a stack: the dialog being created belongs to the RunDialog call that pushed last, even
// when that call is made from another dialog's callback.
std::vector<PendingRun>& Pending() {
    static std::vector<PendingRun> pending;
    return pending;
}

std::map<HWND, PendingRun>& Running() {
    static std::map<HWND, PendingRun> running;
    return running;
}

Fl_Window* WindowOf(HWND dialog) { return IsWindow(dialog) ? dynamic_cast<Fl_Window*>(dialog->widget) : nullptr; }

void TimeOut(void* data) {
    HWND dialog = static_cast<HWND>(data);
    if (IsWindow(dialog)) EndDialog(dialog, kDialogTimedOut);
}

// Waits for the window to be mapped, then hands the dialog to the test.
void WhenShown(void* data) {
    HWND dialog = static_cast<HWND>(data);
    auto found = Running().find(dialog);
    if (found == Running().end() || !IsWindow(dialog)) return;
    if (!IsOnScreen(dialog)) {
        // Looks again every 10 ms; the TimeOut timer puts the limit on this polling.
        Fl::repeat_timeout(0.01, WhenShown, data);
        return;
    }
    // The toolkit draws a new window only once it has seen the exposure that its mapping caused: that is
    // handled now, so that the test finds the dialog drawn, or drawn at its next Fl::flush().
    XSync(fl_display, False);
    Fl::check();
    found = Running().find(dialog);  // the events handled may have ended it
    if (found == Running().end() || !IsWindow(dialog)) return;
    // Copied out of the map, because the callback may end the dialog, and WM_DESTROY would then
    // erase the entry while its function is still running.
    auto whileShown = found->second.whileShown;
    if (whileShown) whileShown(dialog);
}

INT_PTR Trampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The entry is claimed before the procedure is looked up below, so the procedure gets
    // WM_INITDIALOG as well. Messages that arrive earlier find no entry and are answered with 0.
    if (message == WM_INITDIALOG && !Pending().empty()) {
        Running()[dialog] = Pending().back();
        Pending().pop_back();
        // Even a zero delay waits for the event loop, so the callback is not called from here,
        // before the procedure has had its WM_INITDIALOG.
        Fl::add_timeout(0.0, WhenShown, dialog);
        // The time runs from here, so that a dialog that never reaches the screen fails the test too.
        Fl::add_timeout(Running()[dialog].timeoutSeconds, TimeOut, dialog);
    }
    auto found = Running().find(dialog);
    if (found == Running().end()) return 0;
    DLGPROC procedure = found->second.procedure;
    INT_PTR result = procedure ? procedure(dialog, message, wParam, lParam) : 0;
    // Done after the procedure has seen the message. Timers left behind would later fire with a
    // handle that is dead by then.
    if (message == WM_DESTROY) {
        Fl::remove_timeout(WhenShown, dialog);
        Fl::remove_timeout(TimeOut, dialog);
        Running().erase(dialog);
    }
    return result;
}

}  // namespace

// Deques, since push_back on a deque leaves references to earlier elements valid, while a vector
// could move the entries that are already registered.
WORD RegisterTemplate(const std::vector<BYTE>& bytes) {
    static std::deque<std::vector<BYTE>> kept;  // resources point into these for the life of the process
    static std::deque<platform::ResourceEntry> entries;
    static WORD next = 30000;
    kept.push_back(bytes);
    WORD id = next++;
    entries.push_back({RT_DIALOG(), MAKEINTRESOURCEA(id), 1033, kept.back().data(), kept.back().size()});
    platform::RegisterResources(&entries.back(), 1);
    return id;
}

INT_PTR RunDialog(WORD templateId, HWND owner, DLGPROC procedure, std::function<void(HWND)> whileShown,
                  LPARAM initValue, double timeoutSeconds) {
    Pending().push_back({procedure, std::move(whileShown), timeoutSeconds});
    // Counted after the push: from an empty queue this is 1. A dialog that was made has taken its
    // entry, leaving 0; a count still at 1 means the entry is stale and would otherwise go to the
    // next dialog.
    std::size_t pendingBefore = Pending().size();
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId), owner, Trampoline, initValue);
    if (Pending().size() == pendingBefore) Pending().pop_back();  // never made: WM_INITDIALOG did not come
    return result;
}

void PumpEvents(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.01);
}

// The condition is tested before the clock, so one that already holds gives true even with a
// timeout of 0.
bool PumpUntil(const std::function<bool()>& done, double timeoutSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Fl::wait(0.01);
    }
    return true;
}

// The toolkit's shown() can be true before the server has mapped the window, so the server itself
// is asked. IsViewable also requires that the window's ancestors are mapped.
bool IsOnScreen(HWND dialog) {
    Fl_Window* window = WindowOf(dialog);
    if (!window || !window->shown() || !fl_display) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(fl_display, fl_xid(window), &attributes)) return false;
    return attributes.map_state == IsViewable;
}

unsigned long XWindowOf(HWND dialog) {
    Fl_Window* window = WindowOf(dialog);
    return window && window->shown() ? static_cast<unsigned long>(fl_xid(window)) : 0;
}

int PressKey(HWND dialog, int key, int state, const char* text) {
    Fl_Window* window = WindowOf(dialog);
    if (!window) return 0;
    // Static, because FLTK keeps only the pointer in e_text; the text stays valid after the
    // return, until the next call replaces it.
    static std::string keptText;
    keptText = text ? text : "";
    Fl::e_keysym = key;
    Fl::e_state = state;
    Fl::e_text = keptText.data();
    Fl::e_length = static_cast<int>(keptText.size());
    return Fl::handle(FL_KEYBOARD, window);
}

int DropUriList(HWND dialog, int x, int y, const std::string& uriList) {
    Fl_Window* window = WindowOf(dialog);
    if (!window) return 0;
    Fl::e_x = x;
    Fl::e_y = y;
    // Root coordinates are the window's place plus the point: a window at (100, 50) with a drop at
    // (20, 10) gives (120, 60).
    Fl::e_x_root = window->x() + x;
    Fl::e_y_root = window->y() + y;
    Fl::handle(FL_DND_ENTER, window);
    Fl::handle(FL_DND_DRAG, window);
    int taken = Fl::handle(FL_DND_RELEASE, window);
    // The list is pasted only after an accepted release, into the widget that FLTK then has under
    // the pointer. A refused drop returns 0 without a paste.
    Fl_Widget* target = Fl::belowmouse();
    if (!taken || !target) return 0;
    static std::string keptList;
    keptList = uriList;
    Fl::e_text = keptList.data();
    Fl::e_length = static_cast<int>(keptList.size());
    target->handle(FL_PASTE);
    return taken;
}

void Click(HWND dialog, int x, int y, int clicks) {
    Fl_Window* window = WindowOf(dialog);
    if (!window) return;
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window->x() + x;
    Fl::e_y_root = window->y() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_is_click = 1;
    Fl::e_clicks = clicks;
    // The button's state bit is set for the push and cleared before the release, so that handlers
    // see the button go down and up.
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, window);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, window);
}

void TypeText(HWND dialog, const std::string& text) {
    for (char c : text) {
        char one[2] = {c, '\0'};
        // Through unsigned char, so that a Latin-1 byte such as 0xE9 becomes key 233 and not -23
        // where char is signed.
        PressKey(dialog, static_cast<unsigned char>(c), 0, one);
    }
}

void SendCloseRequest(HWND dialog) {
    if (unsigned long xid = XWindowOf(dialog)) SendCloseRequestToXWindow(xid);
}

void SendCloseRequestToXWindow(unsigned long window) {
    const auto xid = static_cast<Window>(window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(fl_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(fl_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(fl_display, xid, False, NoEventMask, &event);
    // XSendEvent only queues the request in Xlib's buffer; the flush sends it without waiting for
    // the event loop.
    XFlush(fl_display);
}

bool XdotoolKey(HWND dialog, const std::string& keys) {
    unsigned long xid = XWindowOf(dialog);
    if (!xid) return false;
    // Sent to the window itself rather than to the focus, which tests running side by side would fight over.
    std::string command = "xdotool key --window " + std::to_string(xid) + " --delay 20 " + keys + " >/dev/null 2>&1";
    // Blocks until xdotool exits, so the dialog handles the keys only when the event loop runs
    // afterwards.
    return std::system(command.c_str()) == 0;
}

RECT ControlRectInClient(HWND dialog, int id) {
    RECT rect{};
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    POINT corner{rect.left, rect.top};
    ScreenToClient(dialog, &corner);
    // Only the corner is converted and the size is carried over: a control from 110 to 160 on the
    // screen whose corner becomes 10 ends at 60.
    return RECT{corner.x, corner.y, corner.x + (rect.right - rect.left), corner.y + (rect.bottom - rect.top)};
}

bool RegisterMainWindowClass() {
    // The static runs the lambda on the first call only, and a failure is remembered too. Starting
    // from the system dialog class keeps the fields that are not replaced here.
    static const bool registered = [] {
        WNDCLASSA windowClass;
        if (!GetClassInfoA(nullptr, WC_DIALOG, &windowClass)) return false;
        windowClass.lpszClassName = "REEL32";
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        windowClass.cbWndExtra = DLGWINDOWEXTRA;
        windowClass.lpfnWndProc = DefDlgProcA;
        return LOWORD(RegisterClassA(&windowClass)) != 0;
    }();
    return registered;
}

}  // namespace testsupport
