// A long session in the real main window: hundreds of entries added and removed, many saves, the player
// opened and closed many times. Every memory block and window that a command makes is gone when it
// returns; in the sanitizer build, LeakSanitizer checks the rest at exit.
#include <gtest/gtest.h>

#include "platform/avifile/avi_format.h"
#include "res/resource_ids.h"
#include "tests/animate/test_clips.h"
#include "tests/avi/avi_test_support.h"
#include "tests/robustness/session.h"

using namespace avitest;

namespace {

// Into the first frame of a saved clip: its chunk's head and 96 of its bytes.
constexpr std::size_t kCutInFrames = platform::avifile::kFirstFrameAlignment + platform::avifile::kChunkHeadBytes + 96;

class LongSession : public testing::Test {
protected:
    void SetUp() override {
        MakeBitmapFiles({{folder.Path("a.bmp"), 40, 30, 0}, {folder.Path("b.bmp"), 40, 30, 1},
                         {folder.Path("odd.bmp"), 17, 9, 2}});
    }
    void TearDown() override { robustness::ForgetChooserAnswers(); }

    // Saves a.bmp and b.bmp through the main window and returns the clip's bytes, empty on failure.
    Bytes SaveTwoFrameClip(HWND mainWindow) {
        robustness::AddFrame(mainWindow, folder.Path("a.bmp"));
        robustness::AddFrame(mainWindow, folder.Path("b.bmp"));
        std::string clip = folder.Path("clip.avi");
        if (robustness::SaveAs(mainWindow, clip) != 1) return {};
        return ReadWholeFile(clip);
    }

    TempFolder folder;
};

void RemoveAll(HWND mainWindow) {
    while (robustness::FrameCount(mainWindow) > 0) {
        SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_SETCURSEL, 0, 0);
        ASSERT_EQ(robustness::Command(mainWindow, IDC_REMOVE), 1);
    }
}

}  // namespace

TEST_F(LongSession, HundredsOfEntriesAddedInsertedAndRemovedLeaveNothingBehind) {
    INT_PTR ended = robustness::RunMainWindow([&](HWND mainWindow) {
        std::size_t liveBlocks = platform::LiveGlobalBlocks();
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 150; ++i) {
                robustness::AddFrame(mainWindow, folder.Path(i % 2 ? "a.bmp" : "b.bmp"));
                robustness::AddFrame(mainWindow, folder.Path("odd.bmp"), IDC_INSERT);
            }
            ASSERT_EQ(robustness::FrameCount(mainWindow), 300);
            RemoveAll(mainWindow);
            EXPECT_EQ(robustness::FrameCount(mainWindow), 0);
        }
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBlocks);
    });
    EXPECT_EQ(ended, 1) << "the main window did not run its course";
}

TEST_F(LongSession, ManySavesAndPlaysOfTheSavedClipReleaseEveryBlockAndWindow) {
    std::string clip = folder.Path("clip.avi");
    INT_PTR ended = robustness::RunMainWindow([&](HWND mainWindow) {
        for (const char* name : {"a.bmp", "b.bmp", "odd.bmp", "a.bmp"}) robustness::AddFrame(mainWindow, folder.Path(name));
        std::size_t liveBlocks = platform::LiveGlobalBlocks();
        std::vector<std::string> names;
        for (int save = 0; save < 40; ++save) {
            ASSERT_EQ(robustness::SaveAs(mainWindow, clip), 1);
            if (save == 0) names = folder.Names();
        }
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBlocks) << "a save kept a frame's block";
        EXPECT_EQ(folder.Names(), names) << "a save left a temporary file";
        EXPECT_EQ(Probe(clip).frames, 4);

        for (int play = 0; play < 20; ++play) {
            robustness::PlayerWindows seen;
            ASSERT_EQ(robustness::PlayAndClose(mainWindow, clip, &seen), 1) << "play " << play;
            ASSERT_NE(seen.media, nullptr) << "the player showed no media window, play " << play;
            EXPECT_FALSE(IsWindow(seen.media));
            EXPECT_FALSE(IsWindow(seen.player));
        }
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBlocks);
        EXPECT_EQ(robustness::FrameCount(mainWindow), 4) << "the frame list changed";
    });
    EXPECT_EQ(ended, 1) << "the main window did not run its course";
}

