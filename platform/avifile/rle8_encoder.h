// The RLE8 encoder of the AVI file library: an 8-bit picture to a self-contained BI_RLE8 frame, or to
// a delta frame that holds only what changed since the picture before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::avifile {

// The most bytes a row of this width can take, its end-of-line or end-of-bitmap code included: the
// row written as absolute runs alone. No row of an encoded frame takes more.
std::size_t Rle8LiteralRowBytes(int width);
// The most bytes a frame of this size can take: every row at its literal size, and a second end of
// bitmap (below).
std::size_t Rle8MaxFrameBytes(int width, int height);

// Appends the encoding of a picture of width x height indices to out. rows points at the row that is
// stored first, the bottom one, and stride bytes lead from each stored row to the next, as in a
// bottom-up device-independent bitmap. Every pixel is written (no deltas, nothing left from an
// earlier frame): runs of one index, absolute runs, an end of line after every row but the last and
// an end of bitmap after it; a second end of bitmap follows when the frame would otherwise be exactly
// as long as its uncompressed rows. Returns the number of bytes appended.
std::size_t EncodeRle8Frame(const std::uint8_t* rows, int width, int height, std::size_t stride,
                            std::vector<std::uint8_t>& out);

// Appends the encoding of a picture as what changed since previous, a picture of the same size and
// stride: decoded over previous, it gives the picture. Unchanged pixels are passed over with moves
// (the delta escape, and end of line where that is shorter), short unchanged gaps inside a changed
// stretch are written with it, and every changed stretch is written with runs and absolute runs, never
// longer than its indices written out plainly. A move never lands beyond a row's last pixel or above
// the top row, where FFmpeg's decoder refuses it. The frame ends with an end of bitmap after the last
// change (a picture that did not change at all is that code alone), and with a second one when it
// would otherwise be exactly as long as the uncompressed rows. Returns the number of bytes appended;
// whether the delta is worth its place instead of a key frame is the caller's choice.
std::size_t EncodeRle8DeltaFrame(const std::uint8_t* rows, const std::uint8_t* previous, int width, int height,
                                 std::size_t stride, std::vector<std::uint8_t>& out);

}  // namespace platform::avifile
