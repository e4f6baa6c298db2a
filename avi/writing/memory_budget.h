// How much memory a save may take for its frames: what the system can still give without swapping
// the desktop to a halt, so that a save too big for the machine is refused before it is loaded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Bytes that the frames of one save may take: the system's available memory less a reserve for the
// rest of the desktop, within the process's address-space limit; or the limit a test has set.
std::uint64_t FrameMemoryBudget();

// What a save of frames of width x height holds at its peak with this many frames in flight at once:
// each of them loaded (at most 4 bytes a pixel) and either counted (its colours' tally) or packed (its
// 8-bit rows, and as much again for their encoding), and the fixed working memory of the colour
// table's choice, its lookup and the index. The number of frames in the clip does not count.
std::uint64_t SaveMemoryNeeded(std::int64_t width, std::int64_t height, int framesInFlight);

// What the frames in flight of width x height may hold of what is available: kFramesInFlightBytes, or one
// frame's need when that is larger, and never more than is available. More frames in flight than fit in
// it would buy little speed for their memory: each worker beyond the cores' share only waits.
inline constexpr std::uint64_t kFramesInFlightBytes = std::uint64_t{256} << 20;
std::uint64_t FramesInFlightBudget(std::uint64_t available, std::int64_t width, std::int64_t height);

// How many frames of width x height fit in flight within the budget, at most wanted; 0 when not one does.
int FramesInFlightWithin(std::uint64_t budget, std::int64_t width, std::int64_t height, int wanted);

// Memory that the frames at work share for scaling: a frame takes what its scaling needs, waiting while
// others hold it, and gives it back when done.
class SharedMemory {
public:
    explicit SharedMemory(std::uint64_t bytes) : total_(bytes), free_(bytes) {}
    // False at once when bytes is more than the whole; otherwise waits until that much is free.
    bool Take(std::uint64_t bytes);
    void Give(std::uint64_t bytes);
    std::uint64_t Total() const { return total_; }

private:
    std::mutex lock_;
    std::condition_variable released_;
    const std::uint64_t total_;
    std::uint64_t free_;
};

// Tests lower the budget with this; 0 gives the system's figure again.
void LimitFrameMemoryForTesting(std::uint64_t bytes);
