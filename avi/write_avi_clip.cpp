// The save in two passes: every picture read for its size, colours and timing and every limit checked,
// one table chosen, then every frame converted through it and written straight into the new file.
#include "avi/write_avi_clip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "avi/clip_frames.h"
#include "avi/clip_limits.h"
#include "avi/clip_palette.h"
#include "avi/memory_budget.h"
#include "avi/output_checks.h"
#include "avi/picture_timing.h"
#include "platform/avifile/avi_format.h"
#include "platform/avifile/rle8_encoder.h"
#include "platform/base/frame_workers.h"
#include "platform/base/row_bands.h"
#include "platform/memory/frame_blocks.h"

namespace {

// Reasons about the output read on from its name ("clip.avi: cannot be saved: ...").
constexpr const char* kColoursNotCounted = "cannot have its colours counted (out of memory)";
constexpr const char* kNoRate = "the rate must be a whole number from 1 up";
constexpr const char* kNoFrames = "no frames to write";

bool Fail(AviClipFailure* failure, const std::string& file, const std::string& reason) {
    if (failure) *failure = {file, reason};
    return false;
}

// The save's progress asked it to stop: a failure that is no fault, about the output.
bool Cancelled(AviClipFailure* failure, const std::string& outputPath) {
    if (failure) *failure = {outputPath, "was cancelled", true};
    return false;
}

bool GoOn(const AviClipProgress* progress, AviSaveStage stage, std::uint64_t frame, std::uint64_t frames) {
    if (!progress || !progress->report) return true;
    auto count = [](std::uint64_t n) { return static_cast<int>(std::min<std::uint64_t>(n, INT32_MAX)); };
    return progress->report(stage, count(frame), count(frames), progress->context);
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// One picture on its way through a pass: what the source gave, then what a frame worker made of it.
struct PictureSlot {
    AviClipPicture picture;
    ClipFrame frame;
    std::vector<BYTE> encoded;  // the frame's RLE8 encoding, when the clip is RLE8
    platform::FrameColours colours;  // the frame's colours, in the first pass of a clip with its own table
    FrameSize loadedSize;            // the picture's own size, before it was scaled to the clip's
    std::string reason;              // why the frame could not be had; empty when it could

    PictureSlot() = default;
    PictureSlot(const PictureSlot&) = delete;
    PictureSlot& operator=(const PictureSlot&) = delete;
    ~PictureSlot() { Clear(); }

    // Takes over another slot's picture and frame, which is left empty.
    void TakeOver(PictureSlot& other) {
        Clear();
        std::swap(picture, other.picture);
        std::swap(frame, other.frame);
        std::swap(loadedSize, other.loadedSize);
        std::swap(reason, other.reason);
    }

    void Clear() {
        if (picture.bitmap) DeleteObject(picture.bitmap);
        picture = AviClipPicture{};
        ReleaseClipFrame(frame);
        frame = ClipFrame{};
        encoded.clear();
        reason.clear();
    }
};

// Freed frame blocks kept for the next frames, within what the frames in flight may hold, until the
// save ends.
struct KeptFrameBlocks {
    KeptFrameBlocks() = default;
    KeptFrameBlocks(const KeptFrameBlocks&) = delete;
    KeptFrameBlocks& operator=(const KeptFrameBlocks&) = delete;
    ~KeptFrameBlocks() { platform::KeepFreedFrameBlocks(0); }
    void Keep(std::uint64_t bytes) { platform::KeepFreedFrameBlocks(bytes); }
};

// What the first pass learns of the clip, and what the second needs of it.
struct ClipPlan {
    KeptFrameBlocks keptFrameBlocks;  // first, so that it is the last to go
    FrameSize size;
    std::uint32_t keyColour = 0;
    std::vector<PictureTime> times;  // one a picture
    ClipTiming timing;
    // Pictures held at once: those the workers are on, and two more done or waiting, so that no worker
    // waits for the oldest picture to be taken before it gets another.
    int inFlight = 1;
    int workers = 1;
    // The pictures of another size than the first one's, scaled to it, and the first of them.
    std::uint64_t scaledPictures = 0;
    std::string firstScaledFile;
    FrameSize firstScaledSize;
    // What the pictures at work share for their scaling: what is left when all but one hold their share.
    std::unique_ptr<SharedMemory> memoryForScaling;
};

// The picture's bitmap, loaded unless the source decoded it, at the clip's size. The reason is filled
// when it cannot be had. Runs on a frame worker: nothing may escape it.
void LoadToClipSize(PictureSlot& slot, const AviSaveOptions& options, const ClipPlan& plan) noexcept {
    try {
        if (slot.picture.bitmap) {
            slot.frame.bitmap = slot.picture.bitmap;
            slot.picture.bitmap = nullptr;
        } else if (!LoadClipFrame(slot.frame, options, &slot.reason)) {
            return;
        }
        slot.loadedSize = LoadedFrameSize(slot.frame);
        FitClipFrame(slot.frame, plan.size, plan.memoryForScaling.get(), &slot.reason);
    } catch (const std::bad_alloc&) {
        slot.reason = platform::kImageOutOfMemory;
    }
}

// The next picture of the source into the slot: 1, 0 at the end, or -1 with the failure.
int PullPicture(const AviClipPictureSource& source, PictureSlot& slot, AviClipFailure* failure) {
    slot.Clear();
    int next = source.next(source.context, &slot.picture, failure);
    if (next > 0) slot.frame.path = slot.picture.file;
    return next;
}

// The palette of the second pass's conversions, chosen on the save's own thread while the frame workers
// already read the pass's first pictures: each waits for it once its picture is at the clip's size.
class PaletteToCome {
public:
    // Gives the palette (null for the fixed table), or says that none could be chosen.
    void Give(bool chosen, HPALETTE palette) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            given_ = true;
            chosen_ = chosen;
            palette_ = palette;
        }
        arrived_.notify_all();
    }
    // False when no palette could be chosen.
    bool Wait(HPALETTE* palette) const {
        std::unique_lock<std::mutex> hold(lock_);
        arrived_.wait(hold, [&] { return given_; });
        *palette = palette_;
        return chosen_;
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    bool given_ = false;
    bool chosen_ = false;
    HPALETTE palette_ = nullptr;
};

// The clip's colours in the first pass, to which each frame worker adds its picture's once they are
// counted, one worker at a time: the totals are sums and a set of colours, the same in any order, and
// the save's own thread, which hands out the pictures, is left free to do so.
struct ColoursOfClip {
    platform::ClipColourCounter& counter;
    std::mutex adding;
};

// What a frame worker does with a picture of the pass: reads it to the clip's size, and in the second
// pass converts it through the palette too.
struct PassWork {
    const AviSaveOptions& options;
    const ClipPlan& plan;
    const PaletteToCome* palette;
    bool convert;
    ColoursOfClip* colours = nullptr;  // the first pass's, when the clip chooses its own table
};

void ConvertPicture(PictureSlot& slot, const AviSaveOptions& options, const ClipPlan& plan,
                    const PaletteToCome& palette) noexcept;
void ReadPicture(PictureSlot& slot, const AviSaveOptions& options, const ClipPlan& plan,
                 ColoursOfClip* colours) noexcept;

// One picture in flight: its slot, and whether its worker is done with it.
struct PictureInFlight {
    PictureSlot slot;
    const PassWork* work = nullptr;
    std::atomic<bool> done{false};
};

void WorkOnPicture(void* context) noexcept {
    auto* picture = static_cast<PictureInFlight*>(context);
    const PassWork& work = *picture->work;
    if (work.convert) ConvertPicture(picture->slot, work.options, work.plan, *work.palette);
    else ReadPicture(picture->slot, work.options, work.plan, work.colours);
}

// Frames smaller than this are read and converted on the save's own thread: handing one to a worker
// would cost about as much as its work.
constexpr std::int64_t kLeastPixelsForAWorker = 16384;

// The rest of a pass's pictures: each handed out in order to a frame worker, as many at once as the
// plan has in flight, and taken back in the same order by take on this thread (take(slot) returns
// false with the failure to end the pass). start() runs once on this thread, while the workers begin
// on the first pictures, or before any picture when there are no workers; whatever work waits for it
// may be handed out before it, for it runs however the pass ends (false ends the pass). False when the
// source, start or take fails. A picture already read to the clip's size (loaded) goes first.
template <class Start, class Take>
bool RunPass(const AviClipPictureSource& source, const PassWork& work, Start&& start, Take&& take,
             PictureSlot* loaded, AviClipFailure* failure) {
    const ClipPlan& plan = work.plan;
    const bool small = std::int64_t{plan.size.width} * plan.size.height < kLeastPixelsForAWorker;
    // The workers are declared after the pictures, so that they end, done with them, before the pictures go.
    std::vector<PictureInFlight> pictures;
    platform::FrameWorkers workers(small ? 0 : plan.workers);
    // Without workers every picture is worked on as it is handed out: one at a time is enough.
    const std::size_t window = workers.Threads() == 0 ? 1 : static_cast<std::size_t>(plan.inFlight);
    pictures = std::vector<PictureInFlight>(window);
    std::size_t handedOut = 0, taken = 0;
    bool ended = false;
    bool started = false;
    auto startOnce = [&]() noexcept { return std::exchange(started, true) || start(); };
    // Declared after the workers, so that it runs before they are waited for.
    struct StartAtTheLatest {
        decltype(startOnce)& run;
        ~StartAtTheLatest() { run(); }
    } atTheLatest{startOnce};
    if (workers.Threads() == 0 && !startOnce()) return false;
    for (;;) {
        while (!ended && handedOut - taken < window) {
            PictureInFlight& next = pictures[handedOut % window];
            if (handedOut == 0 && loaded) {
                next.slot.TakeOver(*loaded);
            } else {
                int pulled = PullPicture(source, next.slot, failure);
                if (pulled < 0) return false;
                if (pulled == 0) {
                    ended = true;
                    break;
                }
            }
            next.work = &work;
            next.done.store(false);
            workers.Submit(WorkOnPicture, &next, &next.done);
            ++handedOut;
        }
        if (!startOnce()) return false;
        if (taken == handedOut) return true;
        PictureInFlight& oldest = pictures[taken % window];
        workers.WaitFor(oldest.done);
        if (!take(oldest.slot)) return false;
        oldest.slot.Clear();
        ++taken;
    }
}

// The picture at the clip's size, with its colours counted and added to the clip's when the clip
// chooses its own table.
void CountColours(PictureSlot& slot, const AviSaveOptions& options, ColoursOfClip* colours) {
    if (options.colours != ClipColours::kClip || !colours) return;
    if (!platform::CountFrameColours(slot.frame.bitmap, &slot.colours)) {
        slot.reason = kColoursNotCounted;
        return;
    }
    std::lock_guard<std::mutex> hold(colours->adding);
    if (!colours->counter.Add(slot.colours)) slot.reason = kColoursNotCounted;
}

// The picture is let go as soon as it is counted: the first pass keeps only what it learnt of it.
void ReadPicture(PictureSlot& slot, const AviSaveOptions& options, const ClipPlan& plan,
                 ColoursOfClip* colours) noexcept {
    if (!slot.frame.bitmap) LoadToClipSize(slot, options, plan);
    if (slot.reason.empty()) CountColours(slot, options, colours);
    ReleaseClipFrame(slot.frame);
}

// The size of the clip's frames: the one asked for, a side of it with the first picture's proportions,
// or the first picture's own.
FrameSize ClipSize(FrameSize first, const AviSaveOptions& options) {
    FrameSize size{options.width, options.height};
    auto proportional = [](LONG side, LONG given, LONG other) {
        return static_cast<LONG>(std::max<long long>(1, std::llround(static_cast<double>(side) * given / other)));
    };
    if (size.width == 0 && size.height == 0) return first;
    if (size.height == 0) size.height = proportional(first.height, size.width, first.width);
    if (size.width == 0) size.width = proportional(first.width, size.height, first.height);
    return size;
}

// The first picture gives the clip's size and key colour, and with them how many pictures fit in
// memory at once.
bool PlanFromFirstPicture(PictureSlot& first, const AviSaveOptions& options, const std::string& outputPath,
                          ClipPlan* plan, AviClipFailure* failure) {
    // Taken before the first picture is loaded, which the budget then counts among the frames in flight.
    const std::uint64_t budget = FrameMemoryBudget();
    if (first.picture.bitmap) {
        first.frame.bitmap = first.picture.bitmap;
        first.picture.bitmap = nullptr;
    } else if (!LoadClipFrame(first.frame, options, &first.reason)) {
        return Fail(failure, first.frame.path, first.reason);
    }
    first.loadedSize = LoadedFrameSize(first.frame);
    plan->size = ClipSize(first.loadedSize, options);
    if (!FrameFitsClip(first.frame.path, plan->size.width, plan->size.height, failure)) return false;
    plan->inFlight = FramesInFlightWithin(budget, plan->size.width, plan->size.height, platform::BandThreads() + 2);
    plan->workers = std::clamp(plan->inFlight - 2, 1, platform::BandThreads());
    if (plan->inFlight == 0) {
        return Fail(failure, outputPath,
                    "needs " + Megabytes(SaveMemoryNeeded(plan->size.width, plan->size.height, 1)) +
                        " of memory for frames of " + std::to_string(plan->size.width) + " x " +
                        std::to_string(plan->size.height) + ", more than the " + Megabytes(budget) + " available");
    }
    plan->keptFrameBlocks.Keep(SaveMemoryNeeded(plan->size.width, plan->size.height, plan->inFlight) -
                               SaveMemoryNeeded(plan->size.width, plan->size.height, 0));
    plan->memoryForScaling = std::make_unique<SharedMemory>(
        budget - SaveMemoryNeeded(plan->size.width, plan->size.height, plan->inFlight - 1));
    if (!FitClipFrame(first.frame, plan->size, plan->memoryForScaling.get(), &first.reason)) {
        return Fail(failure, first.frame.path, first.reason);
    }
    plan->keyColour = TopLeftPixel(first.frame.bitmap);
    return true;
}

// A picture of the first pass, loaded at the clip's size and its colours counted: its time kept.
bool TakeReadPicture(PictureSlot& slot, const AviSaveOptions& options, ClipPlan* plan, AviClipFailure* failure) {
    if (!slot.reason.empty()) return Fail(failure, slot.frame.path, slot.reason);
    plan->times.push_back({slot.picture.seconds, slot.picture.source});
    const bool scaled = slot.loadedSize.width != plan->size.width || slot.loadedSize.height != plan->size.height;
    if (scaled && options.width == 0 && options.height == 0 && plan->scaledPictures++ == 0) {
        plan->firstScaledFile = slot.frame.path;
        plan->firstScaledSize = slot.loadedSize;
    }
    slot.Clear();
    return true;
}

// The first pass: every picture read once, for its size, its colours and its time on screen; then the
// clip's length is known and checked against the limits.
bool ReadPictures(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                  const std::string& outputPath, ClipPlan* plan, platform::ClipColourCounter* colours,
                  const AviClipProgress* progress, AviClipFailure* failure) {
    auto take = [&](PictureSlot& slot) {
        if (!TakeReadPicture(slot, options, plan, failure)) return false;
        const std::uint64_t read = plan->times.size();
        const std::uint64_t atLeast = std::max<std::uint64_t>(read, source.expected > 0 ? source.expected : 0);
        // Every picture expected is a frame at least: too many are refused before the rest is read.
        if (!FramesFitAviFile(atLeast, plan->size.width, plan->size.height, outputPath, failure)) return false;
        return GoOn(progress, AviSaveStage::kReading, read, atLeast) || Cancelled(failure, outputPath);
    };
    source.restart(source.context);
    PictureSlot first;
    int pulled = PullPicture(source, first, failure);
    if (pulled < 0) return false;
    if (pulled == 0) return Fail(failure, outputPath, kNoFrames);
    if (!PlanFromFirstPicture(first, options, outputPath, plan, failure)) return false;

    // The first picture, loaded for the plan, is counted on a frame worker like the others.
    ColoursOfClip coloursOfClip{*colours, {}};
    const PassWork work{options, *plan, nullptr, false, &coloursOfClip};
    if (!RunPass(source, work, [] { return true; }, take, &first, failure)) return false;
    plan->timing = TimePictures(plan->times, options.rate, fallbackRate);
    return FramesFitAviFile(plan->timing.frames, plan->size.width, plan->size.height, outputPath, failure);
}

// The first frame's header and colour table, marked as RLE8. Its image size and the stream's buffer
// size are left to the library, which sets both to the largest frame once every frame is written.
std::vector<BYTE> Rle8Format(const ClipFrame& first) {
    auto* bytes = reinterpret_cast<const BYTE*>(first.header);
    std::vector<BYTE> format(bytes, bytes + first.FormatBytes());
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
    header->biCompression = BI_RLE8;
    header->biSizeImage = 0;
    return format;
}

// The frame converted through the palette, once it is chosen, and, for an RLE8 clip, encoded; runs on
// a frame worker.
void ConvertPicture(PictureSlot& slot, const AviSaveOptions& options, const ClipPlan& plan,
                    const PaletteToCome& toCome) noexcept {
    LoadToClipSize(slot, options, plan);
    HPALETTE palette = nullptr;
    const bool chosen = toCome.Wait(&palette);
    if (!slot.reason.empty()) return;
    try {
        if (!chosen) {
            slot.reason = kFrameNotConverted;
            return;
        }
        if (!PackClipFrame(slot.frame, palette, options.dither, &slot.reason)) return;
        if (options.coding == AviFrameCoding::kRle8) {
            const ClipFrame& frame = slot.frame;
            const LONG width = frame.header->biWidth;
            platform::avifile::EncodeRle8Frame(frame.Rows(), width, frame.header->biHeight,
                                               static_cast<std::size_t>(DibStride(width, kFrameBitsPerPixel)),
                                               slot.encoded);
        }
    } catch (const std::bad_alloc&) {
        slot.reason = kFrameNotConverted;
    }
}

std::size_t FrameStride(const ClipFrame& frame) {
    return static_cast<std::size_t>(DibStride(frame.header->biWidth, kFrameBitsPerPixel));
}

// The different colours of the frame's table, as many entries as its header says.
std::size_t DistinctColours(const ClipFrame& frame) {
    const BITMAPINFOHEADER& header = *frame.header;
    const std::uint64_t room = (frame.FormatBytes() - header.biSize) / sizeof(RGBQUAD);
    const std::uint64_t entries = std::min<std::uint64_t>(
        {header.biClrUsed != 0 ? header.biClrUsed : std::uint64_t{1} << header.biBitCount, room, 256});
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(frame.header) + header.biSize);
    std::set<std::uint32_t> colours;
    for (std::uint64_t i = 0; i < entries; ++i) {
        colours.insert(table[i].rgbBlue | table[i].rgbGreen << 8 | static_cast<std::uint32_t>(table[i].rgbRed) << 16);
    }
    return colours.size();
}

