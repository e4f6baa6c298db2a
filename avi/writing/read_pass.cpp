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

// What a frame worker does with a picture of the first pass. The clip's colours take each picture's
// once they are counted, one worker at a time: the totals are sums and a set of colours, the same in
// any order, and the save's own thread, which hands out the pictures, is left free to do so.
struct PictureReading {
    const AviSaveOptions& options;
    const ClipPlan& plan;
    platform::ClipColourCounter& colours;
    std::mutex adding;
    // Tallies of frames counted, kept for the next frames: as many as were ever counted at once, not one
    // a picture in flight, each of its pages faulted in once for the whole pass.
    std::vector<std::unique_ptr<platform::FrameColours>> spareTallies;
    // The colours of opaque pixels, for the key of a clip that shows transparency.
    std::unique_ptr<platform::OpaqueColours> opaque;
    std::atomic<std::uint64_t> picturesWithAlpha{0};
};

// The picture's opacity drawn as the clip draws it, before its colours are counted.
void ReadAlpha(PictureSlot& slot, PictureReading& reading) {
    HBITMAP bitmap = slot.frame.bitmap;
    if (platform::BitmapHasAlpha(bitmap)) reading.picturesWithAlpha.fetch_add(1, std::memory_order_relaxed);
    if (!ReadPictureAlpha(bitmap, reading.plan, reading.opaque.get())) slot.reason = kColoursNotCounted;
}

// A tally for one frame's count, a spare one when there is.
std::unique_ptr<platform::FrameColours> TakeTally(PictureReading& reading) {
    {
        std::lock_guard<std::mutex> hold(reading.adding);
        if (!reading.spareTallies.empty()) {
            std::unique_ptr<platform::FrameColours> tally = std::move(reading.spareTallies.back());
            reading.spareTallies.pop_back();
            return tally;
        }
    }
    return std::make_unique<platform::FrameColours>();
}

// The picture at the clip's size, with its colours counted and added to the clip's when the clip
// chooses its own table.
void CountColours(PictureSlot& slot, PictureReading& reading) {
    if (reading.options.colours != ClipColours::kClip) return;
    std::unique_ptr<platform::FrameColours> tally = TakeTally(reading);
    if (!platform::CountFrameColours(slot.frame.bitmap, tally.get())) {
        slot.reason = kColoursNotCounted;
        return;
    }
    std::lock_guard<std::mutex> hold(reading.adding);
    if (!reading.colours.Add(*tally)) slot.reason = kColoursNotCounted;
    reading.spareTallies.push_back(std::move(tally));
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

// A picture of the first pass, loaded at the clip's size and its colours counted: its time kept.
bool TakeReadPicture(PictureSlot& slot, const AviSaveOptions& options, ClipPlan* plan, AviClipFailure* failure) {
    if (!slot.reason.empty()) return Fail(failure, slot.frame.path, slot.reason);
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
    if (!PlanFromFirstPicture(first, options, outputPath, plan, failure)) return false;

    // The first picture, loaded for the plan, is counted on a frame worker like the others.
    PictureReading reading{options, *plan, *colours, {}, {}, {}, {}};
    if (plan->keysTransparency) reading.opaque = std::make_unique<platform::OpaqueColours>();
    PicturePass pass(source, *plan, {ReadPicture, &reading}, &first);
    const std::uint64_t expected = source.expected > 0 ? static_cast<std::uint64_t>(source.expected) : 0;
    plan->times.reserve(expected);  // grown to the pictures expected at once, not doubled past them
    auto take = [&](PictureSlot& picture) {
        if (!TakeReadPicture(picture, options, plan, failure)) return false;
        const std::uint64_t read = plan->times.size();
        const std::uint64_t atLeast = std::max(read, expected);
        // Every picture expected is a frame at least: too many are refused before the rest is read.
        if (!FramesFitAviFile(atLeast, plan->size.width, plan->size.height, outputPath, failure)) return false;
        return GoOn(progress, AviSaveStage::kReading, read, atLeast) || Cancelled(failure, outputPath);
    };
    if (!pass.TakeEach(take, failure)) return false;
    plan->picturesWithAlpha = reading.picturesWithAlpha.load();
    if (reading.opaque) ChooseKeyColour(*reading.opaque, plan);
    plan->timing = TimePictures(plan->times, options.rate, fallbackRate);
    return FramesFitAviFile(plan->timing.frames, plan->size.width, plan->size.height, outputPath, failure);
}
