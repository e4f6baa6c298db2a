// Window classes and icons: GetClassInfoA, RegisterClassA and LoadIconA.
#include "platform/windows/window_classes.h"

#include <strings.h>

#include <deque>

#include "platform/windows/toolkit.h"

namespace platform {
namespace {

// Keeps one process-wide table of window classes, which RegisterClassA extends and FindWindowClass
// searches by name or atom. GetClassInfoA copies a found record out, but builds the system dialog
// class afresh when asked for it by atom. Entries are never removed, so a pointer to a found
// record stays good while the program runs. Icon loading stands apart and uses none of this.
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr ATOM kFirstRegisteredAtom = 0xC000;

struct ClassEntry {
    WNDCLASSA record;
    std::string name;  // owns the text that record.lpszClassName points at
    ATOM atom;
};

// A deque leaves existing elements in place when it grows at the end. Both the returned record
// pointers and each record's pointer into its own name rely on that.
std::deque<ClassEntry>& Classes() {
    static std::deque<ClassEntry> classes;
    return classes;
}

WNDCLASSA SystemDialogClass() {
    WNDCLASSA record{};
    record.style = CS_DBLCLKS | CS_SAVEBITS;
    record.lpfnWndProc = DefDlgProcA;
    record.cbWndExtra = DLGWINDOWEXTRA;
    record.lpszClassName = WC_DIALOG;
    return record;
}

bool IsAtomName(LPCSTR name) { return IS_INTRESOURCE(name); }
ATOM AtomOf(LPCSTR name) { return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name)); }

}  // namespace

const WNDCLASSA* FindWindowClass(LPCSTR className) {
    if (!className) return nullptr;
    for (ClassEntry& entry : Classes()) {
        // An atom is a small number in place of a pointer, so it must not reach strcasecmp. Names
        // match regardless of case.
        bool same = IsAtomName(className) ? entry.atom == AtomOf(className)
                                          : strcasecmp(entry.name.c_str(), className) == 0;
        if (same) return &entry.record;
    }
    return nullptr;
}

}  // namespace platform

BOOL GetClassInfoA(HINSTANCE /*instance*/, LPCSTR className, WNDCLASSA* record) {
    if (!className || !record) return FALSE;
    if (IS_INTRESOURCE(className) && platform::AtomOf(className) == kDialogClassAtom) {
        *record = platform::SystemDialogClass();
        return TRUE;
    }
    const WNDCLASSA* found = platform::FindWindowClass(className);
    if (!found) return FALSE;
    *record = *found;
    return TRUE;
}

ATOM RegisterClassA(const WNDCLASSA* record) {
    if (!record || !record->lpszClassName || IS_INTRESOURCE(record->lpszClassName)) return 0;
    if (*record->lpszClassName == '\0' || platform::FindWindowClass(record->lpszClassName)) return 0;
    auto& classes = platform::Classes();
    // Keeps atoms within 16 bits: the 16383rd class gets 0xC000 + 16382 = 0xFFFE.
    if (classes.size() >= 0x3FFF) return 0;
    platform::ClassEntry& entry = classes.emplace_back();
    entry.record = *record;
    entry.name = record->lpszClassName;
    // Redirects the copied record to the entry's own string, so the caller's name need not outlive
    // this call.
    entry.record.lpszClassName = entry.name.c_str();
    entry.record.lpszMenuName = nullptr;  // the program's classes have no menu; a caller's pointer is not kept
    // The size already counts the new entry, hence the minus one: the first class gets 0xC000, the
    // second 0xC001.
    entry.atom = static_cast<ATOM>(platform::kFirstRegisteredAtom + classes.size() - 1);
    return entry.atom;
}

// The program carries no icon resources, so only the platform's own icons exist: the application's and the
// two that message boxes show.
HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (instance != nullptr || !IS_INTRESOURCE(name)) return nullptr;
    if (name == IDI_APPLICATION) return platform::toolkit::StandardApplicationIcon();
    if (name == IDI_HAND) return platform::toolkit::StandardErrorIcon();
    if (name == IDI_EXCLAMATION) return platform::toolkit::StandardWarningIcon();
    return nullptr;
}
