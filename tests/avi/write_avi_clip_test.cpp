// The save's writing: bitmap files through the loader and the conversion into a clip that FFmpeg reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <thread>

#include "avi/writing/bitmap_to_packed_dib.h"
#include "avi/writing/write_avi_clip.h"
#include "platform/avifile/avi_format.h"
#include "platform/controls/avi_clip_reader.h"
#include "platform/memory/frame_blocks.h"
#include "tests/avi/avi_test_support.h"

using namespace avitest;

namespace {

const Bytes kOldContent = OldClipBytes();

// What the frame becomes through the loader and the conversion to the fixed table, as a player shows it.
Bytes ExpectedRgb(const std::string& path) {
    // The expected pixels come from the same loader and conversion that the save is meant to use,
    // so a comparison with them checks what the clip stores, not whether the conversion picks good
    // colours. Empty bytes mean that a step failed.
    auto bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_LOADTRANSPARENT));
    if (!bitmap) return {};
    HGLOBAL block = BitmapToPackedDib(bitmap, 8);
    // Done before the block is checked, so that the bitmap is released on the failing path too.
    DeleteObject(bitmap);
    if (!block) return {};
    Bytes rgb = ExpandToRgb(static_cast<const BYTE*>(GlobalLock(block)));
    // The pixels were copied into rgb above, so the block can go. Leaving it would make the
    // fixture's count of live blocks fail in TearDown.
    GlobalUnlock(block);
    GlobalFree(block);
    return rgb;
}

// Gives each test its own folder of small pictures, and checks after each that the save freed
// every global block it took.
class WriteAviClipTest : public testing::Test {
protected:
    void SetUp() override {
        // Three patterned pictures of one size, and two made with the same last value at different
        // sizes: flat.bmp shows what flat-small.bmp must look like once scaled.
        MakeBitmapFiles({{folder.Path("a.bmp"), 33, 10, 0},
                         {folder.Path("b.bmp"), 33, 10, 1},
                         {folder.Path("c.bmp"), 33, 10, 2},
                         {folder.Path("flat-small.bmp"), 9, 4, -3},
                         {folder.Path("flat.bmp"), 33, 10, -3}});
        WriteWholeFile(folder.Path("text.bmp"), {'n', 'o', 'p', 'e'});
        // Counted after the pictures are made, so that TearDown compares only with what was live
        // before the test body began.
        liveBlocks = platform::LiveGlobalBlocks();
    }
    void TearDown() override {
        // Faults are process-wide switches. Clearing them here keeps a test that ended early at an
        // ASSERT from passing its fault on to the next one.
        platform::InjectAviFileFaultsForTesting({});
        platform::FailGlobalAllocForTesting(0);
        EXPECT_EQ(platform::LiveGlobalBlocks(), liveBlocks) << "a frame's block was not freed";
    }
    // Only joins names to the folder and makes no file, so a name such as missing.bmp can be asked
    // for on purpose.
    std::vector<std::string> Paths(std::initializer_list<const char*> names) {
        std::vector<std::string> paths;
        for (const char* name : names) paths.push_back(folder.Path(name));
        return paths;
    }
    TempFolder folder;
    std::size_t liveBlocks = 0;
};

}  // namespace

TEST_F(WriteAviClipTest, WithTheFixedTableFramesDecodeToThePixelsAndColoursOfTheirPackedBitmaps) {
    std::vector<std::string> frames = Paths({"a.bmp", "b.bmp", "c.bmp", "a.bmp"});
    std::string out = folder.Path("out.avi");
    AviClipFailure failure;
    ASSERT_TRUE(WriteAviClip(frames, AviSaveOptions{.rate = 7, .colours = ClipColours::kFixed}, out, nullptr, &failure))
        << failure.reason;

    Bytes expected;
    for (const std::string& frame : frames) {
        Bytes rgb = ExpectedRgb(frame);
        ASSERT_EQ(rgb.size(), 33u * 10 * 3);
        expected.insert(expected.end(), rgb.begin(), rgb.end());
    }
    ProbedStream probed = Probe(out);
    EXPECT_EQ(probed.pixelFormat, "pal8");
    EXPECT_EQ(probed.frameRate, "7/1");
    EXPECT_EQ(probed.frames, 4);
    EXPECT_TRUE(DecodeToRgb(out) == expected);
}

