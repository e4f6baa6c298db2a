// Prints how long the dialog host takes for its common work: building and closing a dialog, filling a
// list box, and a layout batch of seven windows. Run under a display: xvfb-run -a dialog_host_benchmark
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/win32.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/template_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fraction of a millisecond, which the callers need when they divide by a number of
// rounds. The clock is steady, so a change of the system time cannot distort a result.
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Six buttons, three labels, an edit and a list box make the 11 controls named in the printed
// result. FillAndLayOut finds the buttons and the list by these ids, so both places must change
// together.
testsupport::DialogLayout MainLike() {
    testsupport::DialogLayout layout;
    layout.style = 0x90CE00C4;
    layout.cx = 180;
    layout.cy = 108;
    const char* names[] = {"&Add", "&Insert", "&Remove", "Pla&y", "&Save", "Abo&ut"};
    WORD ids[] = {100, 101, 102, 107, 103, 104};
    // The buttons stand side by side, 30 units each, so the six of them fill the 180 units of the
    // dialog's width.
    for (int i = 0; i < 6; ++i) layout.controls.push_back(testsupport::Button(ids[i], names[i], static_cast<short>(30 * i), 0, 30, 14));
    layout.controls.push_back(testsupport::Static(0xFFFF, "&Playback Rate:", 26, 24, 52, 8));
    layout.controls.push_back(testsupport::Edit(105, 78, 22, 12, 12));
    layout.controls.push_back(testsupport::Static(0xFFFF, "(frames per second)", 94, 24, 66, 8));
    layout.controls.push_back(testsupport::Static(0xFFFF, "&Bitmaps:", 4, 44, 28, 8));
    layout.controls.push_back(testsupport::ListBox(106, 4, 54, 172, 52, LBS_NOTIFY));
    return layout;
}

// Ends the dialog while it is still being set up, so a round measures building and destroying
// without waiting for a user.
INT_PTR EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) EndDialog(dialog, 1);
    return message == WM_INITDIALOG;
}

// Runs in the open dialog and has to end it itself, as the dialog procedure used with it never
// does. The three measurements share one list, so the later ones work on the 10000 items added
// first.
void FillAndLayOut(HWND dialog) {
    const int items = 10000;
    std::string path = "/home/user/pictures/frames/frame-00000.bmp";
    Clock::time_point start = Clock::now();
    for (int i = 0; i < items; ++i) {
        // The last nine characters, "00000.bmp", are overwritten in place, so 42 gives
        // "00042.bmp". The size 10 includes the terminator, which lands on the string's own. Five
        // digits are enough for the highest index, 9999, and the length never changes.
        std::snprintf(&path[path.size() - 9], 10, "%05d.bmp", i);
        SendDlgItemMessageA(dialog, 106, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.c_str()));
    }
    std::printf("LB_ADDSTRING: %d items in %.1f ms (%.2f us each)\n", items, MillisecondsSince(start),
                MillisecondsSince(start) * 1000 / items);
    start = Clock::now();
    // Each pair removes the item it has just inserted, so the list has the same length in every
    // round.
    for (int i = 0; i < 1000; ++i) {
        SendDlgItemMessageA(dialog, 106, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("/first.bmp"));
        SendDlgItemMessageA(dialog, 106, LB_DELETESTRING, 0, 0);
    }
    // No conversion is needed: milliseconds for 1000 pairs are the same number as microseconds for
    // one.
    std::printf("LB_INSERTSTRING at 0 and LB_DELETESTRING in a list of %d: %.2f us per pair\n", items,
                MillisecondsSince(start));
    start = Clock::now();
    const int batches = 1000;
    for (int b = 0; b < batches; ++b) {
        // DeferWindowPos may return another handle than it was given, so each result replaces
        // batch. The count of 7 covers six buttons and the list box.
        HDWP batch = BeginDeferWindowPos(7);
        // The width runs from 400 to 449 and starts again, so the list box gets a new width in
        // every batch. The buttons change only when width / 6 does: 66 for 400 and 401, then 67
        // from 402.
        int width = 400 + b % 50;
        int ids[] = {100, 101, 102, 107, 103, 104};
        for (int i = 0; i < 6; ++i) {
            batch = DeferWindowPos(batch, GetDlgItem(dialog, ids[i]), nullptr, i * (width / 6), 0, width / 6, 23, SWP_NOZORDER);
        }
        // SWP_NOMOVE makes the two zeros meaningless; only the size changes.
        batch = DeferWindowPos(batch, GetDlgItem(dialog, 106), nullptr, 0, 0, width - 12, 206, SWP_NOZORDER | SWP_NOMOVE);
        EndDeferWindowPos(batch);
    }
    std::printf("Layout batch of 7 windows: %.1f us each\n", MillisecondsSince(start) * 1000 / batches);
    EndDialog(dialog, 1);
}

}  // namespace

int main() {
    WORD id = testsupport::RegisterTemplate(testsupport::BuildTemplate(MainLike()));
    // The first dialog is timed apart because it also pays for opening the display, which would
    // distort the average of the rounds below.
    Clock::time_point start = Clock::now();
    DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, EndAtOnce, 0);
    std::printf("First dialog built and ended (opens the display): %.1f ms\n", MillisecondsSince(start));
    const int rounds = 200;
    start = Clock::now();
    int made = 0;
    // Adds one for each dialog that returned the 1 from EndAtOnce. A failed creation returns -1
    // quickly and would make the average look better than it is, hence the message below.
    for (int i = 0; i < rounds; ++i) made += DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, EndAtOnce, 0) == 1;
    if (made != rounds) std::printf("only %d of %d dialogs were made\n", made, rounds);
    std::printf("Main-window-like dialog (11 controls) built, ended in WM_INITDIALOG and destroyed: %.1f us each\n",
                MillisecondsSince(start) * 1000 / rounds);
    // This procedure does not end the dialog, so it stays open for FillAndLayOut. The return type
    // is spelled out because the lambda would otherwise return bool and not convert to a dialog
    // procedure.
    testsupport::RunDialog(id, nullptr, [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; },
                           FillAndLayOut);
    return 0;
}
