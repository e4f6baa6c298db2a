// Frame files that change between the two passes of a save, and frames that are FIFOs: the save sees
// that a file is no longer the one it read (another picture, another size, written over in place, a
// FIFO), whether the save loads the bitmap itself or the media module decodes the file, and a file
// kept from the first pass for replay is checked all the same. Nothing is ever opened in a way that
// waits, and the old output stays as it was. A file swapped between its check and its decoding is not
// what is decoded: the media module reads the file that was checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

#include "app/make/frame_inputs.h"
#include "avi/writing/write_avi_clip.h"
#include "tests/avi/avi_test_support.h"

using namespace avitest;

namespace {

const Bytes kOldContent = OldClipBytes();

// What happens to the frame file between the passes, once every picture has been read.
enum class Change { kNone, kOtherPicture, kOtherSize, kWrittenInPlace, kFifo, kDeleted };

struct ChangeCase {
    const char* name;
    std::vector<const char*> frames;
    const char* changed;  // the file that changes, or is a FIFO from the start (Change::kNone)
    const char* from;     // for kOtherPicture and kOtherSize, the file put in its place
    Change change;
    const char* reason;
};

class FramesChanged : public testing::TestWithParam<ChangeCase> {
protected:
    void SetUp() override {
        MakeBitmapFiles({{folder.Path("a.bmp"), 33, 10, 0},
                         {folder.Path("b.bmp"), 33, 10, 1},
                         {folder.Path("c.bmp"), 33, 10, 2},
                         {folder.Path("small.bmp"), 9, 4, 3},
                         {folder.Path("big-a.bmp"), 200, 100, 4},
                         {folder.Path("big-b.bmp"), 200, 100, 5},
                         {folder.Path("big-c.bmp"), 200, 100, 6}});
        int status = 0;
        RunCommand("cd " + Quoted(folder.path()) +
                       " && convert -size 33x10 xc:red p.png && convert -size 33x10 xc:blue q.png"
                       " && convert -delay 20 p.png q.png p.png anim.gif"
                       " && convert -delay 20 q.png q.png p.png other.gif",
                   &status);
        ASSERT_EQ(status, 0);
    }
    void Apply(const ChangeCase& c) {
        const std::string path = folder.Path(c.changed);
        switch (c.change) {
            case Change::kNone: break;
            case Change::kOtherPicture:
            case Change::kOtherSize:  // another file renamed into its place
                ASSERT_EQ(link(folder.Path(c.from).c_str(), (path + ".new").c_str()), 0);
                ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
                break;
            case Change::kWrittenInPlace: {  // the same file, the same size, other bytes
                Bytes bytes = ReadWholeFile(path);
                bytes.back() ^= 0xFF;
                WriteWholeFile(path, bytes);
                break;
            }
            case Change::kFifo:
                ASSERT_EQ(unlink(path.c_str()), 0);
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                break;
            case Change::kDeleted: ASSERT_EQ(unlink(path.c_str()), 0); break;
        }
    }
    TempFolder folder;
};

struct Hook {
    std::function<void()> change;
    bool done = false;
};

// The save of frames through reelsmith-make's frame inputs, with the change made when the first pass
// has read the last picture; afterCheck, when given, is called as each decoded file has been checked.
bool Save(const std::vector<std::string>& frames, const std::string& out, Hook* hook, AviClipFailure* failure,
          std::function<void(const std::string&)> afterCheck = {}) {
    FrameInputs inputs;
    inputs.afterCheck = std::move(afterCheck);
    AviClipPictureSource source = FrameInputSource(inputs, frames);
    AviClipProgress progress = {[](AviSaveStage stage, int frame, int frames, void* context) {
                                    auto* h = static_cast<Hook*>(context);
                                    if (stage == AviSaveStage::kReading && frame == frames && !h->done) {
                                        h->done = true;
                                        h->change();
                                    }
                                    return true;
                                },
                                hook};
    const bool saved = WriteAviClipFrom(source, AviSaveOptions{.rate = 5}, 5, out, &progress, failure, nullptr);
    CloseFrameInputs(inputs);
    return saved;
}

// Runs the save, and fails the test when it has not ended within a minute: a writer then lets a read
// waiting on the FIFO at fifo go, so that the test can end.
bool SavesWithoutWaiting(const std::string& fifo, const std::function<bool()>& save) {
    auto saving = std::async(std::launch::async, save);
    if (saving.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        saving.wait();
        ADD_FAILURE() << "the save waited on " << fifo << " for a minute";
        return false;
    }
    return saving.get();
}

}  // namespace

TEST_P(FramesChanged, AreRefusedWithoutWaitingAndTheOldOutputStays) {
    const ChangeCase& c = GetParam();
    const std::string out = folder.Path("out.avi");
    WriteWholeFile(out, kOldContent);
    if (c.change == Change::kNone) ASSERT_EQ(mkfifo(folder.Path(c.changed).c_str(), 0644), 0);
    std::vector<std::string> frames;
    for (const char* name : c.frames) frames.push_back(folder.Path(name));

    Hook hook{[&] { Apply(c); }};
    AviClipFailure failure;
    EXPECT_FALSE(SavesWithoutWaiting(folder.Path(c.changed), [&] { return Save(frames, out, &hook, &failure); }));
    EXPECT_EQ(hook.done, c.change != Change::kNone);
    EXPECT_EQ(failure.file, folder.Path(c.changed));
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_EQ(ReadWholeFile(out), kOldContent);
}