TEST_F(WriteAviClipTest, AFrameOfAnotherSizeIsScaledToTheFirstFramesSize) {
    std::string out = folder.Path("out.avi");
    ASSERT_TRUE(WriteAviClip(Paths({"a.bmp", "flat-small.bmp"}),
                             AviSaveOptions{.rate = 2, .colours = ClipColours::kFixed}, out,
                             nullptr, nullptr));
    Bytes decoded = DecodeToRgb(out);
    ASSERT_EQ(decoded.size(), 2u * 33 * 10 * 3);
    // A picture of one colour stays that colour, at the first frame's size, whatever its own size.
    Bytes second(decoded.begin() + 33 * 10 * 3, decoded.end());
    EXPECT_TRUE(second == ExpectedRgb(folder.Path("flat.bmp")));
    Bytes file = ReadWholeFile(out);
    // Both chunks hold 360 bytes of rows (33 x 10, each row padded to 36); the size follows a chunk's identifier.
    constexpr std::size_t kFirstChunk = platform::avifile::kFirstFrameAlignment;
    constexpr std::size_t kSecondChunk = kFirstChunk + platform::avifile::kChunkHeadBytes + 360;
    EXPECT_EQ(U32At(file, kFirstChunk + 4), 360u);
    EXPECT_EQ(U32At(file, kSecondChunk + 4), 360u) << "the scaled frame's chunk";
}

// Both colour modes must report alike: first each picture read, then each frame written, with
// frames counted from one.
TEST_F(WriteAviClipTest, ProgressCountsEachPictureReadAndEachFrameWritten) {
    for (ClipColours colours : {ClipColours::kClip, ClipColours::kFixed}) {
        std::vector<int> steps;  // stage, frame, frames as three digits
        AviClipProgress progress = {
            [](AviSaveStage stage, int frame, int frames, void* context) {
                // For two frames, 12 is stage 0, frame 1 of 2, and 122 is stage 1, frame 2 of 2.
                // The digits stay apart only while frames and count are below ten.
                static_cast<std::vector<int>*>(context)->push_back(static_cast<int>(stage) * 100 + frame * 10 + frames);
                return true;
            },
            &steps};
        ASSERT_TRUE(WriteAviClip(Paths({"a.bmp", "b.bmp"}), AviSaveOptions{.rate = 2, .colours = colours},
                                 folder.Path("out.avi"), &progress, nullptr));
        EXPECT_EQ(steps, (std::vector<int>{12, 22, 112, 122}));
    }
}

TEST_F(WriteAviClipTest, AProgressThatCancelsReplacesNothing) {
    std::string out = folder.Path("out.avi");
    for (int stopAt : {1, 2, 3, 4}) {  // reading frames 1 and 2, writing frames 1 and 2
        SCOPED_TRACE("cancelled at report " + std::to_string(stopAt));
        WriteWholeFile(out, kOldContent);
        std::vector<std::string> before = folder.Names();
        int reports = 0;
        struct Count {
            int* reports;
            int stopAt;
        } count{&reports, stopAt};
        AviClipProgress progress = {[](AviSaveStage, int, int, void* context) {
                                        auto* c = static_cast<Count*>(context);
                                        return ++*c->reports < c->stopAt;
                                    },
                                    &count};
        AviClipFailure failure;
        EXPECT_FALSE(WriteAviClip(Paths({"a.bmp", "b.bmp"}), AviSaveOptions{.rate = 2}, out,
                                  &progress, &failure));
        EXPECT_EQ(failure.file, out);
        EXPECT_TRUE(failure.cancelled);
        EXPECT_EQ(reports, stopAt);
        EXPECT_EQ(ReadWholeFile(out), kOldContent);
        EXPECT_EQ(folder.Names(), before) << "a temporary file was left";
    }
}

// A save that its progress cancels, in any stage and even at its very last report, replaces nothing
// and leaves no file behind.
struct UnreadableCase {
    const char* name;
    std::vector<const char*> frames;
    // Counted from one: with 2, the first frame gets its block and the second does not, so b.bmp
    // is the file to be blamed.
    unsigned failAllocation;  // 0, or the allocation that fails
    const char* badFrame;
    // A part of the reason, looked up anywhere in the text, so the wording around it is free to
    // differ.
    const char* reason;
};

