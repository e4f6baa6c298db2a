// The records behind HBITMAP and HDC, for the services that make or read bitmaps (the image loader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/pixel_words.h"
#include "platform/graphics/gdi.h"

namespace platform {

// A true-colour picture kept in the rows its file stored, with the file's bytes: 3 bytes a pixel
// (blue, green, red), 4 (blue, green, red, unused) or 2 (a little-endian value whose colour the
// table of 65536 colours gives). The save's conversion reads them directly, so a loaded frame is
// neither expanded to words nor held twice.
struct StoredRows {
    std::unique_ptr<std::uint8_t[]> bytes;  // the whole file, which the rows lie in
    const std::uint8_t* top = nullptr;      // the picture's top row
    std::ptrdiff_t step = 0;                // from one picture row to the next: negative for bottom-up files
    int bytesPerPixel = 0;                  // 2, 3 or 4; 0 when the bitmap has no stored rows
    PixelWords colours;                     // at 2 bytes a pixel: the colour of every value

    static constexpr std::size_t kSixteenBitValues = std::size_t{1} << 16;

    const std::uint8_t* row(int y) const { return top + step * y; }
    std::uint32_t colourAt(const std::uint8_t* p) const {
        if (bytesPerPixel == 2) return colours[std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8];
        return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
};

// A picture with a colour table kept as its indices, a byte a pixel, and the table's colours.
struct IndexedPixels {
    PixelIndices indices;              // width * height, top row first, each below table.size()
    std::vector<std::uint32_t> table;  // 0x00RRGGBB, 1 to 256 colours
};

// How GetDIBits spreads the error of colours that its table does not hold (platform::SetDitherMode).
enum class DitherMode { kNone, kOrdered, kDiffuse };

}  // namespace platform

// A bitmap compatible with the display: true colour, one 32-bit word per pixel, rows top-down.
// A word is 0x00RRGGBB, so the bytes of a row in memory are blue, green, red, 0 (BGRX). A loaded
// bitmap may hold stored rows or indices instead until its words are needed (platform::EnsurePixelWords).
struct HBITMAP__ {
    int width = 0;
    int height = 0;
    platform::PixelWords pixels;  // width * height words, not zeroed by their maker; empty while stored
    platform::StoredRows stored;  // bytesPerPixel 0 once the words are made
    platform::IndexedPixels indexed;  // empty once the words are made
    int selections = 0;           // contexts it is selected into; a selected bitmap cannot be deleted
};

// A logical palette: its entries as CreatePalette was given them.
struct HPALETTE__ {
    std::vector<PALETTEENTRY> entries;  // 1 to 256
    int selections = 0;                 // contexts it is selected into; a selected palette cannot be deleted
};

// A memory device context: the bitmap and the palette selected into it and how it stretches.
struct HDC__ {
    HBITMAP selected = nullptr;
    HPALETTE palette = nullptr;  // null: the default palette, whose conversions use the fixed tables
    int stretchMode = BLACKONWHITE;
    platform::DitherMode dither = platform::DitherMode::kNone;  // of conversions to 8 bits
};

namespace platform {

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

// Gives a bitmap its words, made from its stored rows or indices if it has them, which are then let go; false,
// with the bitmap as it was, when there is no memory for them.
bool EnsurePixelWords(HBITMAP__& bitmap);

// The bitmap behind a handle, or null when the handle is not a live bitmap of this service.
HBITMAP__* LiveBitmap(HGDIOBJ object);

// The context behind a handle, or null when it is not a live context.
HDC__* LiveDeviceContext(HDC dc);

// The palette behind a handle, or null when it is not a live palette made by CreatePalette.
HPALETTE__* LivePalette(HGDIOBJ object);
// The handle that stands for a fresh context's palette; selecting it gives the fixed tables again.
HPALETTE DefaultPalette();
// Deletes a live palette that no context holds; false otherwise.
bool DeletePalette(HGDIOBJ object);
// The palette's colours as a colour table, zero behind its last entry; returns the entry kept for its
// own colour alone (the first flagged PC_RESERVED), or -1.
int PaletteColourTable(const HPALETTE__& palette, RGBQUAD (&table)[256]);

inline std::uint32_t PackRgb(BYTE red, BYTE green, BYTE blue) {
    return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
}
inline BYTE RedOf(std::uint32_t pixel) { return static_cast<BYTE>(pixel >> 16); }
inline BYTE GreenOf(std::uint32_t pixel) { return static_cast<BYTE>(pixel >> 8); }
inline BYTE BlueOf(std::uint32_t pixel) { return static_cast<BYTE>(pixel); }

}  // namespace platform