// The output of the second pass, on the save's own thread, and the one way its frames reach the file:
// the AVI file library's calls in the order the Save command makes them, the file opened with the first
// frame, every picture written as many times as it repeats, and in an RLE8 clip each frame after the
// first as what changed since the frame before, wherever that is smaller than the whole frame. The
// library is shut down, and whatever is still open discarded, when the output goes, however the save ends.
class ClipOutput {
public:
    ClipOutput(const AviSaveOptions& options, const ClipPlan& plan, const std::string& outputPath,
               const std::vector<std::string>* inputFiles, const AviClipProgress* progress)
        : options_(options), plan_(plan), outputPath_(outputPath), inputFiles_(inputFiles), progress_(progress) {
        AVIFileInit();
    }
    ~ClipOutput() {
        if (file_) platform::AVIFileDiscardOnRelease(file_);
        Release();
        AVIFileExit();
    }
    ClipOutput(const ClipOutput&) = delete;
    ClipOutput& operator=(const ClipOutput&) = delete;

    // One converted picture; false with the failure.
    bool Take(PictureSlot& slot, std::uint32_t repeats, AviClipFailure* failure) {
        if (!slot.reason.empty()) return Fail(failure, slot.frame.path, slot.reason);
        if (!stream_ && !Open(slot.frame, failure)) return false;
        const bool encoded = options_.coding == AviFrameCoding::kRle8;
        for (std::uint32_t repeat = 0; repeat < repeats; ++repeat) {
            bool written = encoded ? WriteEncoded(slot, repeat > 0, failure)
                                   : Write(slot.frame.Rows(), slot.frame.RowBytes(), AVIIF_KEYFRAME, failure);
            if (!written) return false;
            if (!GoOn(progress_, AviSaveStage::kWriting, written_, plan_.timing.frames)) {
                return Cancelled(failure, outputPath_);
            }
        }
        if (encoded) previous_.assign(slot.frame.Rows(), slot.frame.Rows() + slot.frame.RowBytes());
        slot.Clear();
        return true;
    }

