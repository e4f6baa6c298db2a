// WinMain in the test process: it registers REEL32, runs the main window until it is closed and returns 0.
#include <gtest/gtest.h>

#include "app/app_instance.h"
#include "app/main_window.h"
#include "tests/app/window_helpers.h"

namespace {

TEST(WinMain, RegistersTheClassRunsTheMainWindowAndReturnsZero) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    char noCommandLine[] = "";
    testapp::CloseWindowWhenShown("Reelsmith");
    EXPECT_EQ(WinMain(instance, nullptr, noCommandLine, 10), 0);
    EXPECT_TRUE(testapp::ClosedWindowWasSeen()) << "the main window was shown and closed";
    EXPECT_EQ(AppInstance, instance);

    // What the program relies on of its class: it is its own, under its name, with the standard icon.
    WNDCLASSA mainClass{};
    ASSERT_TRUE(GetClassInfoA(instance, "REEL32", &mainClass));
    EXPECT_EQ(mainClass.hInstance, instance);
    EXPECT_EQ(mainClass.hIcon, LoadIconA(nullptr, IDI_APPLICATION));

    // REEL32 stays registered, so a second start cannot register it: 0 at once and no window.
    testapp::CloseWindowWhenShown("Reelsmith");
    EXPECT_EQ(WinMain(instance, nullptr, noCommandLine, 10), 0);
    EXPECT_FALSE(testapp::ClosedWindowWasSeen());
    testapp::StopWatching();
}

}  // namespace
