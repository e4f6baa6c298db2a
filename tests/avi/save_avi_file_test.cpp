// The Save command in a real main window made from the program's template, the save chooser answered by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "avi/save_avi_file.h"
#include "platform/choosers/chooser_seam.h"
#include "platform/windows/message_box_seam.h"
#include "res/resource_ids.h"
#include "tests/avi/avi_test_support.h"
#include "tests/support/dialog_driver.h"

using namespace avitest;

namespace {

// What out.avi holds before each save. A case that writes no frames compares the file with these
// bytes afterwards, so even a save that truncated it and then gave up would fail.
const Bytes kOldContent = OldClipBytes();

// Does nothing but start: the command under test is called directly.
INT_PTR PlainMainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

enum class Chooser { Chooses, Cancels };

// The result and framesWritten are separate on purpose: a save that got past the chooser and then
// failed on a frame still returns 1, with framesWritten 0 and the old file intact.
struct SaveCase {
    const char* name;
    std::vector<std::string> frames;  // names in the test's folder
    const char* rateText;
    Chooser chooser;
    int result;
    bool chooserAsked;
    int framesWritten;  // 0: the old output file must be there as it was
};

// Keeps the order of the names in each round: five names taken 13 times give the 65 frames of
// SixtyFiveFrames.
std::vector<std::string> Repeated(const std::vector<std::string>& names, int times) {
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), names.begin(), names.end());
    return all;
}

class SaveAviFileTest : public testing::TestWithParam<SaveCase> {
protected:
    // The installed answers capture locals of the test body by reference, so they must not outlive
    // the test. TearDown also runs when an ASSERT leaves the body early.
    void TearDown() override {
        platform::AnswerChoosersForTesting({});
        platform::AnswerMessageBoxesForTesting({});
    }
};

}  // namespace

