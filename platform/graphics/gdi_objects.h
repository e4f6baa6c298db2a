// The records behind HBITMAP and HDC, for the services that make or read bitmaps (the image loader).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/pixel_words.h"
#include "platform/graphics/gdi.h"

// A bitmap compatible with the display: true colour, one 32-bit word per pixel, rows top-down.
// A word is 0x00RRGGBB, so the bytes of a row in memory are blue, green, red, 0 (BGRX).
struct HBITMAP__ {
    int width = 0;
    int height = 0;
    platform::PixelWords pixels;  // width * height words, not zeroed by their maker
    int selections = 0;                 // contexts it is selected into; a selected bitmap cannot be deleted
};

// A memory device context: the bitmap selected into it and how it stretches.
struct HDC__ {
    HBITMAP selected = nullptr;
    int stretchMode = BLACKONWHITE;
};

namespace platform {

// No bitmap may need more than this many bytes of pixels (32-bit words).
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t{1} << 30;

// True when width x height words fit under the cap (both must be positive).
bool BitmapSizeAllowed(std::int64_t width, std::int64_t height);

// Makes a bitmap object that takes over pixels (width * height words, top-down), or null.
HBITMAP CreateBitmapFromPixels(int width, int height, PixelWords&& pixels);

// The bitmap behind a handle, or null when the handle is not a live bitmap of this service.
HBITMAP__* LiveBitmap(HGDIOBJ object);

// The context behind a handle, or null when it is not a live context.
HDC__* LiveDeviceContext(HDC dc);

inline std::uint32_t PackRgb(BYTE red, BYTE green, BYTE blue) {
    return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
}
inline BYTE RedOf(std::uint32_t pixel) { return static_cast<BYTE>(pixel >> 16); }
inline BYTE GreenOf(std::uint32_t pixel) { return static_cast<BYTE>(pixel >> 8); }
inline BYTE BlueOf(std::uint32_t pixel) { return static_cast<BYTE>(pixel); }

}  // namespace platform
