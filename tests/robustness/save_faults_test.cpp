// The Save command of the real main window when the disk, the folder, the source bitmaps or the memory
// fail it: what is on disk afterwards, read back with FFmpeg, and that the next save works.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>

#include "avi/memory_budget.h"
#include "avi/write_avi_clip.h"
#include "platform/avifile/avi_format.h"
#include "res/resource_ids.h"
#include "tests/avi/avi_test_support.h"
#include "tests/robustness/session.h"

using namespace avitest;

namespace {

const Bytes kOldContent = {'o', 'l', 'd', ' ', 'c', 'l', 'i', 'p'};

// Three frames of 64 x 48: 3072 bytes of rows each, with their header and colour table when packed.
constexpr std::uint64_t kPackedFrameBytes = platform::avifile::kBitmapHeaderBytes + 256 * sizeof(RGBQUAD) + 3072;
const char* const kFrames[] = {"a.bmp", "b.bmp", "c.bmp"};

// Where the save is asked to write.
enum class Place {
    OldFile,                     // out.avi, which holds kOldContent
    UnderARegularFile,           // file/clip.avi: the folder is a file, nothing can be made there
    FolderRemovedWhileChoosing,  // gone/clip.avi: the folder exists when the chooser opens, not after
    ExistingFolder,              // folder: the name chosen is that of a folder
    ReadOnlyOldFile,             // out.avi, made read-only (0444)
    AFrame,                      // a.bmp, the first frame
    AFrameThroughALink,          // link.avi, a link to c.bmp, the last frame
};

// What happens to frame b.bmp between Add and Save.
enum class Source { Intact, Deleted, Garbage, HugeDeclared, RenamedPng, Fifo };

// The AVI library's own tests fail each of its writes, fill the disk and fail the rename; here a failed
// frame write stands for them all, before and after a first frame is kept.
struct SaveFault {
    const char* name;
    platform::AviFileFaults disk;  // write 1 is the headers, write k + 2 is frame k (from 0)
    unsigned failAllocation;    // 0, or the allocation (1 = the first) that fails
    std::uint64_t memoryLimit;  // 0, or the frame memory the save may take
    Place place;
    Source source;
    int framesKept;  // -1: the old file (or nothing) stays at the chosen place
};

void PrintTo(const SaveFault& fault, std::ostream* out) { *out << fault.name; }

std::string PathFor(const TempFolder& folder, Place place) {
    switch (place) {
        case Place::OldFile: return folder.Path("out.avi");
        case Place::UnderARegularFile: return folder.Path("file/clip.avi");
        case Place::FolderRemovedWhileChoosing: return folder.Path("gone/clip.avi");
        case Place::ExistingFolder: return folder.Path("folder");
        case Place::ReadOnlyOldFile: return folder.Path("out.avi");
        case Place::AFrame: return folder.Path("a.bmp");
        case Place::AFrameThroughALink: return folder.Path("link.avi");
    }
    return {};
}

void MakeFrames(const TempFolder& folder) {
    MakeBitmapFiles({{folder.Path("a.bmp"), 64, 48, 0}, {folder.Path("b.bmp"), 64, 48, 1},
                     {folder.Path("c.bmp"), 64, 48, 2}});
}

void SpoilSource(const TempFolder& folder, Source source) {
    if (source == Source::Deleted) unlink(folder.Path("b.bmp").c_str());
    if (source == Source::Fifo) {
        // Read as a file, a FIFO would hold the save until some program wrote to it.
        unlink(folder.Path("b.bmp").c_str());
        ASSERT_EQ(mkfifo(folder.Path("b.bmp").c_str(), 0644), 0);
    }
    if (source == Source::HugeDeclared) {
        // A 24-bit header that claims 100000 x 100000 pixels, with a few rows' worth of bytes behind it.
        WriteWholeFile(folder.Path("b.bmp"), TwentyFourBitBitmap(100000, 100000, 300000, 0x55));
        return;
    }
    if (source == Source::RenamedPng) {
        int status = -1;
        RunCommand("convert -size 64x48 xc:orange PNG:" + Quoted(folder.Path("b.bmp")), &status);
        ASSERT_EQ(status, 0);
        return;
    }
    if (source != Source::Garbage) return;
    std::mt19937 random(6);
    Bytes garbage(5000);
    for (BYTE& byte : garbage) byte = static_cast<BYTE>(random());
    WriteWholeFile(folder.Path("b.bmp"), garbage);
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class SaveFaults : public testing::TestWithParam<SaveFault> {
protected:
    void TearDown() override {
        platform::InjectAviFileFaultsForTesting({});
        platform::FailGlobalAllocForTesting(0);
        LimitFrameMemoryForTesting(0);
        robustness::ForgetChooserAnswers();
    }
};

}  // namespace

TEST_P(SaveFaults, LeaveTheOldFileOrTheFramesBeforeTheFaultAndTheNextSaveWorks) {
    const SaveFault& fault = GetParam();
    TempFolder folder;
    MakeFrames(folder);
    WriteWholeFile(folder.Path("out.avi"), kOldContent);
    WriteWholeFile(folder.Path("file"), kOldContent);
    ASSERT_EQ(mkdir(folder.Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.Path("gone").c_str(), 0755), 0);
    ASSERT_EQ(symlink("c.bmp", folder.Path("link.avi").c_str()), 0);
    if (fault.place == Place::ReadOnlyOldFile) {
        ASSERT_EQ(chmod(folder.Path("out.avi").c_str(), 0444), 0);
    }
    const Bytes firstFrame = ReadWholeFile(folder.Path("a.bmp")), lastFrame = ReadWholeFile(folder.Path("c.bmp"));
    const std::string chosen = PathFor(folder, fault.place);

    INT_PTR ended = robustness::RunMainWindow([&](HWND mainWindow) {
        for (const char* frame : kFrames) robustness::AddFrame(mainWindow, folder.Path(frame));
        ASSERT_EQ(robustness::FrameCount(mainWindow), 3);
        SpoilSource(folder, fault.source);

        std::vector<std::string> before;
        std::size_t liveBlocks = platform::LiveGlobalBlocks();
        platform::InjectAviFileFaultsForTesting(fault.disk);
        platform::FailGlobalAllocForTesting(fault.failAllocation);
        LimitFrameMemoryForTesting(fault.memoryLimit);
        INT_PTR result = robustness::SaveAs(mainWindow, chosen, [&] {
            if (fault.place == Place::FolderRemovedWhileChoosing) rmdir(folder.Path("gone").c_str());
            before = folder.Names();
        });
        platform::InjectAviFileFaultsForTesting({});
        platform::FailGlobalAllocForTesting(0);
        LimitFrameMemoryForTesting(0);

        // The chooser does not take a folder as a file name; every other case got a name.
        EXPECT_EQ(result, fault.place == Place::ExistingFolder ? 0 : 1);
        EXPECT_EQ(folder.Names(), before) << "a temporary file was left, or a file appeared";
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBlocks) << "a frame's block was not freed";
        EXPECT_EQ(ReadWholeFile(folder.Path("file")), kOldContent);
        EXPECT_EQ(ReadWholeFile(folder.Path("a.bmp")), firstFrame) << "a frame was written over";
        EXPECT_EQ(ReadWholeFile(folder.Path("c.bmp")), lastFrame) << "a frame was written over";
        EXPECT_TRUE(IsFolder(folder.Path("folder")));
        EXPECT_EQ(access(folder.Path("folder/clip.avi").c_str(), F_OK), -1);
        Bytes partial;
        if (fault.framesKept < 0) {
            EXPECT_EQ(ReadWholeFile(folder.Path("out.avi")), kOldContent);
        } else {
            ProbedStream probed = Probe(chosen);
            EXPECT_EQ(probed.codec, "rawvideo");
            EXPECT_EQ(probed.frames, fault.framesKept);
            partial = DecodeToRgb(chosen);
        }

        // The program goes on: the same list saves completely once the fault is gone.
        unlink(folder.Path("b.bmp").c_str());
        chmod(folder.Path("out.avi").c_str(), 0644);
        MakeFrames(folder);
        ASSERT_EQ(robustness::SaveAs(mainWindow, folder.Path("out.avi")), 1);
        EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 3);
        Bytes whole = DecodeToRgb(folder.Path("out.avi"));
        EXPECT_EQ(whole.size(), 3u * 64 * 48 * 3);
        if (fault.framesKept > 0) {
            EXPECT_TRUE(partial.size() == fault.framesKept * 64u * 48 * 3 &&
                        std::equal(partial.begin(), partial.end(), whole.begin()))
                << "the kept frames are not the first frames of the clip";
        }
        EXPECT_EQ(robustness::FrameCount(mainWindow), 3);
    });
    EXPECT_EQ(ended, 1) << "the main window did not run its course";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SaveFaults,
    testing::Values(
        SaveFault{"FirstFrameWriteFails", {2, 0, false}, 0, 0, Place::OldFile, Source::Intact, -1},
        SaveFault{"SecondFrameWriteFails", {3, 0, false}, 0, 0, Place::OldFile, Source::Intact, 1},
        SaveFault{"FolderIsARegularFile", {}, 0, 0, Place::UnderARegularFile, Source::Intact, -1},
        SaveFault{"FolderRemovedBetweenChoosingAndWriting", {}, 0, 0, Place::FolderRemovedWhileChoosing,
                  Source::Intact, -1},
        SaveFault{"ChosenNameIsAFolder", {}, 0, 0, Place::ExistingFolder, Source::Intact, -1},
        SaveFault{"BitmapDeletedAfterAdd", {}, 0, 0, Place::OldFile, Source::Deleted, -1},
        SaveFault{"BitmapReplacedByGarbageAfterAdd", {}, 0, 0, Place::OldFile, Source::Garbage, -1},
        SaveFault{"BitmapReplacedByAHugeDeclaredSizeAfterAdd", {}, 0, 0, Place::OldFile, Source::HugeDeclared, -1},
        SaveFault{"BitmapReplacedByAPngAfterAdd", {}, 0, 0, Place::OldFile, Source::RenamedPng, -1},
        SaveFault{"BitmapReplacedByAFifoAfterAdd", {}, 0, 0, Place::OldFile, Source::Fifo, -1},
        SaveFault{"OldFileIsReadOnly", {}, 0, 0, Place::ReadOnlyOldFile, Source::Intact, -1},
        SaveFault{"ChosenNameIsAFrame", {}, 0, 0, Place::AFrame, Source::Intact, -1},
        SaveFault{"ChosenNameIsALinkToAFrame", {}, 0, 0, Place::AFrameThroughALink, Source::Intact, -1},
        SaveFault{"NoMemoryForTheFirstFrame", {}, 1, 0, Place::OldFile, Source::Intact, -1},
        SaveFault{"NoMemoryForTheSecondFrame", {}, 2, 0, Place::OldFile, Source::Intact, -1},
        SaveFault{"NoMemoryForTheLastFrame", {}, 3, 0, Place::OldFile, Source::Intact, -1},
        SaveFault{"FramesNeedMoreMemoryThanAvailable", {}, 0, 3 * kPackedFrameBytes - 1, Place::OldFile,
                  Source::Intact, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is checked once the first frame shows what a frame takes, before the others are read: what
// the save needs does not depend on the number of frames, only on the frames it works on at once.
TEST(FrameMemoryLimit, ASaveThatDoesNotFitIsRefusedWithItsFiguresAndOneThatFitsIsWritten) {
    TempFolder folder;
    MakeFrames(folder);
    std::string out = folder.Path("out.avi");
    std::size_t liveBlocks = platform::LiveGlobalBlocks();
    const std::uint64_t needed = SaveMemoryNeeded(64, 48, 1);
    EXPECT_EQ(SaveMemoryNeeded(64, 48, 3) - needed, 2 * (SaveMemoryNeeded(64, 48, 2) - needed))
        << "every frame at work adds the same";
    EXPECT_GE(SaveMemoryNeeded(64, 48, 2) - needed, 4u * 64 * 48 + kPackedFrameBytes)
        << "a frame at work is held loaded and packed";

    for (ClipColours colours : {ClipColours::kClip, ClipColours::kFixed}) {
        SCOPED_TRACE(colours == ClipColours::kClip ? "the clip's table" : "the fixed table");
        AviSaveOptions options;
        options.colours = colours;
        // Only the first frame is read before the refusal: the others are not there.
        std::vector<std::string> frames = {folder.Path("a.bmp"), folder.Path("missing.bmp"), folder.Path("gone.bmp")};
        LimitFrameMemoryForTesting(needed - 1);
        AviClipFailure failure;
        EXPECT_FALSE(WriteAviClip(frames, options, out, nullptr, &failure));
        EXPECT_EQ(failure.file, out);
        EXPECT_EQ(failure.reason, "needs 25 MB of memory for frames of 64 x 48, more than the 25 MB available");
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBlocks);
        EXPECT_EQ(access(out.c_str(), F_OK), -1);

        // One frame at work at a time is enough, however many frames the clip has.
        LimitFrameMemoryForTesting(needed);
        frames = {folder.Path("a.bmp"), folder.Path("b.bmp"), folder.Path("c.bmp")};
        frames.resize(30, folder.Path("a.bmp"));
        EXPECT_TRUE(WriteAviClip(frames, options, out, nullptr, &failure)) << failure.reason;
        LimitFrameMemoryForTesting(0);
        EXPECT_EQ(Probe(out).frames, 30);
        unlink(out.c_str());
    }
}

TEST(FrameMemoryLimit, TheSystemFigureLeavesRoomForASmallSaveAndRefusesAHugeOne) {
    std::uint64_t budget = FrameMemoryBudget();
    EXPECT_GT(budget, std::uint64_t{64} * kPackedFrameBytes);
    EXPECT_LT(budget, std::uint64_t{1} << 46) << "more than any machine has";
}

// After the frames come the index and the back-patched sizes and counters, each its own write: a failure
// in any of them leaves the old file, and once the writes run out the fault meets nothing.
TEST(SaveFaultsAfterTheFrames, EachWriteThatCompletesTheFileLeavesTheOldFileWhenItFails) {
    TempFolder folder;
    MakeFrames(folder);
    const std::string out = folder.Path("out.avi");
    int oldKept = 0;
    INT_PTR ended = robustness::RunMainWindow([&](HWND mainWindow) {
        for (const char* frame : kFrames) robustness::AddFrame(mainWindow, folder.Path(frame));
        for (unsigned write = 5; write <= 16; ++write) {
            SCOPED_TRACE("write " + std::to_string(write) + " fails");
            WriteWholeFile(out, kOldContent);
            std::vector<std::string> before = folder.Names();
            platform::InjectAviFileFaultsForTesting({.failWrite = write});
            EXPECT_EQ(robustness::SaveAs(mainWindow, out), 1);
            platform::InjectAviFileFaultsForTesting({});
            EXPECT_EQ(folder.Names(), before) << "a temporary file was left";
            if (ReadWholeFile(out) == kOldContent) {
                ++oldKept;
                continue;
            }
            ProbedStream probed = Probe(out);  // the fault came after the last write: a whole clip
            EXPECT_EQ(probed.codec, "rawvideo");
            EXPECT_EQ(probed.frames, 3);
        }
    });
    robustness::ForgetChooserAnswers();
    EXPECT_EQ(ended, 1) << "the main window did not run its course";
    EXPECT_GE(oldKept, 2) << "the index and at least one back-patch are writes of their own";
    EXPECT_LT(oldKept, 12) << "the fault never ran out: the test counts no writes";
}
