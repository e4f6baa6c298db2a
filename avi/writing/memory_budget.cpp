// The frame memory budget: the kernel's own estimate of memory that can be had without swapping, and
// the process's address-space limit (ulimit -v) when one is set.
#include "avi/writing/memory_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "avi/writing/clip_limits.h"
#include "platform/graphics/colour_quantiser.h"
#include "platform/win32.h"

namespace {

// Left to the rest of the desktop, so that the save never takes the last of the memory.
constexpr std::uint64_t kReserveBytes = std::uint64_t{256} << 20;
// Used when the kernel does not say (no /proc): large enough for any save of 64 full-size frames.
constexpr std::uint64_t kUnknownBudget = std::uint64_t{4} << 30;

std::uint64_t testLimit = 0;

// A "Name: 123456 kB" line of a /proc file, in bytes; 0 when it cannot be read.
std::uint64_t KilobyteField(const char* file, const char* format) {
    std::FILE* info = std::fopen(file, "r");
    if (!info) return 0;
    char line[128];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info)) found = std::sscanf(line, format, &kilobytes) == 1;
    std::fclose(info);
    if (!found || kilobytes > (UINT64_MAX >> 10)) return 0;
    return std::uint64_t{kilobytes} << 10;
}

// MemAvailable exists from Linux 3.14 on.
std::uint64_t SystemBudget() {
    std::uint64_t available = KilobyteField("/proc/meminfo", "MemAvailable: %llu kB");
    if (available == 0) return kUnknownBudget;
    return available > kReserveBytes ? available - kReserveBytes : 0;
}

// Under an address-space limit, an allocation past it fails however much memory the machine has; what
// is left is the budget, held against all that the save takes at its peak (SaveMemoryNeeded).
std::uint64_t AddressSpaceBudget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    std::uint64_t used = KilobyteField("/proc/self/status", "VmSize: %llu kB");
    std::uint64_t allowed = limit.rlim_cur;
    return allowed > used ? (allowed - used) : 0;
}

}  // namespace

namespace {

// The clip's colour counts, the first frame's counting in parts on every core, the table's choice and
// its lookup, and an index of the most frames a clip holds.
constexpr std::uint64_t kFixedWork = std::uint64_t{24} << 20;

// A frame in flight is loaded (at most 4 bytes a pixel) and, in the first pass, has its colours
// counted in a tally of its own, or in the second is packed (its 8-bit rows, and as much again for
// their encoding).
std::uint64_t FrameInFlight(std::int64_t width, std::int64_t height) {
    // Widths and heights are below 2^31 and a frame below 2^32 bytes: no product wraps.
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t packedFrame = kPackedFrameRowsOffset + FrameRowBytes(width, height);
    return 4 * pixels + std::max(platform::FrameColoursBytes(pixels), 2 * packedFrame);
}

}  // namespace

std::uint64_t SaveMemoryNeeded(std::int64_t width, std::int64_t height, int framesInFlight) {
    return static_cast<std::uint64_t>(framesInFlight) * FrameInFlight(width, height) + kFixedWork;
}

std::uint64_t FramesInFlightBudget(std::uint64_t available, std::int64_t width, std::int64_t height) {
    return std::min(available, std::max(kFramesInFlightBytes, SaveMemoryNeeded(width, height, 1)));
}

int FramesInFlightWithin(std::uint64_t budget, std::int64_t width, std::int64_t height, int wanted) {
    if (budget < kFixedWork) return 0;
    const std::uint64_t fitting = (budget - kFixedWork) / FrameInFlight(width, height);
    return static_cast<int>(std::min<std::uint64_t>(fitting, static_cast<std::uint64_t>(std::max(wanted, 0))));
}

bool SharedMemory::Take(std::uint64_t bytes) {
    if (bytes > total_) return false;
    std::unique_lock<std::mutex> hold(lock_);
    released_.wait(hold, [&] { return free_ >= bytes; });
    free_ -= bytes;
    return true;
}

void SharedMemory::Give(std::uint64_t bytes) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        free_ += bytes;
    }
    released_.notify_all();
}

std::uint64_t FrameMemoryBudget() {
    if (testLimit != 0) return testLimit;
    return std::min(SystemBudget(), AddressSpaceBudget());
}

void LimitFrameMemoryForTesting(std::uint64_t bytes) { testLimit = bytes; }
