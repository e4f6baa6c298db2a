// The About box from the program's template: every way of closing it ends it with 1.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl_Widget.H>

#include <functional>

#include "private_display.h"
#include "platform/windows/window_object.h"
#include "res/resource_ids.h"
#include "tests/support/dialog_driver.h"
#include "viewers/viewers.h"

namespace {

// Opens the program's About box through RunDialog, once for each way of closing it and once with
// commands that must not close it. The actions run from the event loop when the box is on the
// screen, and a box that stays open ends with kDialogTimedOut, which fails the comparison with 1
// instead of hanging. The display environment is registered during static initialization, so its
// setup comes before the first test.
const testing::Environment* const display = testing::AddGlobalTestEnvironment(new media_test::PrivateDisplay);

INT_PTR RunAbout(std::function<void(HWND)> whileShown) {
    return testsupport::RunDialog(IDD_ABOUT, nullptr, AboutDlgProc, std::move(whileShown), 0, 15);
}

TEST(AboutBox, EveryWayOfClosingItReturnsOne) {
    struct Way {
        const char* name;
        void (*close)(HWND dialog);
    } ways[] = {
        {"OK button", [](HWND dialog) { GetDlgItem(dialog, IDCANCEL)->widget->do_callback(); }},
        {"Enter", [](HWND dialog) { testsupport::PressKey(dialog, FL_Enter); }},
        {"Esc", [](HWND dialog) { testsupport::PressKey(dialog, FL_Escape); }},
        {"close box", [](HWND dialog) { testsupport::SendCloseRequest(dialog); }},
        {"Enter typed by xdotool", [](HWND dialog) { testsupport::XdotoolKey(dialog, "Return"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        bool shown = false;
        INT_PTR result = RunAbout([&](HWND dialog) {
            shown = true;
            way.close(dialog);
        });
        EXPECT_TRUE(shown);
        EXPECT_EQ(result, 1);
    }
}

TEST(AboutBox, ACommandWithANotificationCodeLeavesItOpen) {
    INT_PTR result = RunAbout([](HWND dialog) {
        SendMessageA(dialog, WM_COMMAND, (1u << 16) | IDCANCEL, 0);
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        // Gives a wrongly accepted command time to take the window down before the checks.
        testsupport::PumpEvents(0.2);
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_TRUE(testsupport::IsOnScreen(dialog));
        testsupport::PressKey(dialog, FL_Escape);
    });
    EXPECT_EQ(result, 1);
}

}  // namespace
