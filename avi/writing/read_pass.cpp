// The first pass: the plan from the first picture, then every picture counted on the frame workers.
#include "avi/writing/read_pass.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "avi/writing/clip_alpha.h"
#include "avi/writing/clip_limits.h"
#include "avi/writing/picture_pass.h"
#include "avi/writing/save_reports.h"

namespace {

constexpr const char* kColoursNotCounted = "cannot have its colours counted (out of memory)";

// The workers' colour tallies: one taken for each picture counted and given back after it, so that
// there are never more than the workers counting at once, each touching its memory once for the pass.
class ColourTallies {
public:
    // A free tally, made when none is; null when there is no memory.
    platform::ColourTally* Take() noexcept {
        std::lock_guard<std::mutex> hold(lock_);
        if (free_.empty()) {
            try {
                all_.push_back(std::make_unique<platform::ColourTally>());
                free_.reserve(all_.size());
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            return all_.back().get();
        }
        platform::ColourTally* tally = free_.back();
        free_.pop_back();
        return tally;
    }
    // A tally without room for another frame of the clip's pixels gives its sums to the pass's total
    // first, so that no worker's tally widens its own. False when there is no memory for the total.
    bool GiveBack(platform::ColourTally* tally, std::uint64_t framePixels) noexcept {
        std::lock_guard<std::mutex> hold(lock_);
        free_.push_back(tally);  // within the capacity reserved when it was made
        if (tally->HasRoomFor(framePixels)) return true;
        try {
            tally->MoveSumsTo(total_);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Every tally's sums into the clip's, once the workers are done: whole numbers, the same in any order.
    bool AddTo(platform::ClipColourCounter* colours) {
        for (const auto& tally : all_)
            if (!colours->AddSums(*tally)) return false;
        return colours->AddSums(total_);
    }

private:
    std::mutex lock_;
    platform::ColourTally total_;  // the sums of tallies that ran out of room
    std::vector<std::unique_ptr<platform::ColourTally>> all_;
    std::vector<platform::ColourTally*> free_;
};

// What a frame worker does with a picture of the first pass. Each picture's histogram is added to the
// tally of the worker that counts it, the workers' tallies to the clip's at the end of the pass; what
// depends on the frames' order (the exact colours, or a grid of pixels) is kept in the picture's slot
// and added to the clip's on the save's own thread as the pictures are taken in order. No worker waits
// for another's adding, and the clip's colours are the same on any number of workers.
struct PictureReading {
    const AviSaveOptions& options;
    const ClipPlan& plan;
    // The colours of opaque pixels, for the key of a clip that shows transparency.
    std::unique_ptr<platform::OpaqueColours> opaque;
    std::atomic<std::uint64_t> picturesWithAlpha{0};
    ColourTallies tallies;
};

// The picture's opacity drawn as the clip draws it, before its colours are counted.
void ReadAlpha(PictureSlot& slot, PictureReading& reading) {
    HBITMAP bitmap = slot.frame.bitmap;
    if (platform::BitmapHasAlpha(bitmap)) reading.picturesWithAlpha.fetch_add(1, std::memory_order_relaxed);
    if (!ReadPictureAlpha(bitmap, reading.plan, reading.opaque.get())) slot.reason = kColoursNotCounted;
}

// The picture at the clip's size, with its colours counted when the clip chooses its own table.
void CountColours(PictureSlot& slot, PictureReading& reading) {
    if (reading.options.colours != ClipColours::kClip) return;
    if (!slot.colours) slot.colours = std::make_unique<platform::FrameColours>();
    platform::ColourTally* tally = reading.tallies.Take();
    if (!tally || !platform::CountFrameColours(slot.frame.bitmap, slot.colours.get(), tally)) slot.reason = kColoursNotCounted;
    const std::uint64_t framePixels = std::uint64_t(reading.plan.size.width) * std::uint64_t(reading.plan.size.height);
    if (tally && !reading.tallies.GiveBack(tally, framePixels)) slot.reason = kColoursNotCounted;
}

// The picture is let go as soon as it is counted: the first pass keeps only what it learnt of it.
void ReadPicture(PictureSlot& slot, void* context) noexcept {
    auto& reading = *static_cast<PictureReading*>(context);
    const ClipPlan& plan = reading.plan;
    if (!slot.frame.bitmap) LoadToClipSize(slot, reading.options, plan.size, plan.memoryForScaling.get());
    try {
        if (slot.reason.empty()) ReadAlpha(slot, reading);
        if (slot.reason.empty()) CountColours(slot, reading);
    } catch (const std::bad_alloc&) {
        slot.reason = kColoursNotCounted;
    }
    ReleaseClipFrame(slot.frame);
}

// A picture of the first pass, loaded at the clip's size and its colours counted: its colours added to
// the clip's, its time kept.
bool TakeReadPicture(PictureSlot& slot, const AviSaveOptions& options, ClipPlan* plan,
                     platform::ClipColourCounter* colours, AviClipFailure* failure) {
    if (!slot.reason.empty()) return Fail(failure, slot.frame.path, slot.reason);
    if (options.colours == ClipColours::kClip && !colours->Add(*slot.colours)) {
        return Fail(failure, slot.frame.path, kColoursNotCounted);
    }
    plan->times.push_back({slot.picture.seconds, slot.picture.source, slot.picture.fileIdentity});
    const bool scaled = slot.loadedSize.width != plan->size.width || slot.loadedSize.height != plan->size.height;
    if (scaled && options.width == 0 && options.height == 0 && plan->scaledPictures++ == 0) {
        plan->firstScaledFile = slot.frame.path;
        plan->firstScaledSize = slot.loadedSize;
    }
    return true;
}

}  // namespace

bool ReadPictures(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                  const std::string& outputPath, ClipPlan* plan, platform::ClipColourCounter* colours,
                  const AviClipProgress* progress, AviClipFailure* failure) {
    source.restart(source.context);
    PictureSlot first;
    int pulled = PullPicture(source, first, failure);
    if (pulled < 0) return false;
    if (pulled == 0) return Fail(failure, outputPath, kNoFrames);
    if (!PlanFromFirstPicture(first, options, source.expected, outputPath, plan, failure)) return false;

    // The first picture, loaded for the plan, is counted on a frame worker like the others.
    PictureReading reading{options, *plan, {}, {}, {}};
    if (plan->keysTransparency) reading.opaque = std::make_unique<platform::OpaqueColours>();
    PicturePass pass(source, *plan, {ReadPicture, &reading}, &first);
    // The clip's counter clears its tables, some megabytes, while the workers count the first pictures
    // (one that cannot is unusable, and the first picture taken says so).
    if (options.colours == ClipColours::kClip && pass.OnWorkers()) {
        if (!pass.HandOut(failure)) return false;
        const platform::FrameColours none;
        static_cast<void>(colours->Add(none));
    }
    const std::uint64_t expected = source.expected > 0 ? static_cast<std::uint64_t>(source.expected) : 0;
    plan->times.reserve(expected);  // grown to the pictures expected at once, not doubled past them
    auto take = [&](PictureSlot& picture) {
        if (!TakeReadPicture(picture, options, plan, colours, failure)) return false;
        const std::uint64_t read = plan->times.size();
        const std::uint64_t atLeast = std::max(read, expected);
        // Every picture expected is a frame at least: too many are refused before the rest is read.
        if (!FramesFitAviFile(atLeast, plan->size.width, plan->size.height, outputPath, failure)) return false;
        return GoOn(progress, AviSaveStage::kReading, read, atLeast) || Cancelled(failure, outputPath);
    };
    if (!pass.TakeEach(take, failure)) return false;
    if (options.colours == ClipColours::kClip && !reading.tallies.AddTo(colours)) {
        return Fail(failure, outputPath, kColoursNotCounted);
    }
    plan->picturesWithAlpha = reading.picturesWithAlpha.load();
    if (reading.opaque) ChooseKeyColour(*reading.opaque, plan);
    plan->timing = TimePictures(plan->times, options.rate, fallbackRate);
    return FramesFitAviFile(plan->timing.frames, plan->size.width, plan->size.height, outputPath, failure);
}
