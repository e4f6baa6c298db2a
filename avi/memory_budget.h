// How much memory a save may take for its frames: what the system can still give without swapping
// the desktop to a halt, so that a save too big for the machine is refused before it is loaded.
#pragma once

#include <cstdint>

// Bytes that the frames of one save may take: the system's available memory less a reserve for the
// rest of the desktop, within the process's address-space limit; or the limit a test has set.
std::uint64_t FrameMemoryBudget();

// What a save of count frames of width x height holds at its peak: every packed 8-bit frame, one
// loaded frame with a scaled copy of it, and the fixed working memory of the colour table's choice.
std::uint64_t SaveMemoryNeeded(std::int64_t width, std::int64_t height, std::uint64_t count);

// Tests lower the budget with this; 0 gives the system's figure again.
void LimitFrameMemoryForTesting(std::uint64_t bytes);
