// Runs real dialogs in tests and drives them: synthesized FLTK key events, a real close request through
// X (WM_DELETE_WINDOW), keys typed by xdotool, and waiting on the event loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace testsupport {

// What RunDialog returns when the dialog was still open after its time ran out.
constexpr INT_PTR kDialogTimedOut = -1000;

// Registers the class "REEL32" that the main window's template names, as the program entry does;
// once per process. False when the class cannot be registered.
bool RegisterMainWindowClass();

// Registers template bytes as an RT_DIALOG resource of the program's module under a fresh number.
WORD RegisterTemplate(const std::vector<BYTE>& bytes);

// Runs DialogBoxParamA with procedure. Once the dialog is on the screen and drawn, whileShown runs from the
// event loop; if the dialog is still open timeoutSeconds after it was made, it is ended with kDialogTimedOut.
INT_PTR RunDialog(WORD templateId, HWND owner, DLGPROC procedure, std::function<void(HWND dialog)> whileShown,
                  LPARAM initValue = 0, double timeoutSeconds = 10);

// Runs the event loop for a while, or until done() holds (false on timeout).
void PumpEvents(double seconds);
bool PumpUntil(const std::function<bool()>& done, double timeoutSeconds = 5);

// Where the dialog's control id stands, in the dialog's client coordinates.
RECT ControlRectInClient(HWND dialog, int id);

// True when the dialog's window exists on the X server and is mapped.
bool IsOnScreen(HWND dialog);
unsigned long XWindowOf(HWND dialog);

// Delivers one key through FLTK's event dispatch as if it came from X; returns whether it was used.
// key is an FLTK key code (FL_Escape, FL_Enter, 'a'), state modifier bits (FL_ALT), text what it types.
int PressKey(HWND dialog, int key, int state = 0, const char* text = "");

// A left-button click at (x, y) in the dialog's client coordinates, through FLTK's event dispatch;
// clicks 1 makes it the second click of a double click.
void Click(HWND dialog, int x, int y, int clicks = 0);

// Drops a text/uri-list at (x, y) of the dialog's client area as FLTK delivers a drop from another
// program: FL_DND_ENTER, FL_DND_DRAG and FL_DND_RELEASE to the window, then FL_PASTE with the list to the
// widget under the pointer. Returns what that widget answered to the release (1: it takes the drop).
int DropUriList(HWND dialog, int x, int y, const std::string& uriList);

// Types text into the focused widget, one synthesized key per character.
void TypeText(HWND dialog, const std::string& text);

// Asks the window to close the way a window manager's close box does.
void SendCloseRequest(HWND dialog);
// The same for any top-level X window, such as one that the code under test made itself.
void SendCloseRequestToXWindow(unsigned long window);

// Runs "xdotool key --window WINDOW KEYS..." for the dialog's window; true when xdotool succeeded.
// The keys are sent to the window itself, so tests side by side do not take each other's. Tests that type
// real key presses into the focused window instead (xdotool windowfocus, type) share the display's
// keyboard: give them the CTest property RESOURCE_LOCK x_keyboard, as the chooser window tests have.
bool XdotoolKey(HWND dialog, const std::string& keys);

}  // namespace testsupport
