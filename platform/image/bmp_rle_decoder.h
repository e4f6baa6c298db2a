// Run-length encoded rows (RLE8 and RLE4) decoded into a plane of colour-table indices.
#pragma once

#include <cstdint>

#include "platform/base/byte_cursor.h"

namespace platform::bmp {

// Decodes the stream at the cursor into indices (width * height, top row first; the stream starts
// with the bottom row). Pixels the stream skips stay as they are (the caller fills them with 0).
// False when a run, an absolute block or a move goes past its row (beyond the row's padding) or past
// the image, or the stream
// ends before the end-of-bitmap code without having given every row; the cursor is failed in the
// last case, and when a code is cut short.
bool DecodeRle(ByteCursor& cursor, int width, int height, bool fourBit, std::uint8_t* indices);

}  // namespace platform::bmp
