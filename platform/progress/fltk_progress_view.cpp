// The progress window in FLTK: two lines of text, a bar and a Cancel button; Esc and the close box
// cancel too. It is modal, so that the toolkit sends no input to the program's other windows.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cmath>

#include "platform/progress/progress_view.h"
#include "platform/windows/display.h"
#include "platform/windows/top_level_window.h"

namespace platform {

namespace {

constexpr int kWidth = 360, kHeight = 124;
constexpr int kMargin = 12;
constexpr int kLineHeight = 18;
constexpr int kBarHeight = 16;
constexpr int kButtonWidth = 80, kButtonHeight = 26;
constexpr int kFontSize = 12;

// A line of text drawn as it stands: FLTK's labels would read '@' as the start of a symbol.
class TextLine : public Fl_Widget {
public:
    explicit TextLine(int y) : Fl_Widget(kMargin, y, kWidth - 2 * kMargin, kLineHeight) { box(FL_FLAT_BOX); }

    void Show(const std::string& text) {
        if (text == text_) return;
        text_ = text;
        redraw();
    }

protected:
    void draw() override {
        draw_box();
        fl_font(FL_HELVETICA, kFontSize);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_LEFT | FL_ALIGN_CLIP, nullptr, 0);
    }

private:
    std::string text_;
};

}  // namespace

class ProgressView : public Fl_Double_Window {
public:
    ProgressView(const std::string& title, ProgressCancel cancel, void* context)
        : Fl_Double_Window(kWidth, kHeight), cancel_(cancel), context_(context) {
        stage_ = new TextLine(kMargin);
        detail_ = new TextLine(kMargin + kLineHeight + 2);
        bar_ = new Fl_Progress(kMargin, kMargin + 2 * kLineHeight + 10, kWidth - 2 * kMargin, kBarHeight);
        bar_->minimum(0);
        bar_->maximum(1);
        bar_->selection_color(FL_SELECTION_COLOR);
        button_ = new Fl_Button(kWidth - kMargin - kButtonWidth, kHeight - kMargin - kButtonHeight, kButtonWidth,
                                kButtonHeight, "Cancel");
        button_->labelsize(kFontSize);
        button_->callback(CancelPressed, this);
        end();
        copy_label(title.c_str());  // a window title is not read for symbols
        callback(CancelPressed, this);
        size_range(kWidth, kHeight, kWidth, kHeight);
        set_modal();
    }

    void Set(const std::string& stage, const std::string& detail, double fraction) {
        stage_->Show(stage);
        detail_->Show(detail);
        // The bar moves by whole pixels: smaller steps would only redraw it.
        if (std::fabs(fraction - bar_->value()) * bar_->w() >= 1 || (fraction == 1 && bar_->value() != 1)) {
            bar_->value(static_cast<float>(fraction));
        }
    }

private:
    // The button, Esc and the close box: the task hears of it once, and the button shows it was taken.
    static void CancelPressed(Fl_Widget*, void* data) {
        auto* view = static_cast<ProgressView*>(data);
        if (view->cancelled_) return;
        view->cancelled_ = true;
        view->button_->deactivate();
        view->cancel_(view->context_);
    }

    ProgressCancel cancel_;
    void* context_;
    TextLine* stage_;
    TextLine* detail_;
    Fl_Progress* bar_;
    Fl_Button* button_;
    bool cancelled_ = false;
};

// A window that does one thing until it ends or is cancelled: it is neither resized, minimised nor
// maximised, and stands over the window whose task it shows.
ProgressView* ShowProgressView(const std::string& title, HWND owner, ProgressCancel cancel, void* context) {
    if (!OpenDisplay()) return nullptr;
    Fl_Group* previous = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto* view = new ProgressView(title, cancel, context);
    Fl_Group::current(previous);
    toolkit::PlaceOverOwner(view, owner);
    toolkit::ShowTopLevelWindow(view, owner, toolkit::FrameFunctions{});
    return view;
}

void SetProgressView(ProgressView* view, const std::string& stage, const std::string& detail, double fraction) {
    if (view) view->Set(stage, detail, fraction);
}

// Hidden now, deleted when the toolkit next may: the close may come from inside an event it handles.
void CloseProgressView(ProgressView* view) {
    if (!view) return;
    view->hide();
    Fl::delete_widget(view);
}

void HandlePendingEvents() {
    if (fl_display) Fl::check();
}

}  // namespace platform
