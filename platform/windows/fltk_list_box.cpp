// The FLTK widget of a list box that shows each item exactly.
#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

#include "platform/windows/dropped_files.h"
#include "platform/windows/fltk_controls.h"
#include "platform/windows/fltk_glue.h"
#include "platform/windows/list_item_text.h"
#include "platform/windows/toolkit.h"

namespace platform::toolkit {
namespace {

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

void ListClicked(Fl_Widget* widget, void* data) {
    auto* list = static_cast<DialogList*>(widget);
    ListSelectionChangedByUser(static_cast<HWND>(data), list->value() - 1, false);
}

DialogList* ListOf(ControlRecord* list) { return list ? dynamic_cast<DialogList*>(list->widget) : nullptr; }

}  // namespace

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

}  // namespace platform::toolkit