    // Releases the stream and the file, which completes it when every frame was written; otherwise what
    // was written is removed and any file of its name stays as it was. Returns whether the whole clip is
    // in place.
    bool Finish(bool written, AviClipFailure* failure) {
        if (file_ && !written) platform::AVIFileDiscardOnRelease(file_);
        const bool hadFile = file_ != nullptr;
        Release();
        if (!written) return false;
        if (hadFile && report_.completion == 0) return true;
        return Fail(failure, outputPath_, hadFile ? platform::AVIFileErrorText(report_.completion, &report_) : "");
    }

    // What the clip put in place holds beyond the plan: its frames' coding, the colours of its table and
    // its size; and the temporary files of earlier saves that its opening removed.
    DWORD Compression() const { return compression_; }
    std::size_t TableColours() const { return tableColours_; }
    std::uint64_t FileBytes() const { return report_.bytes; }
    const std::vector<std::string>& RemovedLeftovers() const { return report_.removedLeftovers; }

private:
    // Opens the output and makes its one stream, sized and formatted after the first frame.
    bool Open(const ClipFrame& first, AviClipFailure* failure) {
        HRESULT result = AVIFileOpenA(&file_, outputPath_.c_str(), OF_WRITE | OF_CREATE, nullptr, &report_);
        if (result != 0) return Fail(failure, outputPath_, platform::AVIFileErrorText(result, &report_));
        if (inputFiles_) platform::AVIFileKeepApart(file_, *inputFiles_);
        const bool rle8 = options_.coding == AviFrameCoding::kRle8;
        AVISTREAMINFOA info = {};
        info.fccType = streamtypeVIDEO;
        info.fccHandler = 0;
        info.dwScale = plan_.timing.scale;
        info.dwRate = plan_.timing.rate;
        info.dwSuggestedBufferSize = rle8 ? 0 : first.header->biSizeImage;
        SetRect(&info.rcFrame, 0, 0, first.header->biWidth, first.header->biHeight);
        result = AVIFileCreateStreamA(file_, &stream_, &info);
        if (result != 0) {
            return Fail(failure, outputPath_, "cannot make the video stream: " + platform::AVIFileErrorText(result));
        }
        if (rle8) {
            std::vector<BYTE> format = Rle8Format(first);
            result = AVIStreamSetFormat(stream_, 0, format.data(), static_cast<LONG>(format.size()));
        } else {
            result = AVIStreamSetFormat(stream_, 0, first.header, static_cast<LONG>(first.FormatBytes()));
        }
        if (result != 0) {
            return Fail(failure, outputPath_, "cannot set the stream format: " + platform::AVIFileErrorText(result));
        }
        compression_ = rle8 ? BI_RLE8 : first.header->biCompression;
        tableColours_ = DistinctColours(first);
        return true;
    }

