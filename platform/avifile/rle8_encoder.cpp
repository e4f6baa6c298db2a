// The RLE8 encoder: a greedy choice of runs and absolute runs per row, never worse than the literal row.
#include "platform/avifile/rle8_encoder.h"

#include <algorithm>

namespace platform::avifile {

namespace {

// An encoded run is a count of 1 to 255 and an index. A zero count is an escape: 0 ends a line,
// 1 ends the bitmap, 3 to 255 start an absolute run of that many indices, padded to an even length.
constexpr int kMaxRun = 255;
constexpr int kMaxAbsolute = 254;  // the longest absolute run that needs no padding
constexpr int kMinAbsolute = 3;    // 1 and 2 are other escapes
// Inside an absolute run, repeated indices cost a byte each; ending the absolute run for them costs its
// head again and perhaps a pad byte, which pays off from this many on.
constexpr int kRunWorthBreaking = 4;
constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::size_t kTerminatorBytes = 2;

int RunLength(const std::uint8_t* row, int x, int width) {
    int limit = std::min(width - x, kMaxRun);
    int length = 1;
    while (length < limit && row[x + length] == row[x]) ++length;
    return length;
}

bool RunStarts(const std::uint8_t* row, int x, int width) {
    if (width - x < kRunWorthBreaking) return false;
    for (int i = 1; i < kRunWorthBreaking; ++i) {
        if (row[x + i] != row[x]) return false;
    }
    return true;
}

// Writes codes into room made beforehand: a frame never needs more than Rle8MaxFrameBytes.
struct CodeWriter {
    std::uint8_t* at;

    void Pair(int first, int second) {
        at[0] = static_cast<std::uint8_t>(first);
        at[1] = static_cast<std::uint8_t>(second);
        at += 2;
    }
};

// Indices written as they stand: an absolute run when there are enough of them, else short runs.
void PutLiteral(CodeWriter& out, const std::uint8_t* indices, int count) {
    if (count < kMinAbsolute) {
        for (int i = 0; i < count;) {
            int run = RunLength(indices, i, count);
            out.Pair(run, indices[i]);
            i += run;
        }
        return;
    }
    out.Pair(kEscape, count);
    std::copy(indices, indices + count, out.at);
    out.at += count;
    if (count & 1) *out.at++ = 0;
}

std::size_t LiteralBytes(int count) {
    if (count < kMinAbsolute) return 2 * static_cast<std::size_t>(count);
    return 2 + static_cast<std::size_t>(count) + (count & 1);
}

void PutLiteralRow(CodeWriter& out, const std::uint8_t* row, int width) {
    for (int x = 0; x < width; x += kMaxAbsolute) PutLiteral(out, row + x, std::min(kMaxAbsolute, width - x));
}

// Runs where an index repeats, absolute runs between them.
void PutRow(CodeWriter& out, const std::uint8_t* row, int width) {
    int x = 0;
    while (x < width) {
        int run = RunLength(row, x, width);
        if (run >= kMinAbsolute) {
            out.Pair(run, row[x]);
            x += run;
            continue;
        }
        int start = x;
        while (x < width && x - start < kMaxAbsolute && !RunStarts(row, x, width)) ++x;
        PutLiteral(out, row + start, x - start);
    }
}

std::size_t StoredRowBytes(int width) { return (static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }

}  // namespace

std::size_t Rle8LiteralRowBytes(int width) {
    if (width <= 0) return kTerminatorBytes;
    std::size_t whole = static_cast<std::size_t>(width / kMaxAbsolute);
    return whole * LiteralBytes(kMaxAbsolute) + LiteralBytes(width % kMaxAbsolute) + kTerminatorBytes;
}

std::size_t Rle8MaxFrameBytes(int width, int height) {
    if (height <= 0) return kTerminatorBytes;
    return static_cast<std::size_t>(height) * Rle8LiteralRowBytes(width) + kTerminatorBytes;
}

std::size_t EncodeRle8Frame(const std::uint8_t* rows, int width, int height, std::size_t stride,
                            std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    // Rows before the current one take their literal size at most; the greedy choice of the current
    // row may take up to two bytes a pixel before it loses to the literal form.
    out.resize(start + Rle8MaxFrameBytes(width, height) + 2 * static_cast<std::size_t>(std::max(width, 0)) +
               kTerminatorBytes);
    CodeWriter code{out.data() + start};
    const std::size_t literalRow = Rle8LiteralRowBytes(width) - kTerminatorBytes;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(y) * stride;
        std::uint8_t* rowStart = code.at;
        PutRow(code, row, width);
        if (static_cast<std::size_t>(code.at - rowStart) > literalRow) {  // noise: plain indices are shorter
            code.at = rowStart;
            PutLiteralRow(code, row, width);
        }
        code.Pair(kEscape, y + 1 < height ? kEndOfLine : kEndOfBitmap);
    }
    if (height <= 0) code.Pair(kEscape, kEndOfBitmap);
    // FFmpeg's decoder takes a frame exactly as long as the uncompressed rows for uncompressed rows; a
    // second end of bitmap, which every decoder stops before, keeps the frame from that size.
    std::size_t bytes = static_cast<std::size_t>(code.at - (out.data() + start));
    if (height > 0 && bytes == StoredRowBytes(width) * static_cast<std::size_t>(height)) {
        code.Pair(kEscape, kEndOfBitmap);
        bytes += kTerminatorBytes;
    }
    out.resize(start + bytes);
    return bytes;
}

}  // namespace platform::avifile
