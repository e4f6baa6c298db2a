// The frame memory budget: the kernel's own estimate of memory that can be had without swapping, and
// the process's address-space limit (ulimit -v) when one is set.
#include "avi/memory_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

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

std::uint64_t SaveMemoryNeeded(std::int64_t width, std::int64_t height, std::uint64_t count) {
    // Widths and heights are below 2^31 and a frame below 2^32 bytes: no product wraps.
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t packedFrame = 1064 + ((static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3}) *
                                                 static_cast<std::uint64_t>(height);
    // One frame is loaded at a time, as its file's rows: at most 4 bytes a pixel. (A frame of another
    // size, scaled, also takes words of its own size, which only its loading can tell; it is refused
    // then if they cannot be had.) The table's choice needs its histogram and lookups.
    const std::uint64_t loadedFrame = 4 * pixels;
    constexpr std::uint64_t kTableWork = std::uint64_t{16} << 20;
    return count * packedFrame + loadedFrame + kTableWork;
}

std::uint64_t FrameMemoryBudget() {
    if (testLimit != 0) return testLimit;
    return std::min(SystemBudget(), AddressSpaceBudget());
}

void LimitFrameMemoryForTesting(std::uint64_t bytes) { testLimit = bytes; }