constexpr const char* kChanged = "changed while the clip was being saved";
constexpr const char* kChangedToAFifo = "changed while the clip was being saved (it is not a regular file)";

INSTANTIATE_TEST_SUITE_P(
    BetweenThePasses, FramesChanged,
    testing::Values(
        ChangeCase{"BitmapReplacedByAnotherPicture", {"a.bmp", "b.bmp", "c.bmp"}, "b.bmp", "c.bmp",
                   Change::kOtherPicture, kChanged},
        ChangeCase{"BitmapReplacedByAnotherSize", {"a.bmp", "b.bmp", "c.bmp"}, "b.bmp", "small.bmp",
                   Change::kOtherSize, kChanged},
        ChangeCase{"BitmapWrittenOverInPlace", {"a.bmp", "b.bmp", "c.bmp"}, "c.bmp", nullptr,
                   Change::kWrittenInPlace, kChanged},
        ChangeCase{"BitmapReplacedByAFifo", {"a.bmp", "b.bmp", "c.bmp"}, "b.bmp", nullptr, Change::kFifo,
                   kChangedToAFifo},
        ChangeCase{"BitmapDeleted", {"a.bmp", "b.bmp"}, "a.bmp", nullptr, Change::kDeleted,
                   "changed while the clip was being saved (it does not exist)"},
        // Frames large enough to be loaded on the frame workers.
        ChangeCase{"LargeBitmapReplacedOnTheWorkers", {"big-a.bmp", "big-b.bmp", "big-c.bmp"}, "big-c.bmp",
                   "big-a.bmp", Change::kOtherPicture, kChanged},
        ChangeCase{"LargeBitmapReplacedByAFifoOnTheWorkers", {"big-a.bmp", "big-b.bmp", "big-c.bmp"}, "big-b.bmp",
                   nullptr, Change::kFifo, kChangedToAFifo},
        ChangeCase{"PngReplacedByAnotherPicture", {"a.bmp", "p.png"}, "p.png", "q.png", Change::kOtherPicture,
                   kChanged},
        ChangeCase{"PngReplacedByAFifo", {"p.png", "a.bmp"}, "p.png", nullptr, Change::kFifo, kChangedToAFifo},
        // The GIF's pictures are kept from the first pass and replayed: its file is checked all the same.
        ChangeCase{"ReplayedGifReplacedByAnother", {"anim.gif", "a.bmp"}, "anim.gif", "other.gif",
                   Change::kOtherPicture, kChanged},
        ChangeCase{"ReplayedGifWrittenOverInPlace", {"a.bmp", "anim.gif"}, "anim.gif", nullptr,
                   Change::kWrittenInPlace, kChanged},
        // A FIFO from the start is refused by the first pass, without waiting for a writer.
        ChangeCase{"FifoNamedAsABitmap", {"a.bmp", "pipe.bmp"}, "pipe.bmp", nullptr, Change::kNone,
                   "is not a regular file"},
        ChangeCase{"FifoNamedAsAPng", {"pipe.png", "a.bmp"}, "pipe.png", nullptr, Change::kNone,
                   "is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A decoded file swapped for a FIFO or another picture just after the first pass has checked it, and put
// back once that pass has read every picture, so that the second pass finds the file it checked: the save
// neither waits on the FIFO nor takes the other picture, and its clip is that of the file left alone.
class FramesSwappedAfterTheirCheck : public FramesChanged {};

TEST_P(FramesSwappedAfterTheirCheck, AreNotWhatIsDecoded) {
    const ChangeCase& c = GetParam();
    std::vector<std::string> frames;
    for (const char* name : c.frames) frames.push_back(folder.Path(name));
    const std::string expected = folder.Path("expected.avi"), out = folder.Path("out.avi");
    Hook none{[] {}};
    AviClipFailure failure;
    ASSERT_TRUE(Save(frames, expected, &none, &failure)) << failure.reason;

    const std::string path = folder.Path(c.changed), aside = path + ".checked";
    bool swapped = false;
    auto swap = [&](const std::string& checked) {
        if (swapped || checked != path) return;
        swapped = true;
        ASSERT_EQ(rename(path.c_str(), aside.c_str()), 0);
        if (c.change == Change::kFifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        } else {
            Apply(c);
        }
    };
    Hook putBack{[&] { ASSERT_EQ(rename(aside.c_str(), path.c_str()), 0); }};
    EXPECT_TRUE(SavesWithoutWaiting(path, [&] { return Save(frames, out, &putBack, &failure, swap); }))
        << failure.reason;
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(putBack.done);
    EXPECT_EQ(ReadWholeFile(out), ReadWholeFile(expected));
}

INSTANTIATE_TEST_SUITE_P(
    BetweenCheckAndDecoding, FramesSwappedAfterTheirCheck,
    testing::Values(ChangeCase{"PngSwappedForAFifo", {"p.png", "a.bmp"}, "p.png", nullptr, Change::kFifo, ""},
                    ChangeCase{"PngSwappedForAnotherPicture", {"a.bmp", "p.png"}, "p.png", "q.png",
                               Change::kOtherPicture, ""},
                    ChangeCase{"GifSwappedForAnother", {"anim.gif", "a.bmp"}, "anim.gif", "other.gif",
                               Change::kOtherPicture, ""}),
    [](const auto& info) { return std::string(info.param.name); });