    // Appends one frame: a key frame with AVIIF_KEYFRAME, else a change to the frame before.
    bool Write(const BYTE* data, std::size_t bytes, DWORD flags, AviClipFailure* failure) {
        HRESULT result = AVIStreamWrite(stream_, static_cast<LONG>(written_), 1, const_cast<BYTE*>(data),
                                        static_cast<LONG>(bytes), flags, nullptr, nullptr);
        if (result != 0) {
            return Fail(failure, outputPath_, "cannot write frame " + std::to_string(written_ + 1) + ": " +
                                                  platform::AVIFileErrorText(result, &report_));
        }
        ++written_;
        sinceKeyFrame_ = flags & AVIIF_KEYFRAME ? 0 : sinceKeyFrame_ + 1;
        return true;
    }

    // The picture as a key frame (its whole encoding, made on its frame worker) or as a change, the
    // smaller of the two; a repeat of a picture is a change of nothing.
    bool WriteEncoded(const PictureSlot& slot, bool again, AviClipFailure* failure) {
        const std::uint32_t interval = options_.keyFrameInterval;
        const bool keyDue = written_ == 0 || (interval > 0 && sinceKeyFrame_ + 1 >= interval);
        if (!keyDue) {
            const ClipFrame& frame = slot.frame;
            // Nothing changes from one frame of a picture to the next: the same few bytes at every size.
            std::vector<BYTE>& change = again ? unchanged_ : change_;
            if (!again || unchanged_.empty()) {
                change.clear();
                platform::avifile::EncodeRle8DeltaFrame(frame.Rows(), again ? frame.Rows() : previous_.data(),
                                                        frame.header->biWidth, frame.header->biHeight,
                                                        FrameStride(frame), change);
            }
            if (change.size() < slot.encoded.size()) return Write(change.data(), change.size(), 0, failure);
        }
        return Write(slot.encoded.data(), slot.encoded.size(), AVIIF_KEYFRAME, failure);
    }

