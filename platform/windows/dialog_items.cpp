// Controls found by identifier and the dialog item helpers: texts, numbers, window properties, enabling.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/windows/window_records.h"

namespace platform {
namespace {

// Finds a dialog's controls by identifier and reads or writes their text, and keeps window
// properties and the enabled state. Text travels by SendMessageA, so the control's own window
// procedure answers; GetDlgItemInt then parses what came back. Properties live in the window's
// record, while the disabled state lives in this one shared set, where absence means enabled. The
// handle functions check IsLiveWindow, directly or through GetDlgItem, before they touch the
// record.
std::unordered_set<HWND>& DisabledWindows() {
    static std::unordered_set<HWND> windows;
    return windows;
}

std::string ItemText(HWND control) {
    LRESULT length = SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return std::string();
    // WM_GETTEXTLENGTH leaves out the NUL but WM_GETTEXT counts it in the buffer size, hence the
    // extra byte; the resize below cuts it off again.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    LRESULT copied = SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
    return text;
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Decimal digits with an optional sign, blanks allowed around them; anything else is no number.
bool ParseInteger(const std::string& text, bool isSigned, long long* value) {
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    bool negative = false;
    if (isSigned && at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    std::size_t firstDigit = at;
    long long magnitude = 0;
    // The negative range reaches one further: "-2147483648" passes and "2147483648" fails. INT_MIN
    // is widened before negation because its positive counterpart does not fit an int.
    const long long limit = isSigned ? (negative ? -static_cast<long long>(INT_MIN) : INT_MAX) : UINT_MAX;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        magnitude = magnitude * 10 + (text[at++] - '0');
        // Checked after each digit, so the magnitude never exceeds the limit by more than one step
        // and long digit strings cannot overflow the 64-bit value.
        if (magnitude > limit) return false;
    }
    if (at == firstDigit) return false;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at != text.size()) return false;
    *value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace
}  // namespace platform

HWND GetDlgItem(HWND dialog, int id) {
    if (!platform::IsLiveWindow(dialog)) return nullptr;
    // Only direct children are searched, and with duplicate identifiers the first one wins.
    for (HWND child : dialog->children) {
        // Identifiers are 16-bit in templates: 65535 and -1 are the same "no identifier".
        if (static_cast<WORD>(child->id) == static_cast<WORD>(id)) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND control) { return platform::IsLiveWindow(control) ? control->id : 0; }

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(GetDlgItem(dialog, id), message, wParam, lParam);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // Cleared first so that every early return reports failure; this flag is what tells a real 0
    // from an unreadable text.
    if (translated) *translated = FALSE;
    HWND control = GetDlgItem(dialog, id);
    long long value = 0;
    if (!control || !platform::ParseInteger(platform::ItemText(control), isSigned != FALSE, &value)) return 0;
    if (translated) *translated = TRUE;
    // A signed result comes back as its 32-bit pattern: -5 is returned as 4294967291, and the
    // caller casts it to int.
    return static_cast<UINT>(value);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    return SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferSize) {
    if (!buffer || bufferSize <= 0) return 0;
    // Terminated up front, so the caller gets an empty string when the control is not found.
    buffer[0] = '\0';
    HWND control = GetDlgItem(dialog, id);
    if (!control) return 0;
    return static_cast<UINT>(SendMessageA(control, WM_GETTEXT, static_cast<WPARAM>(bufferSize),
                                          reinterpret_cast<LPARAM>(buffer)));
}

BOOL SetPropA(HWND window, LPCSTR name, HANDLE data) {
    // Only string names work as keys; an integer atom passed as a name is not a pointer to text
    // and must not be read as one.
    if (!platform::IsLiveWindow(window) || !name || IS_INTRESOURCE(name)) return FALSE;
    window->properties[name] = data;
    return TRUE;
}

HANDLE GetPropA(HWND window, LPCSTR name) {
    if (!platform::IsLiveWindow(window) || !name || IS_INTRESOURCE(name)) return nullptr;
    auto found = window->properties.find(name);
    // Null stands both for a missing property and for one stored as null.
    return found == window->properties.end() ? nullptr : found->second;
}

HANDLE RemovePropA(HWND window, LPCSTR name) {
    if (!platform::IsLiveWindow(window) || !name || IS_INTRESOURCE(name)) return nullptr;
    auto found = window->properties.find(name);
    if (found == window->properties.end()) return nullptr;
    // Taken out before the erase, which invalidates the iterator. The handle is returned, not
    // freed.
    HANDLE data = found->second;
    window->properties.erase(found);
    return data;
}

// Returns whether the window was disabled before, as the platform's call does.
BOOL EnableWindow(HWND window, BOOL enable) {
    if (!platform::IsLiveWindow(window)) return FALSE;
    // Read before the set changes, since the result describes the earlier state.
    bool wasDisabled = platform::DisabledWindows().count(window) != 0;
    if (enable) {
        platform::DisabledWindows().erase(window);
    } else {
        platform::DisabledWindows().insert(window);
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    // A window that is not live counts as not enabled.
    return platform::IsLiveWindow(window) && platform::DisabledWindows().count(window) == 0 ? TRUE : FALSE;
}

// There is no length limit: the destination must have room for the source and its NUL, and the two
// must not overlap.
LPSTR lstrcpyA(LPSTR destination, LPCSTR source) {
    if (!destination || !source) return nullptr;
    return std::strcpy(destination, source);
}
