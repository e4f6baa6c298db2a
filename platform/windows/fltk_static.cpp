// The FLTK widget of a static: text drawn literally (mnemonics aside), or an icon.
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include "platform/windows/fltk_controls.h"
#include "platform/windows/fltk_glue.h"
#include "platform/windows/toolkit.h"

namespace platform::toolkit {
namespace {

constexpr DWORD kStaticTypeMask = 0x1F;
constexpr DWORD SS_RIGHT = 0x2;

// Static text: '&' underlines the mnemonic as on a button, '@' is only a character.
class DialogStatic : public Fl_Box, public TextHolder {
public:
    DialogStatic(Box box, bool mnemonic) : Fl_Box(box.x, box.y, box.width, box.height), mnemonic_(mnemonic) {
        if (mnemonic) set_flag(SHORTCUT_LABEL);
        clear_visible_focus();
    }

    // The text starts at the box's own edge: FLTK would inset a left-aligned label by 3 pixels a side,
    // which the template's boxes, measured for the classic font, do not leave room for.
    void draw() override {
        draw_box();
        draw_label(x(), y(), w(), h(), align());
    }

    // A text that would be cut off by its box is drawn smaller, so that it shows whole where it can.
    // It is measured as it is drawn: the mnemonic's '&' takes no room.
    void FitText() {
        int size = kDialogFontSize;
        const char previousShortcutMode = fl_draw_shortcut;
        fl_draw_shortcut = mnemonic_ ? 1 : 0;
        for (; size > kSmallestFittedFontSize; --size) {
            fl_font(labelfont(), size);
            int width = w(), height = 0;
            fl_measure(label() ? label() : "", width, height, 1);
            if (width <= w() && height <= h()) break;
        }
        fl_draw_shortcut = previousShortcutMode;
        labelsize(size);
    }

private:
    bool mnemonic_;
};

Fl_Align StaticAlignment(DWORD style) {
    Fl_Align horizontal = FL_ALIGN_LEFT;
    if ((style & kStaticTypeMask) == SS_CENTER) horizontal = 0;
    if ((style & kStaticTypeMask) == SS_RIGHT) horizontal = FL_ALIGN_RIGHT;
    return FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_CLIP | horizontal;
}

}  // namespace

void FitStaticText(Fl_Widget* widget) {
    if (auto* label = dynamic_cast<DialogStatic*>(widget)) label->FitText();
}

void CreateStatic(ControlRecord* control, Box box, const std::string& text, HICON icon) {
    Fl_Group* previous = Detached();
    auto* label = new DialogStatic(box, !(control->style & SS_NOPREFIX));
    Fl_Group::current(previous);
    label->box(FL_NO_BOX);
    label->labelfont(DialogFont());
    label->labelsize(kDialogFontSize);
    label->align(StaticAlignment(control->style));
    if (Fl_RGB_Image* image = IconImage(icon)) label->image(image);
    AddToParent(control, label);
    SetWidgetText(control, text);
}

void SetStaticIcon(ControlRecord* control, HICON icon) {
    auto* label = control ? dynamic_cast<DialogStatic*>(control->widget) : nullptr;
    if (!label) return;
    label->image(IconImage(icon));
    label->redraw();
    if (label->parent()) label->parent()->redraw();
}

Box MeasureTextLine(const std::string& text) {
    fl_font(DialogFont(), kDialogFontSize);
    const char previousShortcutMode = fl_draw_shortcut;
    fl_draw_shortcut = 0;
    int width = 0, height = 0;
    fl_measure(EscapeLabel(text).c_str(), width, height, 0);
    fl_draw_shortcut = previousShortcutMode;
    return {0, 0, width, height};
}

}  // namespace platform::toolkit
