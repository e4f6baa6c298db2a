// A bitmap's opacity, for pictures whose files have it (PNG, GIF, 32-bit bitmaps with an alpha mask),
// and what a save makes of it: the clip's key colour where a pixel is transparent, or a flat colour
// under every pixel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/gdi.h"

namespace platform {

// A pixel below this opacity is transparent; at it or above, it shows its colour.
constexpr std::uint8_t kHalfOpacity = 128;

// Gives a bitmap the opacity of each of its pixels (0 to 255, top row first, width * height bytes);
// false, with the bitmap as it was, when it is not a live bitmap or the size is wrong.
bool GiveBitmapAlpha(HBITMAP bitmap, std::vector<std::uint8_t>&& alpha);
// True when the bitmap has an opacity of its own for its pixels.
bool BitmapHasAlpha(HBITMAP bitmap);
// The opacity of pixel (x, y), 255 for a bitmap without alpha.
std::uint8_t BitmapAlphaAt(HBITMAP bitmap, int x, int y);
// Gives a scaled copy of a bitmap the opacity of the nearest pixel of the original: a pixel stays
// wholly transparent or opaque, as the animation control can only draw it.
bool ScaleBitmapAlpha(HBITMAP original, HBITMAP scaled);

// The colours of a clip's opaque pixels, one bit each of the 2^24: filled by several frame workers at
// once, the same set in any order.
class OpaqueColours {
public:
    OpaqueColours();
    void Mark(std::uint32_t colour) {
        const std::uint64_t bit = std::uint64_t{1} << (colour & 63);
        std::atomic<std::uint64_t>& word = words_[(colour & 0xFFFFFF) >> 6];
        if ((word.load(std::memory_order_relaxed) & bit) == 0) word.fetch_or(bit, std::memory_order_relaxed);
    }
    bool Has(std::uint32_t colour) const {
        return (words_[(colour & 0xFFFFFF) >> 6].load(std::memory_order_relaxed) >> (colour & 63) & 1) != 0;
    }
    // The first colour no opaque pixel has, from `preferred` on; false when every colour is taken.
    bool FirstUnused(std::uint32_t preferred, std::uint32_t* colour) const;

private:
    std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
};

// Marks the colour of every pixel at or above half opacity (every pixel of a bitmap without alpha),
// and gives each transparent pixel the colour of the opaque one before it, so that counting the
// frame's colours counts only what shows. False when there is no memory for its words.
bool MarkOpaqueColours(HBITMAP bitmap, OpaqueColours* colours);
// Draws every pixel below half opacity in the key colour (0x00RRGGBB) and lets the alpha go; the
// others keep their colours. False when there is no memory for its words.
bool KeyTransparentPixels(HBITMAP bitmap, std::uint32_t key);
// Blends every pixel over the background (0x00RRGGBB) by its opacity and lets the alpha go.
bool FlattenAlpha(HBITMAP bitmap, std::uint32_t background);
// The colour that pixel (x, y) has once the bitmap is flattened onto the background.
std::uint32_t FlattenedColour(std::uint32_t colour, std::uint8_t alpha, std::uint32_t background);

}  // namespace platform
