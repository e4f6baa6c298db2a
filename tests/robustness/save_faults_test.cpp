// The Save command of the real main window when the disk, the folder, the source bitmaps or the memory
// fail it: what is on disk afterwards, read back with FFmpeg, and that the next save works.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "avi/writing/memory_budget.h"
#include "avi/writing/write_avi_clip.h"
#include "platform/avifile/avi_format.h"
#include "res/resource_ids.h"
#include "tests/avi/avi_test_support.h"
#include "tests/robustness/session.h"

using namespace avitest;

namespace {

const Bytes kOldContent = {'o', 'l', 'd', ' ', 'c', 'l', 'i', 'p'};

// Three frames of 64 x 48: 3072 bytes of rows each, with their header and colour table when packed.
constexpr std::uint64_t kPackedFrameBytes = platform::avifile::kBitmapHeaderBytes + 256 * sizeof(RGBQUAD) + 3072;
// Where the frames' chunks end in the clip: a disk that holds this much takes the first two frames.
constexpr std::uint64_t kTwoFramesEnd =
    platform::avifile::kFirstFrameAlignment + 2 * (platform::avifile::kChunkHeadBytes + 3072);
const char* const kFrames[] = {"a.bmp", "b.bmp", "c.bmp"};

// Where the save is asked to write.
enum class Place {
    OldFile,                     // out.avi, which holds kOldContent
    OldClip,                     // out.avi, which holds a good clip of two frames
    UnderARegularFile,           // file/clip.avi: the folder is a file, nothing can be made there
    FolderRemovedWhileChoosing,  // gone/clip.avi: the folder exists when the chooser opens, not after
    ExistingFolder,              // folder: the name chosen is that of a folder
    ReadOnlyOldFile,             // out.avi, made read-only (0444)
    AFrame,                      // a.bmp, the first frame
    AFrameThroughALink,          // link.avi, a link to c.bmp, the last frame
    LoopOfLinks,                 // loop.avi, a link to itself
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
    int framesKept;       // -1: the old file (or nothing) stays at the chosen place
    const char* message;  // the message box's text, {folder} standing for the test's folder; "" for none
};

std::string InFolder(std::string text, const TempFolder& folder) {
    for (std::size_t at; (at = text.find("{folder}")) != std::string::npos;) text.replace(at, 8, folder.path());
    return text;
}

void PrintTo(const SaveFault& fault, std::ostream* out) { *out << fault.name; }

std::string PathFor(const TempFolder& folder, Place place) {
    switch (place) {
        case Place::OldFile:
        case Place::OldClip: return folder.Path("out.avi");
        case Place::UnderARegularFile: return folder.Path("file/clip.avi");
        case Place::FolderRemovedWhileChoosing: return folder.Path("gone/clip.avi");
        case Place::ExistingFolder: return folder.Path("folder");
        case Place::ReadOnlyOldFile: return folder.Path("out.avi");
        case Place::AFrame: return folder.Path("a.bmp");
        case Place::AFrameThroughALink: return folder.Path("link.avi");
        case Place::LoopOfLinks: return folder.Path("loop.avi");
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
    ASSERT_EQ(symlink("loop.avi", folder.Path("loop.avi").c_str()), 0);
    if (fault.place == Place::ReadOnlyOldFile) {
        ASSERT_EQ(chmod(folder.Path("out.avi").c_str(), 0444), 0);
    }
    if (fault.place == Place::OldClip) {
        ASSERT_EQ(WriteClip(folder.Path("out.avi"), {MakeTestFrame(64, 48, 0), MakeTestFrame(64, 48, 1)}, 4), 0);
    }
    const Bytes firstFrame = ReadWholeFile(folder.Path("a.bmp")), lastFrame = ReadWholeFile(folder.Path("c.bmp"));
    const Bytes oldOutput = ReadWholeFile(folder.Path("out.avi"));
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
        std::string message;
        INT_PTR result = robustness::SaveAs(
            mainWindow, chosen,
            [&] {
                if (fault.place == Place::FolderRemovedWhileChoosing) rmdir(folder.Path("gone").c_str());
                before = folder.Names();
            },
            &message);
        platform::InjectAviFileFaultsForTesting({});
        platform::FailGlobalAllocForTesting(0);
        LimitFrameMemoryForTesting(0);

        // The chooser does not take a folder as a file name; every other case got a name.
        EXPECT_EQ(result, fault.place == Place::ExistingFolder ? 0 : 1);
        EXPECT_EQ(message, InFolder(fault.message, folder));
        EXPECT_EQ(folder.Names(), before) << "a temporary file was left, or a file appeared";
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBlocks) << "a frame's block was not freed";
        EXPECT_EQ(ReadWholeFile(folder.Path("file")), kOldContent);
        EXPECT_EQ(ReadWholeFile(folder.Path("a.bmp")), firstFrame) << "a frame was written over";
        EXPECT_EQ(ReadWholeFile(folder.Path("c.bmp")), lastFrame) << "a frame was written over";
        EXPECT_TRUE(IsFolder(folder.Path("folder")));
        EXPECT_EQ(access(folder.Path("folder/clip.avi").c_str(), F_OK), -1);
        Bytes partial;
        if (fault.framesKept < 0) {
            EXPECT_EQ(ReadWholeFile(folder.Path("out.avi")), oldOutput);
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
        SaveFault{"FirstFrameWriteFails", {.failWrite = 2}, 0, 0, Place::OldFile, Source::Intact, -1,
                  "Reelsmith could not save {folder}/out.avi: it cannot write frame 1: Input/output "
                  "error."},
        // The frames before a failed write are no clip the user asked for: the old file stays.
        SaveFault{"SecondFrameWriteFails", {.failWrite = 3}, 0, 0, Place::OldFile, Source::Intact, -1,
                  "Reelsmith could not save {folder}/out.avi: it cannot write frame 2: Input/output "
                  "error."},
        SaveFault{"DiskFullAtTheThirdFrameKeepsTheOldClip", {.capacity = kTwoFramesEnd + 1000}, 0, 0, Place::OldClip,
                  Source::Intact, -1,
                  "Reelsmith could not save {folder}/out.avi: it cannot write frame 3: No space left on "
                  "device; the old clip was kept as it was."},
        // A lock only keeps the clean-up of leftovers off a live file; where none can be taken, the save goes on.
        SaveFault{"FolderCannotLock", {.lockError = ENOLCK}, 0, 0, Place::OldFile, Source::Intact, 3, ""},
        SaveFault{"FolderIsARegularFile", {}, 0, 0, Place::UnderARegularFile, Source::Intact, -1,
                  "Reelsmith could not save {folder}/file/clip.avi: it cannot create a file in its folder: Not a "
                  "directory."},
        SaveFault{"FolderRemovedBetweenChoosingAndWriting", {}, 0, 0, Place::FolderRemovedWhileChoosing,
                  Source::Intact, -1,
                  "Reelsmith could not save {folder}/gone/clip.avi: it cannot create a file in its folder: No such "
                  "file or directory."},
        SaveFault{"ChosenNameIsAFolder", {}, 0, 0, Place::ExistingFolder, Source::Intact, -1, ""},
        SaveFault{"ChosenNameIsALoopOfLinks", {}, 0, 0, Place::LoopOfLinks, Source::Intact, -1,
                  "Reelsmith could not save {folder}/loop.avi: it is a link in a loop of links, which leads to no "
                  "file."},
        SaveFault{"BitmapDeletedAfterAdd", {}, 0, 0, Place::OldFile, Source::Deleted, -1,
                  "Reelsmith could not save {folder}/out.avi: {folder}/b.bmp does not exist."},
        SaveFault{"BitmapReplacedByGarbageAfterAdd", {}, 0, 0, Place::OldFile, Source::Garbage, -1,
                  "Reelsmith could not save {folder}/out.avi: {folder}/b.bmp is not a bitmap (it does not start with "
                  "\"BM\")."},
        SaveFault{"BitmapReplacedByAHugeDeclaredSizeAfterAdd", {}, 0, 0, Place::OldFile, Source::HugeDeclared, -1,
                  "Reelsmith could not save {folder}/out.avi: {folder}/b.bmp is 100000 x 100000 pixels, more than "
                  "this program takes."},
        SaveFault{"BitmapReplacedByAPngAfterAdd", {}, 0, 0, Place::OldFile, Source::RenamedPng, -1,
                  "Reelsmith could not save {folder}/out.avi: {folder}/b.bmp is not a bitmap (it starts like a PNG "
                  "image)."},
        SaveFault{"BitmapReplacedByAFifoAfterAdd", {}, 0, 0, Place::OldFile, Source::Fifo, -1,
                  "Reelsmith could not save {folder}/out.avi: {folder}/b.bmp is not a regular file."},
        SaveFault{"OldFileIsReadOnly", {}, 0, 0, Place::ReadOnlyOldFile, Source::Intact, -1,
                  "Reelsmith could not save {folder}/out.avi: it is read-only."},
        SaveFault{"ChosenNameIsAFrame", {}, 0, 0, Place::AFrame, Source::Intact, -1,
                  "Reelsmith could not save {folder}/a.bmp: it is also frame 1 ({folder}/a.bmp), which the clip would "
                  "destroy."},
        SaveFault{"ChosenNameIsALinkToAFrame", {}, 0, 0, Place::AFrameThroughALink, Source::Intact, -1,
                  "Reelsmith could not save {folder}/link.avi: it is also frame 3 ({folder}/c.bmp), which the clip "
                  "would destroy."},
        SaveFault{"NoMemoryForTheFirstFrame", {}, 1, 0, Place::OldFile, Source::Intact, -1,
                  "Reelsmith could not save {folder}/out.avi: {folder}/a.bmp cannot be converted to 8 bits per pixel "
                  "(out of memory)."},
        SaveFault{"NoMemoryForTheSecondFrame", {}, 2, 0, Place::OldFile, Source::Intact, -1,
                  "Reelsmith could not save {folder}/out.avi: {folder}/b.bmp cannot be converted to 8 bits per pixel "
                  "(out of memory)."},
        SaveFault{"NoMemoryForTheLastFrame", {}, 3, 0, Place::OldFile, Source::Intact, -1,
                  "Reelsmith could not save {folder}/out.avi: {folder}/c.bmp cannot be converted to 8 bits per pixel "
                  "(out of memory)."},
        SaveFault{"FramesNeedMoreMemoryThanAvailable", {}, 0, 3 * kPackedFrameBytes - 1, Place::OldFile,
                  Source::Intact, -1,
                  "Reelsmith could not save {folder}/out.avi: it needs 26 MB of memory for frames of 64 x 48, more "
                  "than the 1 MB available."}),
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
        EXPECT_EQ(failure.reason, "needs 26 MB of memory for frames of 64 x 48, more than the 26 MB available");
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

// The frames in flight hold at most 256 MB, or one frame when that is more, and never more than is
// available: more cores buy no more memory than that.
TEST(FrameMemoryLimit, FramesInFlightStayWithinTheirShareOnAnyNumberOfCores) {
    const std::uint64_t mb = std::uint64_t{1} << 20;
    const std::uint64_t oneHugeFrame = SaveMemoryNeeded(16000, 12000, 1);
    struct Case {
        std::uint64_t available;
        std::int64_t width, height;
        std::uint64_t budget;
    } cases[] = {
        {64ull << 30, 640, 480, 256 * mb},            // plenty available: the share
        {100 * mb, 640, 480, 100 * mb},               // less available than the share
        {64ull << 30, 16000, 12000, oneHugeFrame},    // one frame is more than the share
        {oneHugeFrame - 1, 16000, 12000, oneHugeFrame - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.available) + " bytes, " + std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(FramesInFlightBudget(c.available, c.width, c.height), c.budget);
    }
    // 4000 x 3000 frames: three in flight, however many cores want one each.
    EXPECT_EQ(FramesInFlightWithin(FramesInFlightBudget(64ull << 30, 4000, 3000), 4000, 3000, 17), 3);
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

namespace {

// What changes in the output's place while a save runs, and when.
enum class SaveChange {
    OutputBecomesALinkToAFrame,  // once the last frame is read: out.avi becomes a link to a.bmp
    FolderRenamed,               // once the last frame is written: the folder clips/ becomes moved/
};

struct ChangeDuringSave {
    const char* name;
    SaveChange change;
    bool written;
    const char* reason;  // {folder} stands for the test's folder
    const char* clipAt;  // where the clip is afterwards, "" for nowhere
};

void PrintTo(const ChangeDuringSave& change, std::ostream* out) { *out << change.name; }

class ChangesDuringTheSave : public testing::TestWithParam<ChangeDuringSave> {};

struct ChangeWatch {
    const TempFolder* folder;
    SaveChange change;
    bool made = false;
};

bool MakeChangeAtItsTime(AviSaveStage stage, int frame, int frames, void* context) {
    auto* watch = static_cast<ChangeWatch*>(context);
    const bool due = watch->change == SaveChange::OutputBecomesALinkToAFrame
                         ? stage == AviSaveStage::kReading && frame == frames
                         : stage == AviSaveStage::kWriting && frame == frames;
    if (watch->made || !due) return true;
    watch->made = true;
    const TempFolder& folder = *watch->folder;
    if (watch->change == SaveChange::OutputBecomesALinkToAFrame) {
        unlink(folder.Path("clips/out.avi").c_str());
        EXPECT_EQ(symlink("a.bmp", folder.Path("clips/out.avi").c_str()), 0);
    } else {
        EXPECT_EQ(rename(folder.Path("clips").c_str(), folder.Path("moved").c_str()), 0);
    }
    return true;
}

}  // namespace

// The output is checked again as the clip is put in place, in the folder opened at the start: a link put
// there meanwhile cannot lead the clip over a frame, and a renamed folder keeps no temporary file.
TEST_P(ChangesDuringTheSave, NeverDestroyAFrameNorLeaveATemporaryFile) {
    const ChangeDuringSave& c = GetParam();
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.Path("clips").c_str(), 0755), 0);
    MakeBitmapFiles({{folder.Path("clips/a.bmp"), 64, 48, 0}, {folder.Path("clips/b.bmp"), 64, 48, 1}});
    WriteWholeFile(folder.Path("clips/out.avi"), kOldContent);
    std::map<std::string, std::string> before = FolderTree(folder);

    ChangeWatch watch{&folder, c.change};
    AviClipProgress progress{MakeChangeAtItsTime, &watch};
    AviClipFailure failure;
    const std::string out = folder.Path("clips/out.avi");
    bool written = WriteAviClip({folder.Path("clips/a.bmp"), folder.Path("clips/b.bmp")}, AviSaveOptions{}, out,
                                &progress, &failure);
    EXPECT_TRUE(watch.made) << "the save did not reach the moment of the change";
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(written ? "" : failure.file + ": " + failure.reason, InFolder(c.reason, folder));

    if (c.change == SaveChange::OutputBecomesALinkToAFrame) before["clips/out.avi"] = "-> a.bmp";
    if (c.change == SaveChange::FolderRenamed) {
        std::map<std::string, std::string> moved;
        for (const auto& [name, content] : before) moved["moved" + name.substr(5)] = content;
        before = moved;
    }
    ExpectTreeBut(folder, before, c.clipAt, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangesDuringTheSave,
    testing::Values(ChangeDuringSave{"OutputBecomesALinkToAFrame", SaveChange::OutputBecomesALinkToAFrame, false,
                                     "{folder}/clips/out.avi: has become frame 1 ({folder}/clips/a.bmp) during the "
                                     "save, which the clip would destroy",
                                     ""},
                    ChangeDuringSave{"FolderRenamedBeforeTheClipIsPutInPlace", SaveChange::FolderRenamed, true, "",
                                     "moved/out.avi"}),
    [](const auto& info) { return std::string(info.param.name); });
