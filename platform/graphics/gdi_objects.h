// The records behind HBITMAP and HDC, for the graphics service itself; the services that make bitmaps
// use bitmap_makers.h.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/memory/pixel_words.h"
#include "platform/graphics/bitmap_makers.h"
#include "platform/graphics/gdi.h"

// A bitmap compatible with the display: true colour, one 32-bit word per pixel, rows top-down.
// A word is 0x00RRGGBB, so the bytes of a row in memory are blue, green, red, 0 (BGRX). A loaded
// bitmap may hold stored rows or indices instead until its words are needed (platform::EnsurePixelWords).
struct HBITMAP__ {
    int width = 0;
    int height = 0;
    platform::PixelWords pixels;  // width * height words, not zeroed by their maker; empty while stored
    platform::StoredRows stored;  // bytesPerPixel 0 once the words are made
    platform::IndexedPixels indexed;  // empty once the words are made
    int selections = 0;           // contexts it is selected into (under platform::ObjectsMutex); a selected
                                  // bitmap cannot be deleted
    std::vector<std::uint8_t> alpha;  // each pixel's opacity (bitmap_alpha.h); empty: every pixel opaque
};

namespace platform {
struct ColourLookup;
}  // namespace platform

// A logical palette: its entries as CreatePalette was given them.
struct HPALETTE__ {
    std::vector<PALETTEENTRY> entries;  // 1 to 256
    // The lookup that conversions through it use, when one was built for it (BuildPaletteLookup);
    // under platform::ObjectsMutex.
    std::shared_ptr<const platform::ColourLookup> lookup;
    int selections = 0;  // contexts it is selected into (under platform::ObjectsMutex); a selected palette
                         // cannot be deleted
};

// A memory device context: the bitmap and the palette selected into it and how it stretches. A context
// is used by one thread at a time; many contexts may hold one palette, each on a thread of its own.
struct HDC__ {
    HBITMAP selected = nullptr;
    HPALETTE palette = nullptr;  // null: the default palette, whose conversions use the fixed tables
    int stretchMode = BLACKONWHITE;
    platform::DitherMode dither = platform::DitherMode::kNone;  // of conversions to 8 bits
};

namespace platform {

// Guards the sets of live bitmaps, contexts and palettes and their selection counts, so that objects
// may be made, selected, converted and deleted on several threads at once, each thread with bitmaps
// and contexts of its own. Held only for those few steps, never around pixel work.
std::mutex& ObjectsMutex();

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
