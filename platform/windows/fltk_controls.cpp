// FLTK widgets for the predefined controls: buttons, an edit field that can be limited to its visible width,
// statics that draw their text literally (mnemonics aside), and a list that shows each item exactly.
#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "platform/windows/dropped_files.h"
#include "platform/windows/fltk_glue.h"
#include "platform/windows/list_item_text.h"
#include "platform/windows/toolkit.h"

namespace platform::toolkit {
namespace {

constexpr DWORD kButtonTypeMask = 0x0F;
constexpr DWORD kStaticTypeMask = 0x1F;
constexpr DWORD SS_RIGHT = 0x2;
constexpr int kEditTextMargin = 1;  // pixels between the field's frame and its text, as in a classic edit

// The text a control was given, before any escaping for FLTK's label drawing.
class TextHolder {
public:
    const std::string& Text() const { return text_; }
    void StoreText(const std::string& text) { text_ = text; }

private:
    std::string text_;
};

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
        for (; size > kSmallestStaticFontSize; --size) {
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

// A list of items shown exactly: no format codes, no columns, no symbols; cut at the right edge.
class DialogList : public Fl_Hold_Browser {
public:
    DialogList(Box box) : Fl_Hold_Browser(box.x, box.y, box.width, box.height) {
        format_char(0);
        column_char(0);
    }

    int LineHeight() {
        if (lineHeight_ == 0) {
            add(" ");
            lineHeight_ = item_height(item_first());
            remove(1);
        }
        return lineHeight_;
    }

    int handle(int event) override {
        if (event == FL_KEYBOARD) {
            int key = Fl::event_key();
            if (key == FL_Enter || key == FL_KP_Enter) return 0;  // the dialog's default command
            if (key == FL_Home || key == FL_End || key == FL_Page_Up || key == FL_Page_Down) return MoveSelection(key);
        }
        if (event == FL_DND_ENTER || event == FL_DND_DRAG || event == FL_DND_RELEASE || event == FL_PASTE) {
            return TakeDrop(event);
        }
        if (event == FL_ENTER || event == FL_MOVE) {
            ShowWholeItemAsTip();
            Fl_Hold_Browser::handle(event);
            return 1;  // so that moves over the list keep coming
        }
        if (event == FL_PUSH) doubleClick_ = Fl::event_clicks() > 0;
        Fl_Widget_Tracker alive(this);
        int used = Fl_Hold_Browser::handle(event);
        // The second press of a double click is reported once it is released on a selected item.
        if (event == FL_RELEASE && alive.exists() && doubleClick_) {
            doubleClick_ = false;
            if (value() > 0) ListSelectionChangedByUser(static_cast<HWND>(user_data()), value() - 1, true);
        }
        return used;
    }

    // FLTK keeps the scroll position through a resize: an enlarged list would go on showing its last
    // entries above empty lines, beside a scroll bar that nothing needs. A selection that was in view
    // stays in view.
    void resize(int x, int y, int width, int height) override {
        const bool selectionInView = value() > 0 && displayed(value());
        Fl_Hold_Browser::resize(x, y, width, height);
        if (selectionInView) make_visible(value());
        ScrollNoFurtherThanTheEntries();
    }

    // FLTK centres a line that it brings into view from far below, which scrolls past the last entry.
    void ShowLine(int line) {
        make_visible(line);
        ScrollNoFurtherThanTheEntries();
    }

protected:
    // A path too long for the list keeps its file name in view, shortened in its folder part, and a tab
    // or other control character shows as a mark; the item itself stays as it was given.
    void item_draw(void* item, int x, int y, int width, int height) const override {
        fl_font(textfont(), textsize());
        fl_color(item_selected(item) ? fl_contrast(textcolor(), selection_color()) : textcolor());
        std::string shown = FitPathToWidth(WithVisibleControls(item_text(item)), width - 2 * kItemMargin, TextWidth);
        fl_push_clip(x, y, width, height);
        fl_draw(shown.c_str(), x + kItemMargin, y + height - fl_descent() - (height - fl_height()) / 2);
        fl_pop_clip();
    }

private:
    static constexpr int kItemMargin = 2;
    static int TextWidth(const std::string& text) { return static_cast<int>(fl_width(text.c_str(), static_cast<int>(text.size()))); }

    // Files dragged from a file manager arrive as a URI list pasted at the drop; the dialog hears of
    // them when it accepts files, and the list says no to the drag otherwise.
    int TakeDrop(int event) {
        HWND control = static_cast<HWND>(user_data());
        if (!AcceptsDroppedFiles(control)) return 0;
        if (event == FL_PASTE) FilesDropped(control, std::string(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
        return 1;
    }

    // Every item's whole path stands in a tooltip over its line, as the line itself may be shortened.
    void ShowWholeItemAsTip() {
        int boxX, boxY, boxWidth, boxHeight;
        bbox(boxX, boxY, boxWidth, boxHeight);
        const int line = std::max(1, LineHeight());
        const int index = (Fl::event_y() - boxY + position()) / line;  // from 0, as all lines are as high
        if (Fl::event_y() < boxY || index >= size()) {
            tip_.clear();
            Fl_Tooltip::exit(this);
            return;
        }
        // Tooltips read '@' as the start of a symbol, and draw a tab as a box.
        tip_ = EscapeLabel(WithVisibleControls(text(index + 1)));
        Fl_Tooltip::enter_area(this, boxX - x(), boxY + index * line - position() - y(), boxWidth, line, tip_.c_str());
    }

    // The list scrolls no further than its entries fill it. Its lines take all of its inside, as it never
    // has a horizontal scroll bar (FLTK's bbox() counts one until the list is first drawn).
    void ScrollNoFurtherThanTheEntries() {
        const int furthest = std::max(0, full_height() - (h() - Fl::box_dh(box())));
        if (position() > furthest) position(furthest);
    }

    int MoveSelection(int key) {
        if (size() == 0) return 1;
        int page = std::max(1, (h() - Fl::box_dh(box())) / std::max(1, LineHeight()) - 1);
        int current = value() > 0 ? value() : 1;
        int target = key == FL_Home ? 1 : key == FL_End ? size() : key == FL_Page_Up ? current - page : current + page;
        target = std::clamp(target, 1, size());
        if (target != value()) {
            select(target);
            ShowLine(target);
            do_callback();
        }
        return 1;
    }

    int lineHeight_ = 0;
    bool doubleClick_ = false;
    std::string tip_;
};

void AddToParent(HWND control, Fl_Widget* widget) {
    Fl_Group* parent = control->parent ? dynamic_cast<Fl_Group*>(control->parent->widget) : nullptr;
    if (parent) parent->add(widget);
    if (!(control->style & WS_VISIBLE)) widget->hide();
    control->widget = widget;
}

void ButtonClicked(Fl_Widget*, void* data) { NotifyParent(static_cast<HWND>(data), BN_CLICKED); }

void ListClicked(Fl_Widget* widget, void* data) {
    auto* list = static_cast<DialogList*>(widget);
    ListSelectionChangedByUser(static_cast<HWND>(data), list->value() - 1, false);
}

Fl_Align StaticAlignment(DWORD style) {
    Fl_Align horizontal = FL_ALIGN_LEFT;
    if ((style & kStaticTypeMask) == SS_CENTER) horizontal = 0;
    if ((style & kStaticTypeMask) == SS_RIGHT) horizontal = FL_ALIGN_RIGHT;
    return FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_CLIP | horizontal;
}

DialogList* ListOf(ControlRecord* list) { return list ? dynamic_cast<DialogList*>(list->widget) : nullptr; }

Fl_Group* Detached() {
    Fl_Group* previous = Fl_Group::current();
    Fl_Group::current(nullptr);
    return previous;
}

}  // namespace

std::string EscapeLabel(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '@') escaped.push_back('@');
        escaped.push_back(c);
    }
    return escaped;
}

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

void CreateEdit(ControlRecord* control, Box box) {
    Fl_Group* previous = Detached();
    auto* edit = new DialogEdit(box, control, !(control->style & ES_AUTOHSCROLL));
    Fl_Group::current(previous);
    edit->textfont(DialogFont());
    edit->textsize(kDialogFontSize);
    edit->box((control->style & WS_BORDER) ? FL_DOWN_BOX : FL_FLAT_BOX);
    AddToParent(control, edit);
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

void CreateListBox(ControlRecord* control, Box box) {
    Fl_Group* previous = Detached();
    auto* list = new DialogList(box);
    Fl_Group::current(previous);
    list->textfont(DialogFont());
    list->textsize(kDialogFontSize);
    list->box((control->style & WS_BORDER) ? FL_DOWN_BOX : FL_FLAT_BOX);
    list->has_scrollbar((control->style & WS_VSCROLL) ? Fl_Browser_::VERTICAL : 0);
    list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    list->callback(ListClicked, control);
    AddToParent(control, list);
}

std::string WidgetText(HWND window) {
    if (!window || !window->widget) return std::string();
    if (auto* holder = dynamic_cast<TextHolder*>(window->widget)) return holder->Text();
    if (auto* edit = dynamic_cast<Fl_Input*>(window->widget)) return edit->value();
    const char* label = window->widget->label();
    return label ? label : "";
}

void SetWidgetText(HWND window, const std::string& text) {
    if (!window || !window->widget) return;
    Fl_Widget* widget = window->widget;
    if (auto* edit = dynamic_cast<Fl_Input*>(widget)) {
        edit->value(text.c_str());
    } else if (auto* holder = dynamic_cast<TextHolder*>(widget)) {
        holder->StoreText(text);
        widget->copy_label(EscapeLabel(text).c_str());
        if (auto* label = dynamic_cast<DialogStatic*>(widget)) label->FitText();
    } else {
        widget->copy_label(text.c_str());  // a dialog's title is not parsed for symbols
    }
    widget->redraw();
    if (widget->parent()) widget->parent()->redraw();  // statics have no box of their own to clear
}

void ListInserted(ControlRecord* control, int index) {
    DialogList* list = ListOf(control);
    if (!list) return;
    list->insert(index + 1, control->items[static_cast<std::size_t>(index)].c_str());
    ListSelectionChanged(control);
}

void ListRemoved(ControlRecord* control, int index) {
    DialogList* list = ListOf(control);
    if (!list) return;
    list->remove(index + 1);
    ListSelectionChanged(control);
}

void ListCleared(ControlRecord* control) {
    if (DialogList* list = ListOf(control)) list->clear();
}

void ListSelectionChanged(ControlRecord* control) {
    DialogList* list = ListOf(control);
    if (!list) return;
    if (control->selection < 0) {
        list->deselect();
    } else if (list->value() != control->selection + 1) {
        list->select(control->selection + 1);
    }
    list->redraw();
}

void ListScrollTo(ControlRecord* control, int index) {
    if (DialogList* list = ListOf(control)) list->ShowLine(index + 1);
}

int ListItemHeight(ControlRecord* control) {
    DialogList* list = ListOf(control);
    return list ? list->LineHeight() : 0;
}

int ListFrameHeight(ControlRecord* control) {
    DialogList* list = ListOf(control);
    return list ? Fl::box_dh(list->box()) : 0;
}

void FocusWidget(HWND window) {
    if (window && window->widget) Fl::focus(window->widget);
}

bool HasFocus(HWND window) { return window && window->widget && Fl::focus() == window->widget; }

bool CanTakeFocus(HWND window) {
    if (!window || !window->widget) return false;
    Fl_Widget* widget = window->widget;
    return widget->visible_focus() && widget->visible() && widget->active();
}

}  // namespace platform::toolkit
