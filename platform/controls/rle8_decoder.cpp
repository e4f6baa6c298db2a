// The RLE8 decoder: every write is checked against the row and column it lands on, never a pointer range.
#include "platform/controls/rle8_decoder.h"

#include "platform/base/byte_cursor.h"

namespace platform {

namespace {

// The escape codes that follow a zero count byte; higher values start an absolute run of that length.
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

struct RlePen {
    std::uint8_t* canvas;
    int width;
    int height;
    int x = 0;
    int y = 0;  // counted from the bottom row, as the code counts

    bool fits(int count) const { return y < height && count <= width - x; }
    std::uint8_t* at() const { return canvas + static_cast<std::size_t>(height - 1 - y) * width + x; }
};

bool EncodedRun(RlePen& pen, int count, std::uint8_t index) {
    if (!pen.fits(count)) return false;
    std::uint8_t* out = pen.at();
    for (int i = 0; i < count; ++i) out[i] = index;
    pen.x += count;
    return true;
}

bool AbsoluteRun(RlePen& pen, ByteCursor& in, int count) {
    if (!pen.fits(count) || !in.has(count)) return false;
    std::uint8_t* out = pen.at();
    for (int i = 0; i < count; ++i) out[i] = in.u8();
    pen.x += count;
    if (count & 1) in.skip(1);  // absolute runs are padded to a 16-bit boundary
    return in.ok();
}

bool Delta(RlePen& pen, ByteCursor& in) {
    int dx = in.u8();
    int dy = in.u8();
    if (!in.ok() || dx > pen.width - pen.x || dy > pen.height - pen.y) return false;
    pen.x += dx;
    pen.y += dy;
    return true;
}

}  // namespace

bool DecodeRle8Frame(const std::uint8_t* data, std::size_t size, std::uint8_t* canvas, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    ByteCursor in(data, size);
    RlePen pen{canvas, width, height};
    while (in.ok()) {
        int count = in.u8();
        int code = in.u8();
        if (!in.ok()) return false;  // the frame ran out before its end-of-bitmap code
        if (count > 0) {
            if (!EncodedRun(pen, count, static_cast<std::uint8_t>(code))) return false;
        } else if (code == kEndOfLine) {
            if (pen.y >= height) return false;
            pen.x = 0;
            ++pen.y;
        } else if (code == kEndOfBitmap) {
            return true;
        } else if (code == kDelta) {
            if (!Delta(pen, in)) return false;
        } else if (!AbsoluteRun(pen, in, code)) {
            return false;
        }
    }
    return false;
}

}  // namespace platform