    void Release() {
        if (stream_) AVIStreamRelease(stream_);
        if (file_) AVIFileRelease(file_);
        stream_ = nullptr;
        file_ = nullptr;
    }

    const AviSaveOptions& options_;
    const ClipPlan& plan_;
    const std::string& outputPath_;
    const std::vector<std::string>* inputFiles_;
    const AviClipProgress* progress_;
    platform::AviFileReport report_;  // before the handles, which fill it in until they are released
    PAVIFILE file_ = nullptr;
    PAVISTREAM stream_ = nullptr;
    std::uint64_t written_ = 0;
    std::vector<BYTE> previous_;  // the rows of the picture written last, for the change to the next
    std::vector<BYTE> change_;    // a frame encoded as a change
    std::vector<BYTE> unchanged_;  // a frame that changes nothing, made when first needed
    std::uint32_t sinceKeyFrame_ = 0;
    DWORD compression_ = BI_RGB;
    std::size_t tableColours_ = 0;
};

// The table: the clip's own as a palette, or none for the fixed table. False, with the reason, when a
// chosen table cannot be had.
bool ChoosePalette(const platform::ClipColourCounter& colours, const AviSaveOptions& options, const ClipPlan& plan,
                   const std::string& outputPath, HPALETTE* palette, AviClipFailure* failure) {
    *palette = nullptr;
    if (options.colours == ClipColours::kFixed) return true;
    *palette = CreateClipPalette(colours, options, plan.keyColour);
    return *palette || Fail(failure, outputPath, "cannot have its colours chosen (out of memory)");
}

