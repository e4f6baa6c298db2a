// What the dialog host needs of the toolkit: making, placing and showing widgets. The FLTK glue
// (fltk_*.cpp) implements it; the rules of the host (messages, results, geometry) stay plain C++.
#pragma once

#include <string>

#include "platform/windows/display.h"
#include "platform/windows/window_records.h"

namespace platform::toolkit {

struct Box {
    int x, y, width, height;
};

struct FrameOptions {
    Box client;  // screen position and size of the client area
    std::string title;
    bool resizable;
    bool minimisable;
    bool maximisable;
    HICON icon;  // null: none
    std::string windowClass;
};

void CreateDialogFrame(DialogRecord* dialog, const FrameOptions& options);
void CreateButton(ControlRecord* control, Box box, const std::string& text);
void CreateEdit(ControlRecord* control, Box box);
void CreateStatic(ControlRecord* control, Box box, const std::string& text, HICON icon);
void CreateListBox(ControlRecord* control, Box box);
void FinishDialogFrame(DialogRecord* dialog);  // no more widgets join the frame by themselves

void ShowDialogFrame(DialogRecord* dialog);
void HideDialogFrame(DialogRecord* dialog);
bool DialogFrameShown(DialogRecord* dialog);
void SetModal(DialogRecord* dialog);
void WaitForEvents();
// Makes the current or next WaitForEvents return at once, so that a loop sees that its dialog ended.
void WakeModalLoop();
void ReleasePointerGrab();
void FocusWidget(HWND window);
bool CanTakeFocus(HWND window);
bool HasFocus(HWND window);

// Geometry: client coordinates of a child are relative to its dialog's client area.
Box WidgetBox(HWND window);          // a child within its dialog, or a dialog's client area on the screen
void PlaceWidget(HWND window, Box box);  // a dialog's box is in screen coordinates
void RedrawDialog(HWND dialog);
void AttachWidget(HWND parent, HWND child, Box box);
void DestroyWidget(HWND window);     // out of its parent at once, deleted when the toolkit next may
void DeleteDestroyedWidgets();       // now, so that no widget outlives the record it may refer to

std::string WidgetText(HWND window);
void SetWidgetText(HWND window, const std::string& text);
// The list shows what the record holds; each change is passed on alone, so that long lists stay quick.
void ListInserted(ControlRecord* list, int index);
void ListRemoved(ControlRecord* list, int index);
void ListCleared(ControlRecord* list);
void ListSelectionChanged(ControlRecord* list);
void ListScrollTo(ControlRecord* list, int index);
int ListItemHeight(ControlRecord* list);
int ListFrameHeight(ControlRecord* list);  // top and bottom border together

HICON StandardApplicationIcon();
HICON StandardErrorIcon();
HICON StandardWarningIcon();

// The cursor over every window shown now, sent to the display at once.
enum class PointerShape { kArrow, kWait, kNone };
void ShowPointer(PointerShape shape);

// Shows icon (null: none) in a static in place of its text.
void SetStaticIcon(ControlRecord* control, HICON icon);

// The width and height that one line of text takes in the dialog font, taken as it stands (no mnemonics).
Box MeasureTextLine(const std::string& text);
// The screen's area in pixels.
Box ScreenArea();

}  // namespace platform::toolkit

namespace platform {
// A control's box as it will really be: sizes clamped, a list box trimmed to whole lines.
toolkit::Box FitControlBox(HWND window, toolkit::Box box);
}  // namespace platform
