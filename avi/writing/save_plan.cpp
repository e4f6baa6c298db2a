// The plan of a save from its first picture: the clip's size, its key colour, the pictures in flight.
#include "avi/writing/save_plan.h"

#include <algorithm>
#include <cmath>

#include "avi/writing/clip_alpha.h"
#include "avi/writing/clip_limits.h"
#include "avi/writing/save_reports.h"
#include "platform/base/row_bands.h"
#include "platform/memory/frame_blocks.h"

namespace {

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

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

}  // namespace

KeptFrameBlocks::~KeptFrameBlocks() { platform::KeepFreedFrameBlocks(0); }

void KeptFrameBlocks::Keep(std::uint64_t bytes) { platform::KeepFreedFrameBlocks(bytes); }

bool PlanFromFirstPicture(PictureSlot& first, const AviSaveOptions& options, const std::string& outputPath,
                          ClipPlan* plan, AviClipFailure* failure) {
    // Taken before the first picture is loaded, which the budget then counts among the frames in flight.
    const std::uint64_t budget = FrameMemoryBudget();
    if (!LoadPicture(first, options)) return Fail(failure, first.frame.path, first.reason);
    plan->size = ClipSize(first.loadedSize, options);
    const LONG width = plan->size.width, height = plan->size.height;
    if (!FrameFitsClip(first.frame.path, width, height, failure)) return false;
    const std::uint64_t inFlightBudget = FramesInFlightBudget(budget, width, height);
    plan->inFlight = FramesInFlightWithin(inFlightBudget, width, height, platform::BandThreads() + 2);
    plan->workers = std::clamp(plan->inFlight - 2, 1, platform::BandThreads());
    if (plan->inFlight == 0) {
        return Fail(failure, outputPath,
                    "needs " + Megabytes(SaveMemoryNeeded(width, height, 1)) + " of memory for frames of " +
                        std::to_string(width) + " x " + std::to_string(height) + ", more than the " +
                        Megabytes(budget) + " available");
    }
    plan->keptFrameBlocks.Keep(SaveMemoryNeeded(width, height, plan->inFlight) - SaveMemoryNeeded(width, height, 0));
    // Scaling a larger picture down is bound by what is available, not by the frames in flight's share.
    plan->memoryForScaling = std::make_unique<SharedMemory>(budget - SaveMemoryNeeded(width, height, plan->inFlight - 1));
    if (!FitClipFrame(first.frame, plan->size, plan->memoryForScaling.get(), &first.reason)) {
        return Fail(failure, first.frame.path, first.reason);
    }
    PlanClipAlpha(first.frame.bitmap, options, plan);
    return true;
}
