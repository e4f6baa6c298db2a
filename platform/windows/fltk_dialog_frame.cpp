// The FLTK window that shows a dialog: keys and the close box become the dialog's commands, size changes
// become size reports, and static mnemonics move the focus to the control after the static.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input_.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/windows/fltk_glue.h"
#include "platform/windows/toolkit.h"
#include "platform/windows/top_level_window.h"

namespace platform::toolkit {
namespace {

// Pointer moves count: a disabled window's widgets would set their own cursors (an edit's I-beam, then
// the arrow) over the busy cursor of a task that the window waits for.
bool IsUserInput(int event) {
    switch (event) {
    case FL_ENTER:
    case FL_MOVE:
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOUSEWHEEL:
    case FL_KEYBOARD:
    case FL_KEYUP:
    case FL_SHORTCUT:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_PASTE:
        return true;
    default:
        return false;
    }
}

bool IsStatic(HWND window) {
    auto* control = dynamic_cast<ControlRecord*>(window);
    return control && control->kind == ControlKind::Static;
}

class DialogFrame : public Fl_Double_Window {
public:
    DialogFrame(DialogRecord* dialog, const FrameOptions& options)
        : Fl_Double_Window(options.client.x, options.client.y, options.client.width, options.client.height),
          dialog_(dialog),
          functions_{options.resizable, options.minimisable, options.maximisable},
          smallest_(options.client) {
        copy_label(options.title.c_str());
        callback(CloseCallback, this);
    }

    FrameFunctions Functions() const { return functions_; }

    int handle(int event) override {
        // A disabled dialog takes no input; a shortcut is left unhandled rather than swallowed, so that Esc
        // pressed with the pointer over the owner still reaches the modal dialog above it.
        if (IsUserInput(event) && !IsWindowEnabled(dialog_)) return event == FL_SHORTCUT ? 0 : 1;
        if (event == FL_KEYBOARD && IsEnterKey() && NoModifiers()) {
            DialogEnterPressed(dialog_);
            return 1;
        }
        if (event == FL_SHORTCUT && FollowStaticMnemonic()) return 1;
        if (event == FL_HIDE || event == FL_SHOW) NoteMinimised(event == FL_HIDE);
        return Fl_Double_Window::handle(event);
    }

    // Also called for plain moves; the dialog hears about changes of the client size only. A resizable
    // dialog is laid out at no less than its template's size, which the window manager is asked to keep
    // too: without a window manager the window itself may still be made smaller, and is cut off then.
    void resize(int x, int y, int width, int height) override {
        Fl_Double_Window::resize(x, y, width, height);
        if (functions_.resizable) {
            width = std::max(width, smallest_.width);
            height = std::max(height, smallest_.height);
        }
        DialogClientResized(dialog_, width, height);
    }

private:
    // The window manager unmaps a minimised window (FLTK reports FL_HIDE while the window still exists):
    // the dialog hears a client size of 0 x 0, and its real size again when it comes back.
    void NoteMinimised(bool hidden) {
        if (hidden && shown() && !minimised_) {
            minimised_ = true;
            DialogClientResized(dialog_, 0, 0);
        } else if (!hidden && minimised_) {
            minimised_ = false;
            DialogClientResized(dialog_, w(), h());
        }
    }

    static bool IsEnterKey() { return Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter; }
    static bool NoModifiers() { return !Fl::event_state(FL_CTRL | FL_ALT | FL_META); }

    // Esc arrives as a shortcut, the close box as FL_CLOSE; both mean cancel.
    static void CloseCallback(Fl_Widget*, void* data) {
        auto* frame = static_cast<DialogFrame*>(data);
        if (!IsWindowEnabled(frame->dialog_)) return;
        if (Fl::event() == FL_CLOSE) {
            DialogCloseRequested(frame->dialog_);
        } else {
            SendMessageA(frame->dialog_, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(frame->dialog_, IDCANCEL)));
        }
    }

    // A static's "&Bitmaps:" focuses the next control that takes the focus; in an edit field it needs Alt.
    bool FollowStaticMnemonic() {
        bool inEdit = dynamic_cast<Fl_Input_*>(Fl::focus()) != nullptr;
        const auto& children = dialog_->children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            HWND child = children[i];
            if (!IsStatic(child) || !IsLiveWindow(child) || (child->style & SS_NOPREFIX)) continue;
            std::string text = WidgetText(child);
            if (text.empty() || !Fl_Widget::test_shortcut(text.c_str(), inEdit)) continue;
            for (std::size_t next = i + 1; next < children.size(); ++next) {
                if (!IsStatic(children[next]) && CanTakeFocus(children[next])) {
                    FocusWidget(children[next]);
                    return true;
                }
            }
        }
        return false;
    }

