// RLE8 and RLE4: pairs of (count, value) runs and escapes for end of line, end of bitmap, moves and
// absolute blocks. Every write is checked against the row and column, never only against the buffer.
// A row holds as many pixels as its stored, 32-bit padded form: common encoders (ImageMagick among
// them) run their last run into the padding, whose pixels are dropped; anything past that is refused.
#include "platform/image/bmp_rle_decoder.h"

namespace platform::bmp {
namespace {

constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kMove = 2;

struct RlePosition {
    long long x = 0;
    long long y = 0;  // rows counted from the bottom, as the stream gives them
};

struct RleRows {
    int width;
    int height;
    long long capacity;  // pixels of a padded row
    bool fourBit;
};

// Can count more pixels go into the current row?
bool Fits(const RlePosition& at, long long count, const RleRows& rows) {
    return at.y < rows.height && at.x + count <= rows.capacity;
}

std::uint8_t* RowStart(std::uint8_t* indices, const RlePosition& at, int width, int height) {
    return indices + static_cast<std::size_t>(height - 1 - at.y) * static_cast<std::size_t>(width);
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

}  // namespace

bool DecodeRle(ByteCursor& cursor, int width, int height, bool fourBit, std::uint8_t* indices) {
    const int depth = fourBit ? 4 : 8;
    const long long strideBytes = (static_cast<long long>(width) * depth + 31) / 32 * 4;
    const RleRows rows{width, height, strideBytes * 8 / depth, fourBit};
    RlePosition at;
    // Every step reads at least two bytes, so the loop ends with the input.
    while (cursor.has(2)) {
        std::uint8_t count = cursor.u8();
        std::uint8_t value = cursor.u8();
        if (count != kEscape) {
            if (!Fits(at, count, rows)) return false;
            WriteRun(RowStart(indices, at, width, height), at.x, count, value, rows);
            at.x += count;
        } else if (value == kEndOfLine) {
            at.x = 0;
            if (++at.y > height) return false;
        } else if (value == kEndOfBitmap) {
            return true;
        } else if (value == kMove) {
            std::uint8_t right = cursor.u8();
            std::uint8_t up = cursor.u8();
            at.x += right;
            at.y += up;
            if (cursor.failed() || at.x > rows.capacity || at.y >= height) return false;
        } else {
            if (!Fits(at, value, rows)) return false;
            if (!WriteAbsolute(cursor, RowStart(indices, at, width, height), at.x, value, rows)) return false;
            at.x += value;
        }
    }
    // No end-of-bitmap code: acceptable only when every row has been given. Otherwise the data ran out,
    // which the cursor then says.
    if (!cursor.failed() && at.y < height) cursor.fail();
    return !cursor.failed();
}

}  // namespace platform::bmp
