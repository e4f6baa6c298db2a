// The RLE8 decoder of the animation control's clips: applies one compressed frame to the picture so far.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Applies an RLE8 frame to canvas (width x height indices, top row first; the code's rows run bottom-up).
// Pixels the frame skips (deltas, early line ends) keep their earlier values. Returns false, with the
// canvas partly written, when a run, a delta or a line leaves the picture, or the frame ends without
// its end-of-bitmap code.
bool DecodeRle8Frame(const std::uint8_t* data, std::size_t size, std::uint8_t* canvas, int width, int height);

}  // namespace platform