// The palette of a save, deleted however the save ends.
struct PaletteHolder {
    HPALETTE palette = nullptr;
    ~PaletteHolder() {
        if (palette) DeleteObject(palette);
    }
};

// The table chosen, and given to the conversions that wait for it, whatever the outcome: false, with
// the reason, or with outOfMemory set.
bool ChooseAndGivePalette(const platform::ClipColourCounter& colours, const AviSaveOptions& options,
                          const ClipPlan& plan, const std::string& outputPath, PaletteHolder* palette,
                          PaletteToCome* toCome, bool* outOfMemory, AviClipFailure* failure) noexcept {
    bool chosen = false;
    try {
        chosen = ChoosePalette(colours, options, plan, outputPath, &palette->palette, failure);
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
    }
    toCome->Give(chosen, palette->palette);
    return chosen;
}

// The second pass: the same pictures again, each read and converted through the palette on a frame
// worker and written in order, as many at once as the plan has in flight. A clip's own table is
// chosen, and its lookup made, on this thread and the band threads while the workers read the first
// pictures: reading needs no table.
bool ConvertAndWrite(const AviClipPictureSource& source, const AviSaveOptions& options, const ClipPlan& plan,
                     const platform::ClipColourCounter& colours, PaletteHolder* palette,
                     const std::string& outputPath, ClipOutput& writing, AviClipFailure* failure) {
    const std::string changed = "cannot be saved: its frames changed while it was being written";
    std::size_t picture = 0;
    auto write = [&](PictureSlot& slot) {
        if (picture == plan.times.size()) return Fail(failure, outputPath, changed);
        return writing.Take(slot, plan.timing.repeats[picture++], failure);
    };
    PaletteToCome toCome;
    bool chosen = false, outOfMemory = false;
    auto choose = [&]() noexcept {
        chosen = ChooseAndGivePalette(colours, options, plan, outputPath, palette, &toCome, &outOfMemory, failure);
        return chosen;
    };
    source.restart(source.context);
    // The fixed table's lookup is made by the first conversion through it: that frame goes alone, its
    // conversion's own work on every thread, before the workers share the lookup.
    if (options.colours == ClipColours::kFixed) {
        toCome.Give(true, nullptr);
        PictureSlot first;
        int pulled = PullPicture(source, first, failure);
        if (pulled < 0) return false;
        if (pulled == 0) return writing.Finish(Fail(failure, outputPath, changed), failure);
        ConvertPicture(first, options, plan, toCome);
        if (!write(first)) return writing.Finish(false, failure);
    }
    bool written = RunPass(source, PassWork{options, plan, &toCome, true}, choose, write, nullptr, failure);
    if (outOfMemory) return Fail(failure, outputPath, kSaveOutOfMemory);
    if (!chosen) return false;
    if (written && picture != plan.times.size()) written = Fail(failure, outputPath, changed);
    return writing.Finish(written, failure);
}

