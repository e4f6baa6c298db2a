// The FLTK widget of a push button.
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>

#include "platform/windows/fltk_controls.h"
#include "platform/windows/fltk_glue.h"
#include "platform/windows/toolkit.h"

namespace platform::toolkit {
namespace {

class DialogButton : public Fl_Button, public TextHolder {
public:
    DialogButton(Box box, HWND control) : Fl_Button(box.x, box.y, box.width, box.height), control_(control) {}

    void draw() override {
        Fl_Button::draw();
        // The default button wears a dark outline, as on a classic dialog.
        if (IsDrawnAsDefault(control_)) {
            fl_color(FL_BLACK);
            fl_rect(x(), y(), w(), h());
        }
    }

    // The outline follows the focus: the button that takes or loses it, and the dialog's first default
    // button, which wears it while no push button has the focus, are drawn again.
    int handle(int event) override {
        if ((event == FL_FOCUS || event == FL_UNFOCUS) && parent()) parent()->redraw();
        return Fl_Button::handle(event);
    }

private:
    HWND control_;
};

void ButtonClicked(Fl_Widget*, void* data) { NotifyParent(static_cast<HWND>(data), BN_CLICKED); }

}  // namespace

void CreateButton(ControlRecord* control, Box box, const std::string& text) {
    Fl_Group* previous = Detached();
    auto* button = new DialogButton(box, control);
    Fl_Group::current(previous);
    button->labelfont(DialogFont());
    button->labelsize(kDialogFontSize);
    button->callback(ButtonClicked, control);
    AddToParent(control, button);
    SetWidgetText(control, text);
}

}  // namespace platform::toolkit
