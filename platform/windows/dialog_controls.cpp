// The predefined controls of a dialog (button, edit, static, list box): how they are made and what their
// messages do. The list box keeps its items here; the toolkit's list only shows them.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/base/resources.h"
#include "platform/windows/toolkit.h"
#include "platform/windows/window_records.h"

namespace platform {
namespace {

// Builds the predefined dialog controls and answers the messages sent to them.
// CreatePredefinedControl looks up the class, fills a ControlRecord, has the toolkit make the
// widget and only then registers the record as live. From there WindowProc handles text and icon
// messages itself and passes the rest to ListBoxMessage when the control is a list box. The
// record's items and selection are the truth for a list: each change is made there first and then
// reported to the toolkit. User clicks come the other way, through ListSelectionChangedByUser,
// which updates the record before notifying the parent.
constexpr DWORD kStaticTypeMask = 0x1F;
constexpr LRESULT LB_ERRSPACE_RESULT = -2;

struct PredefinedClass {
    WORD ordinal;
    const char* name;
    ControlKind kind;
};

constexpr PredefinedClass kPredefinedClasses[] = {
    {kButtonClassOrdinal, "button", ControlKind::Button},
    {kEditClassOrdinal, "edit", ControlKind::Edit},
    {kStaticClassOrdinal, "static", ControlKind::Static},
    {kListBoxClassOrdinal, "listbox", ControlKind::ListBox},
};

// A non-empty name wins and the ordinal is then ignored; the ordinal counts only when the name is
// empty. The result points into the constant table, so it stays valid and is not freed.
const PredefinedClass* FindPredefinedClass(const std::string& name, WORD ordinal) {
    for (const PredefinedClass& entry : kPredefinedClasses) {
        if (name.empty() ? entry.ordinal == ordinal : strcasecmp(entry.name, name.c_str()) == 0) return &entry;
    }
    return nullptr;
}

// Indices travel in a 32-bit wParam; 0xFFFFFFFF is -1.
int IndexFrom(WPARAM wParam) { return static_cast<int>(static_cast<std::uint32_t>(wParam)); }

// room counts the terminating NUL while the result does not: "hello" with room 4 stores "hel" and
// returns 3. A null buffer or zero room writes nothing, which also keeps room - 1 from wrapping
// around.
LRESULT CopyText(const std::string& text, char* buffer, std::size_t room) {
    if (!buffer || room == 0) return 0;
    std::size_t length = std::min(text.size(), room - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<LRESULT>(length);
}

bool AcceptableItem(LPARAM lParam) {
    return lParam && std::strlen(reinterpret_cast<const char*>(lParam)) <= kListItemLimit;
}

// LBS_SORT puts an item after those that compare equal or less, without regard to case.
std::size_t SortedPosition(const std::vector<std::string>& items, const char* text) {
    // upper_bound finds the first item greater than the text, so equal items keep their order of
    // arrival: adding "pear" to {"apple", "Pear"} gives position 2.
    auto after = std::upper_bound(items.begin(), items.end(), std::string(text), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return static_cast<std::size_t>(after - items.begin());
}

LRESULT InsertItem(ControlRecord* list, std::size_t position, const char* text) {
    list->items.insert(list->items.begin() + static_cast<std::ptrdiff_t>(position), text);
    // Keeps the selection on the same item when rows move down: with row 2 selected, inserting at
    // 1 makes it 3, while inserting at 3 leaves it alone. With no selection, -1 is below every
    // position and stays -1.
    if (list->selection >= static_cast<int>(position)) ++list->selection;
    toolkit::ListInserted(list, static_cast<int>(position));
    return static_cast<LRESULT>(position);
}

bool ValidIndex(const ControlRecord* list, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < list->items.size();
}

LRESULT AddString(ControlRecord* list, LPARAM lParam) {
    // Null is tested apart from AcceptableItem, which would refuse it too, so that a missing
    // string answers LB_ERR and an overlong one the space error.
    if (!lParam) return LB_ERR;
    if (!AcceptableItem(lParam)) return LB_ERRSPACE_RESULT;
    const char* text = reinterpret_cast<const char*>(lParam);
    std::size_t position = (list->style & LBS_SORT) ? SortedPosition(list->items, text) : list->items.size();
    return InsertItem(list, position, text);
}

LRESULT InsertString(ControlRecord* list, WPARAM wParam, LPARAM lParam) {
    int index = IndexFrom(wParam);
    if (!lParam) return LB_ERR;
    // -1 means append. An index equal to the item count is also accepted, as it names the place
    // after the last item; this is why ValidIndex, which stops one short, is not used here.
    if (index == -1) index = static_cast<int>(list->items.size());
    if (index < 0 || static_cast<std::size_t>(index) > list->items.size()) return LB_ERR;
    if (!AcceptableItem(lParam)) return LB_ERRSPACE_RESULT;
    return InsertItem(list, static_cast<std::size_t>(index), reinterpret_cast<const char*>(lParam));
}

LRESULT DeleteString(ControlRecord* list, WPARAM wParam) {
    int index = IndexFrom(wParam);
    if (!ValidIndex(list, index)) return LB_ERR;
    list->items.erase(list->items.begin() + index);
    // Deleting the selected row clears the selection; deleting one above it moves the index up
    // with its item, so selection 3 becomes 2 after row 1 goes. The result is the number of items
    // left.
    if (list->selection == index) {
        list->selection = -1;
    } else if (list->selection > index) {
        --list->selection;
    }
    toolkit::ListRemoved(list, index);
    return static_cast<LRESULT>(list->items.size());
}

// -1 clears the selection and still answers LB_ERR, as the platform's list does.
LRESULT SetCurrentSelection(ControlRecord* list, WPARAM wParam) {
    int index = IndexFrom(wParam);
    if (index == -1) {
        list->selection = -1;
        toolkit::ListSelectionChanged(list);
        return LB_ERR;
    }
    // An index out of range leaves the present selection as it was. A selection set by message
    // sends the parent no LBN_SELCHANGE; that comes only from ListSelectionChangedByUser.
    if (!ValidIndex(list, index)) return LB_ERR;
    list->selection = index;
    toolkit::ListSelectionChanged(list);
    toolkit::ListScrollTo(list, index);
    return index;
}

// The caller's buffer must hold the item (LB_GETTEXTLEN + 1); no item is longer than kListItemLimit.
LRESULT GetItemText(ControlRecord* list, WPARAM wParam, LPARAM lParam) {
    int index = IndexFrom(wParam);
    if (!ValidIndex(list, index) || !lParam) return LB_ERR;
    const std::string& text = list->items[static_cast<std::size_t>(index)];
    return CopyText(text, reinterpret_cast<char*>(lParam), text.size() + 1);
}

LRESULT ListBoxMessage(ControlRecord* list, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case LB_ADDSTRING:
        return AddString(list, lParam);
    case LB_INSERTSTRING:
        return InsertString(list, wParam, lParam);
    case LB_DELETESTRING:
        return DeleteString(list, wParam);
    case LB_RESETCONTENT:
        list->items.clear();
        list->selection = -1;
        toolkit::ListCleared(list);
        return 0;
    case LB_SETCURSEL:
        return SetCurrentSelection(list, wParam);
    case LB_GETCURSEL:
        return list->selection >= 0 ? list->selection : LB_ERR;
    case LB_GETTEXT:
        return GetItemText(list, wParam, lParam);
    case LB_GETTEXTLEN:
        // The length leaves out the NUL, so the buffer for LB_GETTEXT needs one more byte.
        return ValidIndex(list, IndexFrom(wParam)) ? static_cast<LRESULT>(list->items[IndexFrom(wParam)].size()) : LB_ERR;
    case LB_GETCOUNT:
        return static_cast<LRESULT>(list->items.size());
    case LB_GETITEMHEIGHT:
        return toolkit::ListItemHeight(list);
    default:
        return 0;
    }
}

// Hands the replaced icon back to the sender and does not destroy it.
LRESULT SetIcon(ControlRecord* control, HICON icon) {
    HICON previous = control->icon;
    control->icon = icon;
    toolkit::SetStaticIcon(control, icon);
    return reinterpret_cast<LRESULT>(previous);
}

}  // namespace

// Text messages are answered for every kind before the list box gets its turn. Changing an edit's
// text notifies the parent as the last step, after the widget already holds the new text, so a
// handler that reads it back sees the new value.
LRESULT ControlRecord::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
        toolkit::SetWidgetText(this, lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        if (kind == ControlKind::Edit) NotifyParent(this, EN_CHANGE);
        return TRUE;
    case WM_GETTEXT:
        return CopyText(toolkit::WidgetText(this), reinterpret_cast<char*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(toolkit::WidgetText(this).size());
    case STM_SETICON:
        return kind == ControlKind::Static ? SetIcon(this, reinterpret_cast<HICON>(wParam)) : 0;
    default:
        return kind == ControlKind::ListBox ? ListBoxMessage(this, message, wParam, lParam) : 0;
    }
}

void ListSelectionChangedByUser(HWND window, int index, bool doubleClick) {
    auto* list = dynamic_cast<ControlRecord*>(window);
    if (!list || !IsLiveWindow(list) || list->kind != ControlKind::ListBox) return;
    // Compared before the selection is overwritten, or no change would ever be seen. A double
    // click on an unselected row yields LBN_SELCHANGE and then LBN_DBLCLK; on the row already
    // selected, only LBN_DBLCLK.
    bool changed = index != list->selection;
    list->selection = ValidIndex(list, index) ? index : -1;
    // Without LBS_NOTIFY the parent hears nothing, but the selection above is still kept, so
    // LB_GETCURSEL answers correctly.
    if (!(list->style & LBS_NOTIFY)) return;
    if (changed) NotifyParent(list, LBN_SELCHANGE);
    // The parent's LBN_SELCHANGE handler may have destroyed the list, so it is checked again
    // before the second notification.
    if (doubleClick && IsLiveWindow(list)) NotifyParent(list, LBN_DBLCLK);
}

HWND CreatePredefinedControl(HWND parent, const std::string& className, WORD classOrdinal, const std::string& text,
                             WORD iconOrdinal, DWORD style, DWORD exStyle, int x, int y, int width, int height, int id) {
    const PredefinedClass* predefined = FindPredefinedClass(className, classOrdinal);
    // Both checks come before the allocation, so a refused request leaves nothing to release.
    if (!predefined || !IsLiveWindow(parent)) return nullptr;
    auto* control = new ControlRecord;
    control->kind = predefined->kind;
    control->parent = parent;
    control->id = id;
    control->style = style | WS_CHILD;
    control->exStyle = exStyle;
    // Takes the table's spelling, so a control asked for as "LISTBOX" or by ordinal is recorded as
    // "listbox".
    control->className = predefined->name;
    toolkit::Box box = FitControlBox(control, {x, y, width, height});
    switch (control->kind) {
    case ControlKind::Button:
        toolkit::CreateButton(control, box, text);
        break;
    case ControlKind::Edit:
        toolkit::CreateEdit(control, box);
        // The text is set straight on the widget rather than through WM_SETTEXT, so this code
        // sends no EN_CHANGE while the dialog is still being built.
        toolkit::SetWidgetText(control, text);
        break;
    case ControlKind::Static: {
        // SS_ICON names an icon resource; the program carries none, so such a static stays empty.
        HICON icon = nullptr;
        // The type is a number in the low five bits, not a set of flags, so it is masked and
        // compared whole.
        if ((style & kStaticTypeMask) == SS_ICON) {
            icon = iconOrdinal ? LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(iconOrdinal))
                               : LoadIconA(GetModuleHandleA(nullptr), text.c_str());
        }
        control->icon = icon;
        // For an icon static the text is a resource name, not a caption, so it is not shown.
        toolkit::CreateStatic(control, box, (style & kStaticTypeMask) == SS_ICON ? std::string() : text, icon);
        break;
    }
    case ControlKind::ListBox:
        toolkit::CreateListBox(control, box);
        box = FitControlBox(control, {x, y, width, height});  // the line height is known once the list exists
        toolkit::PlaceWidget(control, box);
        break;
    }
    // Children are kept in creation order, and GetDlgItem returns the first match in that order.
    parent->children.push_back(control);
    RegisterLiveWindow(control);
    return control;
}

}  // namespace platform