// A clip that cannot be played still gives a player, whose media window goes with it.
TEST_F(LongSession, PlayingDamagedClipsManyTimesReleasesEveryWindow) {
    INT_PTR ended = robustness::RunMainWindow([&](HWND mainWindow) {
        Bytes whole = SaveTwoFrameClip(mainWindow);
        ASSERT_GT(whole.size(), kCutInFrames) << "the clip was not saved";
        WriteWholeFile(folder.Path("cut-in-headers.avi"), Bytes(whole.begin(), whole.begin() + 600));
        WriteWholeFile(folder.Path("cut-in-frames.avi"), Bytes(whole.begin(), whole.begin() + kCutInFrames));
        WriteWholeFile(folder.Path("text.avi"), {'n', 'o', 't', ' ', 'a', ' ', 'c', 'l', 'i', 'p'});
        WriteWholeFile(folder.Path("empty.avi"), {});
        // The main header's and the format's sizes, as a clip that claims huge frames has them.
        for (auto [name, side] : {std::pair{"declared-16000-square.avi", 16000u}, {"declared-100000-square.avi", 100000u}}) {
            Bytes huge = whole;
            const std::size_t avih = animate_test::FindChunk(huge, "avih") + platform::avifile::kChunkHeadBytes;
            const std::size_t strf = animate_test::FindChunk(huge, "strf") + platform::avifile::kChunkHeadBytes;
            for (std::size_t offset : {avih + 32, avih + 36, strf + 4, strf + 8})  // dwWidth, dwHeight; biWidth, biHeight
                animate_test::Put32(huge, offset, side);
            WriteWholeFile(folder.Path(name), huge);
        }
        std::size_t liveBlocks = platform::LiveGlobalBlocks();
        for (int round = 0; round < 5; ++round) {
            for (const char* name : {"cut-in-headers.avi", "cut-in-frames.avi", "text.avi", "empty.avi",
                                     "declared-16000-square.avi", "declared-100000-square.avi"}) {
                robustness::PlayerWindows seen;
                EXPECT_EQ(robustness::PlayAndClose(mainWindow, folder.Path(name), &seen), 1) << name;
                EXPECT_FALSE(IsWindow(seen.player)) << name;
                if (seen.media) {
                    EXPECT_FALSE(IsWindow(seen.media)) << name;
                }
            }
        }
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBlocks);
    });
    EXPECT_EQ(ended, 1) << "the main window did not run its course";
}

// A clip whose last frame is cut short: the frame must not be shown with heap bytes that were never
// written where its missing rows would be (seen once as "use of uninitialised value" in sws_scale under
// valgrind). Checked under valgrind by the CTest test robustness.valgrind.CutFrame.
TEST_F(LongSession, ACutFrameIsNotShownWithBytesThatWereNeverWritten) {
    INT_PTR ended = robustness::RunMainWindow([&](HWND mainWindow) {
        Bytes whole = SaveTwoFrameClip(mainWindow);
        ASSERT_GT(whole.size(), kCutInFrames) << "the clip was not saved";
        // Headers and 96 of the first frame's 1200 bytes.
        WriteWholeFile(folder.Path("cut-in-frames.avi"), Bytes(whole.begin(), whole.begin() + kCutInFrames));
        for (int play = 0; play < 15; ++play) {
            robustness::PlayerWindows seen;
            EXPECT_EQ(robustness::PlayAndClose(mainWindow, folder.Path("cut-in-frames.avi"), &seen), 1);
        }
    });
    EXPECT_EQ(ended, 1) << "the main window did not run its course";
}