void Summarise(const ClipPlan& plan, const ClipOutput& output, AviClipSummary* summary) {
    summary->frames = plan.timing.frames;
    summary->width = plan.size.width;
    summary->height = plan.size.height;
    summary->rate = plan.timing.rate;
    summary->scale = plan.timing.scale;
    summary->compression = output.Compression();
    summary->colours = output.TableColours();
    summary->fileBytes = output.FileBytes();
    summary->scaledPictures = plan.scaledPictures;
    summary->firstScaledFile = plan.firstScaledFile;
    summary->firstScaledWidth = plan.firstScaledSize.width;
    summary->firstScaledHeight = plan.firstScaledSize.height;
    summary->warnings = AnimationControlWarnings(plan.size.width, plan.size.height, plan.timing.frames,
                                                 plan.timing.rate, plan.timing.scale, summary->fileBytes);
}

bool SaveInTwoPasses(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                     const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure,
                     AviClipSummary* summary) {
    ClipPlan plan;
    platform::ClipColourCounter colours;
    if (!ReadPictures(source, options, fallbackRate, outputPath, &plan, &colours, progress, failure)) return false;
    PaletteHolder palette;
    ClipOutput output(options, plan, outputPath, source.files, progress);
    const bool written = ConvertAndWrite(source, options, plan, colours, &palette, outputPath, output, failure);
    if (summary) summary->removedLeftovers = output.RemovedLeftovers();
    if (written && summary) Summarise(plan, output, summary);
    return written;
}