TEST_P(SaveAviFileTest, SavesOrDoesNothingAndLeavesTheListAndRateAsTheyWere) {
    const SaveCase& c = GetParam();
    ASSERT_TRUE(testsupport::RegisterMainWindowClass());
    TempFolder folder;
    // wide.bmp differs in size from the other two. SixtyFiveFrames has it third in each round, yet
    // the clip is expected to be 16 by 12, the size of its first frame.
    MakeBitmapFiles({{folder.Path("a.bmp"), 16, 12, 0}, {folder.Path("b.bmp"), 16, 12, 1},
                     {folder.Path("wide.bmp"), 30, 5, 2}});
    WriteWholeFile(folder.Path("text.bmp"), {'n', 'o'});
    std::string out = folder.Path("out.avi");
    WriteWholeFile(out, kOldContent);
    // Taken once out.avi exists, so the same list of names is right whether the clip was replaced
    // or left alone.
    const std::vector<std::string> before = folder.Names();

    std::optional<platform::ChooserQuestion> asked;
    platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion& question, std::string* chosen) {
        asked = question;
        *chosen = out;
        // The path is filled in even for a cancel, so a save that ignored this return value would
        // overwrite out.avi and be caught by the content check.
        return c.chooser == Chooser::Chooses;
    });

    std::vector<std::string> messages;
    platform::AnswerMessageBoxesForTesting([&](const platform::MessageBoxQuestion& question) {
        messages.push_back(question.text);
        return IDOK;
    });

    // No case expects a result or a count of -1, so a callback that never ran cannot pass for a
    // save that did nothing.
    int result = -1;
    HWND mainWindow = nullptr;
    LRESULT countAfter = -1, selectionAfter = -1;
    char rateAfter[32] = "";
    // The controls are read inside the callback, before EndDialog, because they are gone with the
    // window once the dialog has ended.
    testsupport::RunDialog(IDD_MAIN, nullptr, PlainMainProc, [&](HWND dialog) {
        mainWindow = dialog;
        for (const std::string& name : c.frames) {
            std::string path = folder.Path(name);
            SendDlgItemMessageA(dialog, IDC_BITMAPS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.c_str()));
        }
        SendDlgItemMessageA(dialog, IDC_BITMAPS, LB_SETCURSEL, 0, 0);
        SetDlgItemTextA(dialog, IDC_RATE, c.rateText);
        result = SaveAviFile(dialog);
        countAfter = SendDlgItemMessageA(dialog, IDC_BITMAPS, LB_GETCOUNT, 0, 0);
        selectionAfter = SendDlgItemMessageA(dialog, IDC_BITMAPS, LB_GETCURSEL, 0, 0);
        GetDlgItemTextA(dialog, IDC_RATE, rateAfter, sizeof rateAfter);
        EndDialog(dialog, 1);
    });

    EXPECT_EQ(result, c.result);
    // A save that was asked for and left no clip says so; one that wrote its clip stays quiet.
    EXPECT_EQ(messages.size(), c.result == 1 && c.framesWritten == 0 ? 1u : 0u);
    EXPECT_EQ(countAfter, static_cast<LRESULT>(c.frames.size()));
    // With an empty list LB_SETCURSEL has nothing to select, so LB_GETCURSEL gives LB_ERR.
    EXPECT_EQ(selectionAfter, c.frames.empty() ? LB_ERR : 0);
    EXPECT_STREQ(rateAfter, c.rateText);
    ASSERT_EQ(asked.has_value(), c.chooserAsked);
    if (asked) {
        EXPECT_EQ(asked->kind, platform::ChooserKind::Save);
        // The window has ended by now; its handle is only compared, not used.
        EXPECT_EQ(asked->owner, mainWindow);
        EXPECT_EQ(asked->filters, (std::vector<std::pair<std::string, std::string>>{{"AVI Video", "*.avi"},
                                                                                     {"All Files", "*.*"}}));
        EXPECT_EQ(asked->activeFilter, 0u);
        EXPECT_FALSE(asked->overwritePrompt);
        EXPECT_FALSE(asked->fileMustExist);
    }
    EXPECT_EQ(folder.Names(), before) << "a temporary file was left";
    if (c.framesWritten == 0) {
        EXPECT_EQ(ReadWholeFile(out), kOldContent);
        return;
    }
    ProbedStream probed = Probe(out);
    EXPECT_EQ(probed.frames, c.framesWritten);
    // The rate text is compared as a fraction over 1: "6" must be probed as "6/1".
    EXPECT_EQ(probed.frameRate, std::string(c.rateText) + "/1");
    EXPECT_EQ(probed.width, 16);
    EXPECT_EQ(probed.height, 12);
}

// An empty list or a rate that is not a positive number ends the command before the chooser is
// asked. Unreadable and missing frames are found only after it, so those cases expect the
// question, a result of 1 and one message.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveAviFileTest,
    testing::Values(
        SaveCase{"EmptyList", {}, "2", Chooser::Chooses, 0, false, 0},
        SaveCase{"RateZero", {"a.bmp"}, "0", Chooser::Chooses, 0, false, 0},
        SaveCase{"RateEmpty", {"a.bmp"}, "", Chooser::Chooses, 0, false, 0},
        SaveCase{"RateNoNumber", {"a.bmp"}, "abc", Chooser::Chooses, 0, false, 0},
        SaveCase{"RateNegative", {"a.bmp"}, "-3", Chooser::Chooses, 0, false, 0},
        SaveCase{"ChooserCancelled", {"a.bmp"}, "2", Chooser::Cancels, 0, true, 0},
        SaveCase{"ReplacesTheExistingFile", {"a.bmp", "b.bmp", "a.bmp"}, "6", Chooser::Chooses, 1, true, 3},
        SaveCase{"SixtyFiveFrames", Repeated({"a.bmp", "b.bmp", "wide.bmp", "b.bmp", "a.bmp"}, 13), "25",
                 Chooser::Chooses, 1, true, 65},
        SaveCase{"UnreadableFrameWritesNothing", {"a.bmp", "text.bmp", "b.bmp"}, "2", Chooser::Chooses, 1, true, 0},
        SaveCase{"MissingFrameWritesNothing", {"a.bmp", "gone.bmp"}, "2", Chooser::Chooses, 1, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });
