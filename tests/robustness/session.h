// The real main window for robustness tests: its procedure, its template, and choosers that the test
// answers, so that a test can run Add, Remove, Save and Play as a user would.
#pragma once

#include <functional>
#include <string>

#include "platform/win32.h"

namespace robustness {

// Runs IDD_MAIN with MainDlgProc, as the program entry does, and calls body once it is on the screen;
// the window is closed with IDCANCEL afterwards. Returns what the dialog ended with.
INT_PTR RunMainWindow(const std::function<void(HWND mainWindow)>& body);

// A command of the main window, the way its button sends it; returns the procedure's result.
INT_PTR Command(HWND mainWindow, int id);
// Add (or Insert) with the open chooser answering path.
void AddFrame(HWND mainWindow, const std::string& path, int command = 100 /* IDC_ADD */);
// Save with the save chooser answering path; beforeWriting runs as the chooser closes (when given). The
// text of the message box that a failed save shows goes into message (when given), "" when none shows.
INT_PTR SaveAs(HWND mainWindow, const std::string& path, const std::function<void()>& beforeWriting = {},
               std::string* message = nullptr);
// Play with the open chooser answering path; the player is closed with Esc once its media window shows.
// Returns what the Play command returned and the player's dialog and media window, as they were.
struct PlayerWindows {
    HWND player = nullptr;
    HWND media = nullptr;  // held on the player as "AVIWND"
};
INT_PTR PlayAndClose(HWND mainWindow, const std::string& path, PlayerWindows* seen);
// Makes the choosers real again.
void ForgetChooserAnswers();
int FrameCount(HWND mainWindow);

}  // namespace robustness
