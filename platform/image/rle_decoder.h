// The run-length decoder (RLE8 and RLE4) of bitmap files and of the animation control's clip frames.
#pragma once

#include <cstdint>

#include "platform/base/byte_cursor.h"
#include "platform/graphics/gdi.h"

namespace platform {

// What run-length data is read as: the one point in which bitmap files and clip frames differ.
enum class RleInput {
    // A clip's frame: a row holds the picture's width and no more, and the frame ends with its
    // end-of-bitmap code (so a move may leave the pen on the picture's top edge, where only that code
    // can follow).
    kClipFrame,
    // A bitmap file's rows, as common encoders (ImageMagick among them) write them: a row holds as many
    // pixels as its stored, 32-bit padded form, and runs into the padding have their pixels dropped.
    // The stream may stop without its end-of-bitmap code once every row has been given, so a move
    // must land inside the picture: on its top edge it would stand for rows never given.
    kBitmapFile,
};

// Decodes the stream at the cursor into indices (width * height, top row first; the stream starts with
// the bottom row), by its compression: BI_RLE8 or BI_RLE4. Pixels the stream skips (moves, early line
// ends) keep their earlier values: the previous frame of a clip, or whatever the caller filled in.
// False, with indices partly written, when a run, an absolute block, a move or a line end leaves the
// rows or the picture, or the stream ends before it should (see RleInput). A stream cut short inside
// a code, or one that stops early, leaves the cursor failed; a run or move out of the picture does not.
bool DecodeRle(ByteCursor& cursor, DWORD compression, int width, int height, RleInput input, std::uint8_t* indices);

}  // namespace platform
