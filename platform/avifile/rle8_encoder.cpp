// The RLE8 encoder: a greedy choice of runs and absolute runs per row or changed stretch, never worse
// than the literal indices, and for delta frames the shortest moves over what did not change.
#include "platform/avifile/rle8_encoder.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/gdi.h"
#include "platform/image/bmp_format.h"

namespace platform::avifile {

namespace {

// The codes are those of bitmap files (platform/image/bmp_format.h): runs of 1 to 255 pixels, and
// escapes that end a line, end the bitmap, move the pen or start an absolute run of 3 to 255 indices.
constexpr int kMaxRun = 255;
constexpr int kMaxAbsolute = 254;  // the longest absolute run that needs no padding
constexpr int kMinAbsolute = kRleFirstAbsolute;  // 1 and 2 are other escapes
// Inside an absolute run, repeated indices cost a byte each; ending the absolute run for them costs its
// head again and perhaps a pad byte, which pays off from this many on.
constexpr int kRunWorthBreaking = 4;
constexpr int kMaxMove = 255;  // pixels right, or rows up, in one move
constexpr std::size_t kMoveBytes = 4;
constexpr std::size_t kTerminatorBytes = 2;
// Leaving a changed stretch costs a move and the head of new codes (and perhaps a pad byte): an
// unchanged gap of fewer pixels than this, or of no more runs than that, is cheaper written with it.
constexpr int kGapWorthMoving = 6;
constexpr int kGapRunsWorthWriting = 2;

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

std::size_t LiteralBytes(int count) {
    if (count < kMinAbsolute) return 2 * static_cast<std::size_t>(count);
    return 2 + static_cast<std::size_t>(count) + (count & 1);
}

// The bytes of indices written as runs alone, runs of one and two included.
std::size_t RunsBytes(const std::uint8_t* indices, int count) {
    std::size_t bytes = 0;
    for (int i = 0; i < count; i += RunLength(indices, i, count)) bytes += 2;
    return bytes;
}

void PutRunsAlone(CodeWriter& out, const std::uint8_t* indices, int count) {
    for (int i = 0; i < count;) {
        int run = RunLength(indices, i, count);
        out.Pair(run, indices[i]);
        i += run;
    }
}

// Indices written as they stand: an absolute run when there are enough of them and it is shorter than
// their runs (0 15 15 0 takes 6 bytes as either; 0 15 15 as runs 4 against 6), else runs.
void PutLiteral(CodeWriter& out, const std::uint8_t* indices, int count) {
    if (count < kMinAbsolute || RunsBytes(indices, count) < LiteralBytes(count)) {
        PutRunsAlone(out, indices, count);
        return;
    }
    out.Pair(kRleEscape, count);
    std::copy(indices, indices + count, out.at);
    out.at += count;
    if (count & 1) *out.at++ = 0;
}

void PutLiteralRow(CodeWriter& out, const std::uint8_t* row, int width) {
    for (int x = 0; x < width; x += kMaxAbsolute) PutLiteral(out, row + x, std::min(kMaxAbsolute, width - x));
}

// Runs where an index repeats, absolute runs between them.
void PutRuns(CodeWriter& out, const std::uint8_t* row, int width) {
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

// A row, or a changed stretch of one: runs, unless noise makes the plain indices shorter.
void PutStretch(CodeWriter& out, const std::uint8_t* indices, int count) {
    std::uint8_t* start = out.at;
    PutRuns(out, indices, count);
    if (static_cast<std::size_t>(out.at - start) > Rle8LiteralRowBytes(count) - kTerminatorBytes) {
        out.at = start;
        PutLiteralRow(out, indices, count);
    }
}

// The most bytes that runs take for count indices before they lose to the literal form.
std::size_t MaxStretchBytes(int count) { return 2 * static_cast<std::size_t>(count); }

std::size_t StoredRowBytes(int width) {
    return static_cast<std::size_t>(DibStride(static_cast<std::uint64_t>(width), kFrameBitsPerPixel));
}

// FFmpeg's decoder takes a frame exactly as long as the uncompressed rows for uncompressed rows; a
// second end of bitmap, which every decoder stops before, keeps the frame from that size. out has
// room for both codes.
void PutEndOfBitmap(CodeWriter& out, const std::uint8_t* frameStart, int width, int height) {
    out.Pair(kRleEscape, kRleEndOfBitmap);
    const auto bytes = static_cast<std::size_t>(out.at - frameStart);
    if (width > 0 && height > 0 && bytes == StoredRowBytes(width) * static_cast<std::size_t>(height)) {
        out.Pair(kRleEscape, kRleEndOfBitmap);
    }
}

// Where the next code of a delta frame takes effect; rows count from the bottom, as the codes do.
struct Pen {
    int x = 0;
    int y = 0;
};

int MovesFor(int distance) { return (distance + kMaxMove - 1) / kMaxMove; }

// Moves of at most 255 pixels right and 255 rows up each: every one lands between the start and the
// goal, so never beyond a row's last pixel or above the top row.
void PutMoves(CodeWriter& out, int right, int up) {
    while (right > 0 || up > 0) {
        const int x = std::min(right, kMaxMove), y = std::min(up, kMaxMove);
        out.Pair(kRleEscape, kRleMove);
        out.Pair(x, y);
        right -= x;
        up -= y;
    }
}

// The most bytes that PutMoveTo writes in a picture of this size.
std::size_t MaxMoveBytes(int width, int height) {
    return kTerminatorBytes + kMoveBytes * static_cast<std::size_t>(MovesFor(width) + MovesFor(height));
}

// The shortest codes that take the pen to pixel (x, y), which comes after it in stored order without
// touching a pixel: moves straight there when it lies to the right, else an end of line and moves
// from the next row's start, or an end of line for every row when the rows are few.
void PutMoveTo(CodeWriter& out, Pen& pen, int x, int y) {
    if (y == pen.y) {
        PutMoves(out, x - pen.x, 0);
    } else {
        const int rows = y - pen.y;
        const std::size_t straight = x >= pen.x ? kMoveBytes * std::max(MovesFor(x - pen.x), MovesFor(rows))
                                                : SIZE_MAX;
        const std::size_t lineEnd = kTerminatorBytes + kMoveBytes * std::max(MovesFor(x), MovesFor(rows - 1));
        const std::size_t lineEnds = kTerminatorBytes * rows + kMoveBytes * MovesFor(x);
        if (straight <= lineEnd && straight <= lineEnds) {
            PutMoves(out, x - pen.x, rows);
        } else if (lineEnd <= lineEnds) {
            out.Pair(kRleEscape, kRleEndOfLine);
            PutMoves(out, x, rows - 1);
        } else {
            for (int i = 0; i < rows; ++i) out.Pair(kRleEscape, kRleEndOfLine);
            PutMoves(out, x, 0);
        }
    }
    pen = {x, y};
}

// The next changed stretch of a row at or after x: [*first, *end), *first being width when nothing
// after x changed. An unchanged gap is written with the stretch when that is likely shorter than a
// move over it and the head of the codes after it: when the gap is short, or of few runs.
void NextChangedStretch(const std::uint8_t* row, const std::uint8_t* before, int width, int x, int* first,
                        int* end) {
    while (x < width && row[x] == before[x]) ++x;
    *first = x;
    *end = x;
    int gapRuns = 0, runLength = 0;
    for (int probe = x; probe < width; ++probe) {
        if (row[probe] != before[probe]) {
            *end = probe + 1;
            gapRuns = 0;
            continue;
        }
        if (probe == *end || row[probe] != row[probe - 1] || runLength == kMaxRun) {
            ++gapRuns;
            runLength = 0;
        }
        ++runLength;
        if (probe + 1 - *end >= kGapWorthMoving && gapRuns > kGapRunsWorthWriting) break;
    }
}

// The code of a delta frame grows as its changes come, each step making room for what it may write.
struct GrowingCode {
    std::vector<std::uint8_t>& out;
    std::size_t frameStart;
    std::size_t end;

    CodeWriter Room(std::size_t bytes) {
        if (out.size() < end + bytes) out.resize(std::max(end + bytes, 2 * out.size()));
        return CodeWriter{out.data() + end};
    }
    void Took(const CodeWriter& code) { end = static_cast<std::size_t>(code.at - out.data()); }
    const std::uint8_t* FrameStart() const { return out.data() + frameStart; }
};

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
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(y) * stride;
        PutStretch(code, row, width);
        if (y + 1 < height) code.Pair(kRleEscape, kRleEndOfLine);
    }
    PutEndOfBitmap(code, out.data() + start, width, height);
    const auto bytes = static_cast<std::size_t>(code.at - (out.data() + start));
    out.resize(start + bytes);
    return bytes;
}

std::size_t EncodeRle8DeltaFrame(const std::uint8_t* rows, const std::uint8_t* previous, int width, int height,
                                 std::size_t stride, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    GrowingCode code{out, start, start};
    Pen pen;
    for (int y = 0; width > 0 && y < height; ++y) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* before = previous + static_cast<std::size_t>(y) * stride;
        if (std::memcmp(row, before, static_cast<std::size_t>(width)) == 0) continue;
        int first = 0, end = 0;
        for (NextChangedStretch(row, before, width, 0, &first, &end); first < width;
             NextChangedStretch(row, before, width, end, &first, &end)) {
            CodeWriter step = code.Room(MaxMoveBytes(width, height) + MaxStretchBytes(end - first));
            PutMoveTo(step, pen, first, y);
            PutStretch(step, row + first, end - first);
            pen.x = end;
            code.Took(step);
        }
    }
    CodeWriter last = code.Room(2 * kTerminatorBytes);
    PutEndOfBitmap(last, code.FrameStart(), width, height);
    code.Took(last);
    out.resize(code.end);
    return code.end - start;
}

}  // namespace platform::avifile
