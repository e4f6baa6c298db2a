// The main window and scripted choosers for the robustness tests.
#include "tests/robustness/session.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include "app/app_instance.h"
#include "app/main_window.h"
#include "platform/choosers/chooser_seam.h"
#include "platform/windows/message_box_seam.h"
#include "res/resource_ids.h"
#include "tests/support/dialog_driver.h"

namespace robustness {
namespace {

// Esc to the player once it is on the screen; until then, looks again a little later.
void CloseWhenShown(void* data) {
    auto* seen = static_cast<PlayerWindows*>(data);
    if (!IsWindow(seen->player)) return;
    if (!testsupport::IsOnScreen(seen->player)) {
        Fl::repeat_timeout(0.02, CloseWhenShown, data);
        return;
    }
    seen->media = static_cast<HWND>(GetPropA(seen->player, "AVIWND"));
    testsupport::PressKey(seen->player, FL_Escape);
}

}  // namespace

INT_PTR RunMainWindow(const std::function<void(HWND mainWindow)>& body) {
    if (!testsupport::RegisterMainWindowClass()) return -1;
    AppInstance = GetModuleHandleA(nullptr);
    return testsupport::RunDialog(
        static_cast<WORD>(IDD_MAIN), nullptr, MainDlgProc,
        [&](HWND window) {
            body(window);
            SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
        },
        0, 240);
}

INT_PTR Command(HWND mainWindow, int id) { return MainDlgProc(mainWindow, WM_COMMAND, static_cast<WPARAM>(id), 0); }

void AddFrame(HWND mainWindow, const std::string& path, int command) {
    platform::AnswerChoosersForTesting([path](const platform::ChooserQuestion&, std::string* chosen) {
        *chosen = path;
        return true;
    });
    Command(mainWindow, command);
}

INT_PTR SaveAs(HWND mainWindow, const std::string& path, const std::function<void()>& beforeWriting,
               std::string* message) {
    platform::AnswerChoosersForTesting([path, beforeWriting](const platform::ChooserQuestion&, std::string* chosen) {
        if (beforeWriting) beforeWriting();
        *chosen = path;
        return true;
    });
    // A save that fails says why in a message box, which is answered at once here.
    if (message) message->clear();
    platform::AnswerMessageBoxesForTesting([message](const platform::MessageBoxQuestion& question) {
        if (message) *message = question.text;
        return IDOK;
    });
    INT_PTR result = Command(mainWindow, IDC_SAVE);
    platform::AnswerMessageBoxesForTesting({});
    return result;
}

INT_PTR PlayAndClose(HWND mainWindow, const std::string& path, PlayerWindows* seen) {
    *seen = {};
    // The chooser is asked from the player's set-up; the player's own loop then runs the timer that closes it.
    platform::AnswerChoosersForTesting([path, seen](const platform::ChooserQuestion& question, std::string* chosen) {
        seen->player = question.owner;
        *chosen = path;
        Fl::add_timeout(0.05, CloseWhenShown, seen);
        return true;
    });
    INT_PTR result = Command(mainWindow, IDC_PLAY);
    Fl::remove_timeout(CloseWhenShown, seen);
    return result;
}

void ForgetChooserAnswers() { platform::AnswerChoosersForTesting({}); }

int FrameCount(HWND mainWindow) {
    return static_cast<int>(SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_GETCOUNT, 0, 0));
}

}  // namespace robustness