// Bitmap files, which the save loads itself, in list order.
struct BitmapFiles {
    const std::vector<std::string>* paths;
    std::size_t next = 0;
};

int NextBitmapFile(void* context, AviClipPicture* picture, AviClipFailure*) {
    auto* files = static_cast<BitmapFiles*>(context);
    if (files->next >= files->paths->size()) return 0;
    picture->file = (*files->paths)[files->next];
    picture->source = static_cast<int>(files->next++);
    return 1;
}

void RestartBitmapFiles(void* context) { static_cast<BitmapFiles*>(context)->next = 0; }

}  // namespace

bool WriteAviClipFrom(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                      const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure,
                      AviClipSummary* summary) {
    if (options.rate < 0 || fallbackRate <= 0) {
        return Fail(failure, outputPath, kNoRate);
    }
    try {
        if (source.files && !OutputMayBeWritten(*source.files, outputPath, options.replaceProtected, failure)) {
            return false;
        }
        return SaveInTwoPasses(source, options, fallbackRate, outputPath, progress, failure, summary);
    } catch (const std::bad_alloc&) {
        return Fail(failure, outputPath, kSaveOutOfMemory);
    }
}

bool WriteAviClip(const std::vector<std::string>& framePaths, const AviSaveOptions& options,
                  const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure,
                  AviClipSummary* summary) {
    if (framePaths.empty()) return Fail(failure, outputPath, kNoFrames);
    if (options.rate <= 0) return Fail(failure, outputPath, kNoRate);
    BitmapFiles files{&framePaths};
    AviClipPictureSource source = {NextBitmapFile, RestartBitmapFiles, &files, static_cast<int>(framePaths.size()),
                                   &framePaths};
    return WriteAviClipFrom(source, options, options.rate, outputPath, progress, failure, summary);
}
