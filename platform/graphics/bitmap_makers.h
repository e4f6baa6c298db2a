// What the services that make bitmaps (the image loader) hand the graphics service: a picture in one
// of the forms a bitmap can hold, and the limits it must keep to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/memory/pixel_words.h"
#include "platform/graphics/gdi.h"
#include "platform/memory/frame_blocks.h"

namespace platform {

// How a file's bytes are let go: as a frame block (TakeFrameBlock) when they were read into one, else
// with delete[].
struct ReleaseFileBytes {
    bool frameBlock = false;
    ReleaseFileBytes() = default;
    explicit ReleaseFileBytes(bool isFrameBlock) noexcept : frameBlock(isFrameBlock) {}
    ReleaseFileBytes(std::default_delete<std::uint8_t[]>) noexcept {}  // bytes made with new[]
    void operator()(std::uint8_t* bytes) const noexcept {
        if (frameBlock) GiveFrameBlock(bytes);
        else delete[] bytes;
    }
};
using FileByteArray = std::unique_ptr<std::uint8_t[], ReleaseFileBytes>;

// A true-colour picture kept in the rows its file stored, with the file's bytes: 3 bytes a pixel
// (blue, green, red), 4 (blue, green, red, unused) or 2 (a little-endian value whose colour the
// table of 65536 colours gives). The save's conversion reads them directly, so a loaded frame is
// neither expanded to words nor held twice.
struct StoredRows {
    FileByteArray bytes;                    // the whole file, which the rows lie in
    const std::uint8_t* top = nullptr;      // the picture's top row
    std::ptrdiff_t step = 0;                // from one picture row to the next: negative for bottom-up files
    int bytesPerPixel = 0;                  // 2, 3 or 4; 0 when the bitmap has no stored rows
    PixelWords colours;                     // at 2 bytes a pixel: the colour of every value (kSixteenBitValues)

    const std::uint8_t* row(int y) const { return top + step * y; }
    std::uint32_t colourAt(const std::uint8_t* p) const {
        if (bytesPerPixel == 2) return colours[std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8];
        return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
};

// A picture of 1, 2, 4 or 8 bits a pixel kept in its file's rows (the leftmost pixel in a byte's high
// bits), with the file's bytes: the save counts and converts its pixels a byte at a time, without
// unpacking or copying them, and every index in them was checked against the table.
struct PackedIndexRows {
    FileByteArray bytes;                // the whole file, which the rows lie in
    const std::uint8_t* top = nullptr;  // the picture's top row
    std::ptrdiff_t step = 0;            // from one picture row to the next: negative for bottom-up files
    int depth = 0;                      // 1, 2, 4 or 8; 0 when the picture has no packed rows

    const std::uint8_t* row(int y) const { return top + step * y; }
    int PixelsPerByte() const { return 8 / depth; }
    // The index of pixel x of a packed row.
    int IndexIn(const std::uint8_t* packedRow, int x) const {
        const int perByte = PixelsPerByte();
        return packedRow[x / perByte] >> (8 - depth * (x % perByte + 1)) & ((1 << depth) - 1);
    }
};

// A picture with a colour table kept as its indices, a byte a pixel, or in its packed rows, and the
// table's colours.
struct IndexedPixels {
    PixelIndices indices;              // width * height, top row first, each below table.size(); empty when packed
    std::vector<std::uint32_t> table;  // 0x00RRGGBB, 1 to 256 colours
    PackedIndexRows packed;

    bool Empty() const { return indices.empty() && packed.depth == 0; }
    int IndexAt(int x, int y, int width) const {
        if (packed.depth != 0) return packed.IndexIn(packed.row(y), x);
        return indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// No bitmap may need more than this many bytes of pixels (32-bit words).
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t{1} << 30;

// True when width x height words fit under the cap (both must be positive).
bool BitmapSizeAllowed(std::int64_t width, std::int64_t height);

// Makes a bitmap object that takes over pixels (width * height words, top-down), or null.
HBITMAP CreateBitmapFromPixels(int width, int height, PixelWords&& pixels);

// Makes a bitmap object that takes over a file's stored rows, or null.
HBITMAP CreateBitmapFromStoredRows(int width, int height, StoredRows&& rows);

// Makes a bitmap object that takes over a picture's indices and colour table, or null.
HBITMAP CreateBitmapFromIndices(int width, int height, IndexedPixels&& pixels);

}  // namespace platform