// Takes the pictures, SetUp and TearDown of the plain fixture, so the check for unfreed blocks
// also covers saves that fail half-way through their frames.
class WriteAviClipUnreadable : public WriteAviClipTest, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(WriteAviClipUnreadable, EndsTheSaveBeforeTheOutputIsTouched) {
    const UnreadableCase& c = GetParam();
    std::string out = folder.Path("out.avi");
    WriteWholeFile(out, kOldContent);
    std::vector<std::string> before = folder.Names();
    std::vector<std::string> frames;
    for (const char* name : c.frames) frames.push_back(folder.Path(name));

    platform::FailGlobalAllocForTesting(c.failAllocation);
    AviClipFailure failure;
    EXPECT_FALSE(WriteAviClip(frames, AviSaveOptions{.rate = 5}, out, nullptr, &failure));
    platform::FailGlobalAllocForTesting(0);
    EXPECT_EQ(failure.file, folder.Path(c.badFrame));
    EXPECT_NE(failure.reason.find(c.reason), std::string::npos) << failure.reason;
    EXPECT_EQ(ReadWholeFile(out), kOldContent);
    EXPECT_EQ(folder.Names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WriteAviClipUnreadable,
    testing::Values(UnreadableCase{"FirstFrameMissing", {"missing.bmp", "a.bmp"}, 0, "missing.bmp", "does not exist"},
                    UnreadableCase{"LastFrameNotABitmap", {"a.bmp", "b.bmp", "text.bmp"}, 0, "text.bmp",
                                   "is not a bitmap (it starts like a text file)"},
                    UnreadableCase{"NoMemoryForTheSecondBlock", {"a.bmp", "b.bmp", "c.bmp"}, 2, "b.bmp",
                                   "cannot be converted to 8 bits per pixel (out of memory)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames large enough that their files and packed rows are frame blocks, which the save reuses from
// frame to frame: when it ends, written or failed, it holds none and keeps none for later.
TEST_F(WriteAviClipTest, ASaveGivesBackItsFrameBlocksWhenItEnds) {
    MakeBitmapFiles({{folder.Path("large-a.bmp"), 600, 450, 4}, {folder.Path("large-b.bmp"), 600, 450, 5}});
    // Bytes in use are compared with this starting value, while bytes kept for reuse must be zero
    // after each save.
    const std::uint64_t inUse = platform::FrameBlockBytesInUse();
    const struct {
        const char* name;
        std::vector<std::string> frames;
        bool written;
    } cases[] = {
        {"written", Paths({"large-a.bmp", "large-b.bmp", "large-a.bmp", "large-b.bmp"}), true},
        {"a frame missing", Paths({"large-a.bmp", "large-b.bmp", "large-a.bmp", "missing.bmp"}), false},
    };
    // The order matters: the first round writes out.avi, and the second must leave it alone. The
    // probe after the loop therefore still finds the first round's four frames.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AviClipFailure failure;
        EXPECT_EQ(WriteAviClip(c.frames, AviSaveOptions{.rate = 5}, folder.Path("out.avi"), nullptr, &failure),
                  c.written)
            << failure.reason;
        EXPECT_EQ(platform::FrameBlockBytesInUse(), inUse) << "a frame's block was not given back";
        EXPECT_EQ(platform::FrameBlockBytesKept(), 0u) << "the save kept its freed frame blocks after it ended";
    }
    EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 4);
}

// A frame that cannot be written leaves the old clip as it was: the frames before it are no clip the
// user asked for.
TEST_F(WriteAviClipTest, AFailedWriteReplacesNothing) {
    std::string out = folder.Path("out.avi");
    WriteWholeFile(out, kOldContent);
    const std::vector<std::string> before = folder.Names();
    platform::InjectAviFileFaultsForTesting({.failWrite = 4});  // headers, frames 1 and 2, then frame 3 fails
    AviClipFailure failure;
    EXPECT_FALSE(WriteAviClip(Paths({"a.bmp", "b.bmp", "c.bmp", "a.bmp"}), AviSaveOptions{.rate = 5}, out, nullptr,
                              &failure));
    platform::InjectAviFileFaultsForTesting({});
    EXPECT_EQ(failure.file, out);
    EXPECT_EQ(failure.reason, "cannot write frame 3: Input/output error");
    EXPECT_FALSE(failure.cancelled);
    EXPECT_EQ(folder.Names(), before) << "a temporary file was left";
    EXPECT_EQ(ReadWholeFile(out), kOldContent);
}

TEST_F(WriteAviClipTest, NoFramesOrNoRateWriteNothing) {
    std::string out = folder.Path("out.avi");
    AviClipFailure failure;
    EXPECT_FALSE(WriteAviClip({}, AviSaveOptions{.rate = 5}, out, nullptr, &failure));
    EXPECT_EQ(failure.reason, "no frames to write");
    for (int rate : {0, -1}) {
        EXPECT_FALSE(WriteAviClip(Paths({"a.bmp"}), AviSaveOptions{.rate = rate}, out, nullptr,
                                  &failure));
        EXPECT_NE(failure.reason.find("rate"), std::string::npos);
    }
    EXPECT_EQ(access(out.c_str(), F_OK), -1);
}

// Pictures of a source that gives out part-way through the second pass: frames large enough for the
// frame workers, which read the first pictures while the table is chosen and wait for it to convert
// them. Wherever the source fails, also by running out of memory (an exception) before the table is
// given, the save ends with the source's failure, within a deadline, and replaces nothing.
struct FailingSource {
    std::vector<std::string> paths;
    int failAt = 0;  // the picture of the second pass (from 1) that the source cannot give
    bool outOfMemory = false;  // it cannot for want of memory, as the standard library says it
    int pass = 0;
    std::size_t next = 0;
};

int NextOfFailingSource(void* context, AviClipPicture* picture, AviClipFailure* failure) {
    auto* source = static_cast<FailingSource*>(context);
    if (source->pass == 2 && static_cast<int>(source->next) + 1 == source->failAt) {
        if (source->outOfMemory) throw std::bad_alloc();
        *failure = {source->paths[source->next], "vanished"};
        return -1;
    }
    if (source->next >= source->paths.size()) return 0;
    picture->file = source->paths[source->next];
    picture->source = static_cast<int>(source->next++);
    return 1;
}

// Begins another pass over the same pictures, and is what brings the source to the pass in which
// it fails.
void RestartFailingSource(void* context) {
    auto* source = static_cast<FailingSource*>(context);
    ++source->pass;
    source->next = 0;
}

TEST_F(WriteAviClipTest, ASourceThatFailsInTheSecondPassEndsTheSaveWhileTheWorkersWaitForTheTable) {
    const int kPictures = 8;
    std::vector<BitmapFile> files;
    for (int i = 0; i < kPictures; ++i) files.push_back({folder.Path("big" + std::to_string(i) + ".bmp"), 160, 120, i});
    MakeBitmapFiles(files);
    const std::string out = folder.Path("out.avi");
    for (ClipColours colours : {ClipColours::kClip, ClipColours::kFixed}) {
        for (int failAt : {1, 2, 5, kPictures}) for (bool outOfMemory : {false, true}) {
            SCOPED_TRACE(std::string(colours == ClipColours::kClip ? "the clip's table" : "the fixed table") +
                         ", failing at picture " + std::to_string(failAt) + (outOfMemory ? " for memory" : ""));
            WriteWholeFile(out, kOldContent);
            const std::vector<std::string> before = folder.Names();
            // Held by the save's thread too, which a save that never ends would outlive the test with.
            struct Run {
                FailingSource source;
                AviClipFailure failure;
                bool saved = true;
                std::promise<void> ended;
            };
            auto run = std::make_shared<Run>();
            for (const BitmapFile& file : files) run->source.paths.push_back(file.path);
            run->source.failAt = failAt;
            run->source.outOfMemory = outOfMemory;
            std::future<void> ended = run->ended.get_future();
            std::thread([run, colours, out] {
                const platform::PathList paths(run->source.paths);
                AviClipPictureSource source = {NextOfFailingSource, RestartFailingSource, &run->source, kPictures,
                                               &paths};
                run->saved = WriteAviClipFrom(source, AviSaveOptions{.rate = 5, .colours = colours}, 5, out, nullptr,
                                              &run->failure);
                run->ended.set_value();
            }).detach();
            ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready)
                << "the save did not end within 60 s";
            EXPECT_FALSE(run->saved);
            EXPECT_EQ(run->failure.file, outOfMemory ? out : run->source.paths[static_cast<std::size_t>(failAt - 1)]);
            EXPECT_EQ(run->failure.reason, outOfMemory ? kSaveOutOfMemory : "vanished");
            EXPECT_EQ(ReadWholeFile(out), kOldContent);
            EXPECT_EQ(folder.Names(), before) << "a temporary file was left";
        }
    }
}

struct ControlLimitCase {
    const char* name;
    int width, height, frames, rate;
    bool controlPlays;    // at another rate
    const char* warning;  // what the one warning says
};

class ControlLimits : public testing::TestWithParam<ControlLimitCase> {};

// The animation control refuses these clips; the preview player plays them, so they are saved, and the
// save says why the control will not play them.
TEST_P(ControlLimits, AClipTheAnimationControlRefusesIsSavedWithAWarningThatNamesTheLimit) {
    const ControlLimitCase& c = GetParam();
    TempFolder folder;
    MakeBitmapFiles({{folder.Path("f.bmp"), c.width, c.height, -1}});
    // One file serves for every frame, so a clip of forty large frames needs only one picture on
    // disk.
    std::vector<std::string> frames(static_cast<std::size_t>(c.frames), folder.Path("f.bmp"));
    AviClipFailure failure;
    AviClipSummary summary;
    ASSERT_TRUE(WriteAviClip(frames, AviSaveOptions{.rate = c.rate, .colours = ClipColours::kFixed},
                             folder.Path("out.avi"), nullptr, &failure, &summary))
        << failure.reason;
    // An ASSERT, because the next line reads the first warning and must not do so in an empty
    // list.
    ASSERT_EQ(summary.warnings.size(), 1u);
    EXPECT_EQ(summary.warnings[0], c.warning);
    EXPECT_EQ(Probe(folder.Path("out.avi")).frames, c.frames) << "the preview player's decoder reads it whole";
    Bytes file = ReadWholeFile(folder.Path("out.avi"));
    platform::AviClip clip;
    // The control's own reader must agree with the warning: it refuses the clips that are too wide
    // or too big, and accepts the fast one.
    EXPECT_EQ(platform::ReadAviClip(file.data(), file.size(), clip), c.controlPlays);
}

// Each row crosses one limit only, so one warning is due. 5000 x 10 is too wide but has few
// pixels; 40 frames of 1920 x 1080 are 82,944,000 pixels, with both sides under 4096; 8 x 8 is
// small and merely fast.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlLimits,
    testing::Values(
        ControlLimitCase{"WiderThanTheControlShows", 5000, 10, 1, 2, false,
                         "its frames of 5000 x 10 are larger than the 4096 pixels a side that the animation control "
                         "shows; the animation control will not play it, the preview player will"},
        ControlLimitCase{"MorePixelsThanTheControlHolds", 1920, 1080, 40, 2, false,
                         "its 40 frames of 1920 x 1080 are more than the 64 MB of pixels the animation control "
                         "holds; the animation control will not play it, the preview player will"},
        ControlLimitCase{"FasterThanTheControlPlays", 8, 8, 2, 100000, true,
                         "its rate of 100000 frames a second is more than the 100 the animation control plays, "
                         "which shows it at 100; the preview player plays it at its own rate"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the limit cases: a small, slow clip must bring no warning, and its summary
// must match what was asked for and written.
TEST_F(WriteAviClipTest, AClipTheAnimationControlPlaysIsSummedUpWithoutAWarning) {
    AviClipSummary summary;
    ASSERT_TRUE(WriteAviClip(Paths({"a.bmp", "b.bmp", "c.bmp"}), AviSaveOptions{.rate = 9}, folder.Path("out.avi"),
                             nullptr, nullptr, &summary));
    EXPECT_TRUE(summary.warnings.empty());
    EXPECT_EQ(summary.frames, 3u);
    EXPECT_EQ(summary.width, 33);
    EXPECT_EQ(summary.height, 10);
    EXPECT_EQ(summary.rate, 9u);
    // The rate is held as a fraction, here 9 over 1, which makes nine frames a second.
    EXPECT_EQ(summary.scale, 1u);
    // Checked against the finished file on disk, so the summary must count the headers and all
    // else in the file, not just the pixels.
    EXPECT_EQ(summary.fileBytes, ReadWholeFile(folder.Path("out.avi")).size());
}