    DialogRecord* dialog_;
    FrameFunctions functions_;
    Box smallest_;  // the client size the template gives, the least a resizable dialog is laid out at
    bool minimised_ = false;
};

}  // namespace

Fl_Font DialogFont() {
    static const Fl_Font font = [] {
        // Fontconfig stands in its nearest sans face when this one is not installed.
        Fl::set_font(FL_FREE_FONT, " DejaVu Sans Condensed");
        return FL_FREE_FONT;
    }();
    return font;
}

namespace {

DialogFrame* FrameOf(DialogRecord* dialog) { return dynamic_cast<DialogFrame*>(dialog->widget); }

constexpr char kWindowClassHint[] = "reelsmith";

}  // namespace

void CreateDialogFrame(DialogRecord* dialog, const FrameOptions& options) {
    Fl_Group* previous = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto* frame = new DialogFrame(dialog, options);
    frame->end();
    Fl_Group::current(previous);
    frame->resizable(nullptr);  // controls stay where the dialog puts them
    if (options.resizable) {
        // Smaller than its template, a dialog's controls no longer fit: labels overlap, buttons are cut off.
        frame->size_range(options.client.width, options.client.height);
    } else {
        frame->size_range(options.client.width, options.client.height, options.client.width, options.client.height);
    }
    if (Fl_RGB_Image* icon = IconImage(options.icon)) frame->icon(icon);
    frame->xclass(kWindowClassHint);  // what the desktop entry's StartupWMClass names
    frame->labelfont(DialogFont());
    frame->labelsize(kDialogFontSize);
    dialog->widget = frame;
}

void FinishDialogFrame(DialogRecord* dialog) {
    if (Fl_Group* frame = FrameOf(dialog)) frame->end();
}

void ShowDialogFrame(DialogRecord* dialog) {
    DialogFrame* frame = FrameOf(dialog);
    if (!frame) return;
    ShowTopLevelWindow(frame, dialog->owner, frame->Functions());
}

void HideDialogFrame(DialogRecord* dialog) {
    if (DialogFrame* frame = FrameOf(dialog)) frame->hide();
}

bool DialogFrameShown(DialogRecord* dialog) {
    DialogFrame* frame = FrameOf(dialog);
    return frame && frame->shown();
}

// A dialog with an owner is modal over the program's other windows; the main window has none.
void SetModal(DialogRecord* dialog) {
    DialogFrame* frame = FrameOf(dialog);
    if (frame && dialog->owner) frame->set_modal();
}

// FLTK runs due timers inside its wait and then blocks; a dialog ended from a timer would otherwise
// wait for the next event. An idle callback keeps that wait from blocking until it has returned.
void NoWork(void*) {}

void WaitForEvents() {
    Fl::wait();
    Fl::remove_idle(NoWork);
}

void WakeModalLoop() {
    if (!Fl::has_idle(NoWork)) Fl::add_idle(NoWork);
}

void ReleasePointerGrab() {
    if (Fl::grab()) Fl::grab(nullptr);
    Fl::pushed(nullptr);
}

}  // namespace platform::toolkit

// A display server that is busy accepting many clients at once may refuse one for a moment, so the
// connection is tried a few times before the program gives up; with no display named it is not tried.
bool platform::OpenDisplay() {
    if (fl_display) return true;
    constexpr int kAttempts = 5;
    constexpr useconds_t kPauseMicroseconds = 100000;
    Display* display = nullptr;
    for (int attempt = 0; attempt < kAttempts && !display; ++attempt) {
        if (attempt > 0) ::usleep(kPauseMicroseconds);
        display = XOpenDisplay(nullptr);
        if (!std::getenv("DISPLAY")) break;
    }
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        if (name && *name) {
            std::fprintf(stderr, "reelsmith: cannot open the display %s\n", name);
        } else {
            std::fprintf(stderr, "reelsmith: no display to open: DISPLAY is not set (start it from a desktop session)\n");
        }
        return false;
    }
    fl_open_display(display);
    return true;
}

