// The frame memory budget, read from the kernel's own estimate of memory that can be had without swapping.
#include "avi/memory_budget.h"

#include <cstdio>

namespace {

// Left to the rest of the desktop, so that the save never takes the last of the memory.
constexpr std::uint64_t kReserveBytes = std::uint64_t{256} << 20;
// Used when the kernel does not say (no /proc): large enough for any save of 64 full-size frames.
constexpr std::uint64_t kUnknownBudget = std::uint64_t{4} << 30;

std::uint64_t testLimit = 0;

// "MemAvailable:  123456 kB" from /proc/meminfo (Linux 3.14 and later); 0 when it cannot be read.
std::uint64_t AvailableMemory() {
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info) return 0;
    char line[128];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info)) {
        found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
    }
    std::fclose(info);
    if (!found || kilobytes > (UINT64_MAX >> 10)) return 0;
    return std::uint64_t{kilobytes} << 10;
}

}  // namespace

std::uint64_t FrameMemoryBudget() {
    if (testLimit != 0) return testLimit;
    std::uint64_t available = AvailableMemory();
    if (available == 0) return kUnknownBudget;
    return available > kReserveBytes ? available - kReserveBytes : 0;
}

void LimitFrameMemoryForTesting(std::uint64_t bytes) { testLimit = bytes; }
