// The records behind the dialog host's own windows (dialogs and the four predefined controls), and the
// entry points through which the toolkit glue reports what the user did.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/window_object.h"

namespace platform {

// A modal dialog made from a template.
struct DialogRecord : HWND__ {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DLGPROC procedure = nullptr;
    HWND owner = nullptr;
    HICON icon = nullptr;
    bool ended = false;        // EndDialog was called; the modal loop stops after the current message
    INT_PTR result = 0;        // what EndDialog gave
    bool initialised = false;  // WM_INITDIALOG has been sent, so size reports may reach the procedure
    bool running = false;      // its modal loop is on the stack; DestroyWindow then only ends it
    int clientWidth = 0;       // the client size last reported (or built), so that WM_SIZE comes on changes only
    int clientHeight = 0;
};

enum class ControlKind { Button, Edit, Static, ListBox };

// One of the predefined controls of a template: button, edit, static or list box.
struct ControlRecord : HWND__ {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    ControlKind kind = ControlKind::Static;
    // List box: its items and the selected index (-1 for none); the toolkit's list mirrors them.
    std::vector<std::string> items;
    int selection = -1;
    HICON icon = nullptr;  // a static's icon set with STM_SETICON
};

// Longest item a list box keeps: the program reads items back into buffers of 300 characters.
constexpr std::size_t kListItemLimit = 299;

// Windows that exist; IsWindow answers from here.
void RegisterLiveWindow(HWND window);
bool IsLiveWindow(HWND window);

// Sent by the toolkit glue when the user acts.
void NotifyParent(HWND control, WORD code);       // WM_COMMAND to the control's dialog
void DialogCloseRequested(HWND dialog);           // close box, system menu's Close, Esc
void DialogEnterPressed(HWND dialog);             // the default button's command, IDOK when none
// Asked by the toolkit glue when it draws a button.
bool IsDrawnAsDefault(HWND button);               // the focused push button, else the first default one
void DialogClientResized(HWND dialog, int width, int height);
void ListSelectionChangedByUser(HWND list, int index, bool doubleClick);

// Makes a button, edit, static or list box in parent from a class name or template ordinal; null for
// any other class. box is in the parent's client pixels; a static with SS_ICON takes an icon number.
HWND CreatePredefinedControl(HWND parent, const std::string& className, WORD classOrdinal, const std::string& text,
                             WORD iconOrdinal, DWORD style, DWORD exStyle, int x, int y, int width, int height, int id);

// Records of destroyed windows wait here until no message for them can still be on the stack.
void FreeDestroyedWindows();

// The dialog (top-level window) that holds a window, or the window itself when it is one.
HWND TopLevelOf(HWND window);

}  // namespace platform
