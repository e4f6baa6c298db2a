// The FLTK widget of a push button.
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>

#include "platform/windows/fltk_controls.h"
#include "platform/windows/fltk_glue.h"
#include "platform/windows/toolkit.h"

namespace platform::toolkit {
namespace {

constexpr DWORD kButtonTypeMask = 0x0F;

class DialogButton : public Fl_Button, public TextHolder {
public:
    DialogButton(Box box, bool isDefault) : Fl_Button(box.x, box.y, box.width, box.height), isDefault_(isDefault) {}

    void draw() override {
        Fl_Button::draw();
        // The default button wears a dark outline, as on a classic dialog.
        if (isDefault_) {
            fl_color(FL_BLACK);
            fl_rect(x(), y(), w(), h());
        }
    }

private:
    bool isDefault_;
};

void ButtonClicked(Fl_Widget*, void* data) { NotifyParent(static_cast<HWND>(data), BN_CLICKED); }

}  // namespace

void CreateButton(ControlRecord* control, Box box, const std::string& text) {
    Fl_Group* previous = Detached();
    auto* button = new DialogButton(box, (control->style & kButtonTypeMask) == BS_DEFPUSHBUTTON);
    Fl_Group::current(previous);
    button->labelfont(DialogFont());
    button->labelsize(kDialogFontSize);
    button->callback(ButtonClicked, control);
    AddToParent(control, button);
    SetWidgetText(control, text);
}

}  // namespace platform::toolkit
