// The progress window: when it shows, what its owner may do meanwhile, what Cancel and the toolkit's
// events do while the task reports, all over a real owner dialog.
#include <gtest/gtest.h>  // before FLTK, whose X11 headers define names that googletest uses

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/win32.h"
#include "tests/app/window_helpers.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/template_builder.h"

namespace {

constexpr char kTitle[] = "Saving test.avi";

Fl_Window* ShownProgressWindow() {
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        if (window->label() && std::string(window->label()) == kTitle && window->shown()) return window;
    }
    return nullptr;
}

// Runs body over an owner dialog on the screen.
void WithOwner(const std::function<void(HWND owner)>& body) {
    static WORD ownerId = testsupport::RegisterTemplate(testsupport::BuildTemplate(testsupport::DialogLayout{}));
    testsupport::RunDialog(ownerId, nullptr, [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        return message == WM_INITDIALOG ? 1 : 0;
    }, [&](HWND owner) {
        body(owner);
        EndDialog(owner, 1);
    });
}

// Reports once a millisecond for seconds, or until a report says to stop; returns whether one did.
bool ReportFor(platform::HPROGRESS progress, double seconds, const std::function<bool()>& until = [] { return false; }) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int done = 1; std::chrono::steady_clock::now() < end; ++done) {
        if (!platform::ReportProgress(progress, "Reading the bitmaps", "frame " + std::to_string(done), done % 100, 100)) {
            return true;
        }
        if (until()) return false;
        Fl::wait(0.001);
    }
    return false;
}

void CountTicks(void* data) {
    ++*static_cast<int*>(data);
    Fl::repeat_timeout(0.02, CountTicks, data);
}

}  // namespace

// A task that ends before the delay shows no window; its owner takes no input until the end, and the
// toolkit's timers (the main window's animation) keep running at its reports.
TEST(ProgressWindow, AShortTaskShowsNoneAndItsOwnerWaits) {
    WithOwner([](HWND owner) {
        int ticks = 0;
        platform::HPROGRESS progress = platform::BeginProgress(owner, kTitle, 3600);
        EXPECT_FALSE(IsWindowEnabled(owner));
        Fl::add_timeout(0.02, CountTicks, &ticks);
        auto start = std::chrono::steady_clock::now();
        // Reports alone, with nothing else that waits on the toolkit between them.
        for (int done = 1; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400); ++done) {
            EXPECT_TRUE(platform::ReportProgress(progress, "Reading the bitmaps", "frame", done, 1000000));
        }
        Fl::remove_timeout(CountTicks, &ticks);
        EXPECT_EQ(ShownProgressWindow(), nullptr);
        platform::EndProgress(progress);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_GT(ticks, 5) << "the reports let the timers run";
    });
}

// Past its delay the window shows at a report; closing it (Esc and the close box do) cancels: every
// report from then on says to stop. At the end the owner takes input again and the window goes.
TEST(ProgressWindow, ShowsAfterItsDelayAndCancels) {
    WithOwner([](HWND owner) {
        platform::HPROGRESS progress = platform::BeginProgress(owner, kTitle, 0.2);
        EXPECT_FALSE(ReportFor(progress, 10, [] { return ShownProgressWindow() != nullptr; }));
        Fl_Window* window = ShownProgressWindow();
        ASSERT_NE(window, nullptr) << "no progress window within ten seconds";
        EXPECT_TRUE(window->modal());
        window->do_callback();
        EXPECT_FALSE(platform::ReportProgress(progress, "Writing the clip", "frame 1 of 2", 1, 2));
        EXPECT_FALSE(platform::ReportProgress(progress, "Writing the clip", "frame 2 of 2", 2, 2));
        EXPECT_FALSE(IsWindowEnabled(owner));
        platform::EndProgress(progress);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(ShownProgressWindow(), nullptr);
    });
}

// An owner that was disabled before the task stays so after it.
TEST(ProgressWindow, AnOwnerDisabledBeforeStaysDisabled) {
    WithOwner([](HWND owner) {
        EnableWindow(owner, FALSE);
        platform::HPROGRESS progress = platform::BeginProgress(owner, kTitle, 0);
        EXPECT_TRUE(platform::ReportProgress(progress, "Reading the bitmaps", "frame 1 of 1", 1, 1));
        platform::EndProgress(progress);
        EXPECT_FALSE(IsWindowEnabled(owner));
        EnableWindow(owner, TRUE);
    });
}

// The window stands centred over its owner, as a dialog that stands over it for the window manager,
// and offers no more than to be moved and closed: no resizing, minimising or maximising.
TEST(ProgressWindow, StandsCentredOverItsOwnerAsADialogThatOnlyMovesAndCloses) {
    WithOwner([](HWND owner) {
        // Away from the screen's edges, where the window would be moved to stand wholly on the screen.
        const int slot = static_cast<int>(getpid() % 48);
        SetWindowPos(owner, nullptr, 300 + (slot % 8) * 40, 300 + (slot / 8) * 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        platform::HPROGRESS progress = platform::BeginProgress(owner, kTitle, 0);
        EXPECT_FALSE(ReportFor(progress, 10, [] { return ShownProgressWindow() != nullptr; }));
        Fl_Window* window = ShownProgressWindow();
        ASSERT_NE(window, nullptr) << "no progress window within ten seconds";
        RECT client{};
        GetClientRect(owner, &client);
        POINT centre{client.right / 2, client.bottom / 2};
        ClientToScreen(owner, &centre);
        EXPECT_NEAR(window->x() + window->w() / 2, centre.x, 1);
        EXPECT_NEAR(window->y() + window->h() / 2, centre.y, 1);
        const testapp::WindowManagerHints hints = testapp::WindowManagerHintsOf(fl_xid(window));
        EXPECT_EQ(hints.transientFor, testsupport::XWindowOf(owner));
        EXPECT_EQ(hints.windowType, "_NET_WM_WINDOW_TYPE_DIALOG");
        constexpr long kMoveAndClose = 4 | 32;  // Motif: move 4, close 32 (resize 2, minimise 8, maximise 16)
        EXPECT_EQ(hints.motifFunctions, kMoveAndClose);
        platform::EndProgress(progress);
    });
}
