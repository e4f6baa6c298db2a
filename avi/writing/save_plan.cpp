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

// A frame worker's first frame faults in its colour tally and frame blocks, some megabytes, which the
// frames it then works on pay for: measured on 64 frames of 640 x 480 on 15 cores, 4 to 8 workers
// saved in 0.040 s and 15 in 0.044 s (8 on 8 cores in 0.036 s, 4 on 4 in 0.041 s). Past the first
// four, a worker is started for about eight such frames; fewer than four were not measured to gain.
constexpr std::int64_t kPixelsForAWorker = std::int64_t{8} * 640 * 480;
constexpr int kWorkersAlways = 4;
// Each worker holds a frame of 32 bits in flight, and large frames' workers cost more in memory traffic
// than they gain: measured on 32 frames of 1920 x 1080 on 15 cores, 15 workers saved in 0.169 s, 5 in
// 0.133 s and 4 in 0.122 s (four cores alone 0.135 s). Past the first four, a worker is started for
// about 32 MB of such frames.
constexpr std::int64_t kFrameBytesForWorkers = std::int64_t{32} << 20;

// Workers for the pictures expected at the clip's size, up to the cores and to what frames of that
// size are worth; as many as that when the number of pictures is not known.
int WorkersFor(FrameSize size, int expected) {
    const std::int64_t framePixels = std::max<std::int64_t>(std::int64_t{size.width} * size.height, 1);
    const std::int64_t bySize = std::max<std::int64_t>(kFrameBytesForWorkers / (framePixels * 4), kWorkersAlways);
    const std::int64_t most = std::min<std::int64_t>(bySize, platform::BandThreads());
    if (expected <= 0) return static_cast<int>(most);
    const std::int64_t worth = std::max<std::int64_t>(framePixels * expected / kPixelsForAWorker, kWorkersAlways);
    return static_cast<int>(std::min(worth, most));
}

}  // namespace

KeptFrameBlocks::~KeptFrameBlocks() { platform::KeepFreedFrameBlocks(0); }

void KeptFrameBlocks::Keep(std::uint64_t bytes) { platform::KeepFreedFrameBlocks(bytes); }

bool PlanFromFirstPicture(PictureSlot& first, const AviSaveOptions& options, int expected,
                          const std::string& outputPath, ClipPlan* plan, AviClipFailure* failure) {
    // Taken before the first picture is loaded, which the budget then counts among the frames in flight.
    const std::uint64_t budget = FrameMemoryBudget();
    if (!LoadPicture(first, options)) return Fail(failure, first.frame.path, first.reason);
    plan->size = ClipSize(first.loadedSize, options);
    const LONG width = plan->size.width, height = plan->size.height;
    if (!FrameFitsClip(first.frame.path, width, height, failure)) return false;
    const std::uint64_t inFlightBudget = FramesInFlightBudget(budget, width, height);
    const int workers = WorkersFor(plan->size, expected);
    plan->inFlight = FramesInFlightWithin(inFlightBudget, width, height, workers + 2);
    plan->workers = std::clamp(plan->inFlight - 2, 1, workers);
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
