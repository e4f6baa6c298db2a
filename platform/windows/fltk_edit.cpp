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
// FLTK scrolls a text that ends within a few pixels of the field's right edge, to keep room after the
// cursor, and so hid most of the "1" of "10" in the rate field. A field that takes no more than fits
// never needs to scroll: its text is laid out as in a field this much wider and drawn clipped to the
// field's inside, where the cursor after the last character shows in the margin.
constexpr int kLayoutRoomPastTheEdge = 32;
constexpr char kTwoDigits[] = "00";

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
        const int insideY = y() + Fl::box_dy(frame), insideHeight = h() - Fl::box_dh(frame);
        fl_push_clip(x() + Fl::box_dx(frame), insideY, w() - Fl::box_dw(frame), insideHeight);
        drawtext(TextX(), insideY, LayoutWidth(), insideHeight);
        fl_pop_clip();
    }

    // A field that takes no more than fits shows at least two digits whole: a narrow one, or one whose
    // font the system replaced by a wider face, draws its text smaller until they fit.
    void FitTwoDigits() {
        if (!limitToWidth_) return;
        int size = textsize();
        while (size > kSmallestFittedFontSize && !Fits(kTwoDigits, size)) --size;
        textsize(size);
    }

    int handle(int event) override {
        if (event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE) {
            if (event == FL_PUSH && Fl::focus() != this) take_focus();
            return handletext(event, TextX(), y() + Fl::box_dy(box()), LayoutWidth(), h() - Fl::box_dh(box()));
        }
        std::string before = value();
        int position = this->position(), mark = this->mark();
        int used = Fl_Input::handle(event);
        std::string after = value();
        if (after == before) return used;
        if (limitToWidth_ && !Fits(after, textsize())) {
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
    int LayoutWidth() const { return limitToWidth_ ? TextWidth() + kLayoutRoomPastTheEdge : TextWidth(); }
    bool Fits(const std::string& text, int size) const {
        fl_font(textfont(), size);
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
    edit->FitTwoDigits();
    AddToParent(control, edit);
}

}  // namespace platform::toolkit
