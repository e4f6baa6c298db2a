// The FLTK widget of an edit field that can be limited to its visible width.
#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>

#include "platform/windows/fltk_controls.h"
#include "platform/windows/fltk_glue.h"
#include "platform/windows/toolkit.h"

namespace platform::toolkit {
namespace {

constexpr int kEditTextMargin = 1;  // pixels between the field's frame and its text, as in a classic edit

// Without ES_AUTOHSCROLL an edit field takes no character that would not fit in its visible width.
class DialogEdit : public Fl_Input {
public:
    DialogEdit(Box box, HWND control, bool limitToWidth)
        : Fl_Input(box.x, box.y, box.width, box.height), control_(control), limitToWidth_(limitToWidth) {
        when(FL_WHEN_NEVER);  // changes are reported from handle(), after the width check
    }

    void draw() override {
        Fl_Boxtype frame = box();
        if (damage() & FL_DAMAGE_ALL) draw_box(frame, color());
        drawtext(TextX(), y() + Fl::box_dy(frame), TextWidth(), h() - Fl::box_dh(frame));
    }

    int handle(int event) override {
        if (event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE) {
            if (event == FL_PUSH && Fl::focus() != this) take_focus();
            return handletext(event, TextX(), y() + Fl::box_dy(box()), TextWidth(), h() - Fl::box_dh(box()));
        }
        std::string before = value();
        int position = this->position(), mark = this->mark();
        int used = Fl_Input::handle(event);
        std::string after = value();
        if (after == before) return used;
        if (limitToWidth_ && !Fits(after)) {
            value(before.c_str());
            this->position(position, mark);
            return 1;
        }
        NotifyParent(control_, EN_CHANGE);  // may destroy this widget: nothing of it is touched after
        return used;
    }

private:
    int TextX() const { return x() + Fl::box_dx(box()) + kEditTextMargin; }
    int TextWidth() const { return w() - Fl::box_dw(box()) - 2 * kEditTextMargin; }
    bool Fits(const std::string& text) const {
        fl_font(textfont(), textsize());
        return fl_width(text.c_str(), static_cast<int>(text.size())) <= TextWidth();
    }

    HWND control_;
    bool limitToWidth_;
};

}  // namespace

void CreateEdit(ControlRecord* control, Box box) {
    Fl_Group* previous = Detached();
    auto* edit = new DialogEdit(box, control, !(control->style & ES_AUTOHSCROLL));
    Fl_Group::current(previous);
    edit->textfont(DialogFont());
    edit->textsize(kDialogFontSize);
    edit->box((control->style & WS_BORDER) ? FL_DOWN_BOX : FL_FLAT_BOX);
    AddToParent(control, edit);
}

}  // namespace platform::toolkit
