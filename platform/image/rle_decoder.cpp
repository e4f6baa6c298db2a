// RLE8 and RLE4: pairs of (count, value) runs and escapes for end of line, end of bitmap, moves and
// absolute blocks. Every write is checked against the row and column it lands on, never only against
// the buffer.
#include "platform/image/rle_decoder.h"

#include "platform/image/bmp_format.h"

namespace platform {
namespace {

struct RlePosition {
    long long x = 0;
    long long y = 0;  // rows counted from the bottom, as the stream gives them
};

struct RleRows {
    int width;
    int height;
    long long capacity;  // pixels a row holds: the width, or those of its padded form
    bool fourBit;
    RleInput input;
};

RleRows RowsOf(int width, int height, bool fourBit, RleInput input) {
    long long capacity = width;
    if (input == RleInput::kBitmapFile) {
        const int depth = fourBit ? 4 : 8;
        capacity = static_cast<long long>(DibStride(static_cast<std::uint64_t>(width), depth) * 8 / depth);
    }
    return RleRows{width, height, capacity, fourBit, input};
}

// Can count more pixels go into the current row?
bool Fits(const RlePosition& at, long long count, const RleRows& rows) {
    return at.y < rows.height && at.x + count <= rows.capacity;
}

// A move may end just past a row's last pixel, as a run may; on the top edge only where the end code
// must follow.
bool MoveLandsInside(const RlePosition& at, const RleRows& rows) {
    const long long top = rows.input == RleInput::kClipFrame ? rows.height : rows.height - 1;
    return at.x <= rows.capacity && at.y <= top;
}

std::uint8_t* RowStart(std::uint8_t* indices, const RlePosition& at, const RleRows& rows) {
    return indices + static_cast<std::size_t>(rows.height - 1 - at.y) * static_cast<std::size_t>(rows.width);
}

// An encoded run: RLE8 repeats one index; RLE4 alternates the high and the low nibble.
void WriteRun(std::uint8_t* row, long long x, int count, std::uint8_t value, const RleRows& rows) {
    for (int i = 0; i < count && x + i < rows.width; ++i)
        row[x + i] = rows.fourBit ? ((i % 2 == 0) ? value >> 4 : value & 0x0F) : value;
}

// An absolute block: count indices, one byte each (RLE8) or two per byte (RLE4), padded to a word.
bool WriteAbsolute(ByteCursor& cursor, std::uint8_t* row, long long x, int count, const RleRows& rows) {
    std::uint64_t bytes = rows.fourBit ? (count + 1) / 2 : count;
    const std::uint8_t* data = cursor.take(bytes + (bytes & 1));
    if (!data) return false;
    for (int i = 0; i < count && x + i < rows.width; ++i)
        row[x + i] = rows.fourBit ? ((i % 2 == 0) ? data[i / 2] >> 4 : data[i / 2] & 0x0F) : data[i];
    return true;
}

// Where the stream ran out before its end-of-bitmap code: a bitmap file that has given every row is
// whole; anything else ran out, which the cursor then says.
bool EndedWithoutEndCode(ByteCursor& cursor, const RlePosition& at, const RleRows& rows) {
    const bool whole = rows.input == RleInput::kBitmapFile && at.y >= rows.height;
    if (!whole) cursor.fail();
    return !cursor.failed();
}

}  // namespace

bool DecodeRle(ByteCursor& cursor, DWORD compression, int width, int height, RleInput input, std::uint8_t* indices) {
    if (width <= 0 || height <= 0) return false;
    const RleRows rows = RowsOf(width, height, compression == BI_RLE4, input);
    RlePosition at;
    // Every step reads at least two bytes, so the loop ends with the input.
    while (cursor.has(2)) {
        std::uint8_t count = cursor.u8();
        std::uint8_t value = cursor.u8();
        if (count != kRleEscape) {
            if (!Fits(at, count, rows)) return false;
            WriteRun(RowStart(indices, at, rows), at.x, count, value, rows);
            at.x += count;
        } else if (value == kRleEndOfLine) {
            at.x = 0;
            if (++at.y > height) return false;
        } else if (value == kRleEndOfBitmap) {
            return true;
        } else if (value == kRleMove) {
            std::uint8_t right = cursor.u8();
            std::uint8_t up = cursor.u8();
            at.x += right;
            at.y += up;
            if (cursor.failed() || !MoveLandsInside(at, rows)) return false;
        } else {
            if (!Fits(at, value, rows)) return false;
            if (!WriteAbsolute(cursor, RowStart(indices, at, rows), at.x, value, rows)) return false;
            at.x += value;
        }
    }
    return EndedWithoutEndCode(cursor, at, rows);
}

}  // namespace platform
