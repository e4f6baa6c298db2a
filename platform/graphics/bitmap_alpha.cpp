// A bitmap's opacity and the save's two ways of drawing it in a clip of one colour key.
#include "platform/graphics/bitmap_alpha.h"

#include <new>

#include "platform/graphics/gdi_objects.h"

namespace platform {
namespace {

// Keeps a bitmap's opacity beside its colours and turns it into plain colours for a save. Opacity
// is attached by GiveBitmapAlpha or copied by ScaleBitmapAlpha, and an empty alpha vector means
// the bitmap has none. For a key colour, MarkOpaqueColours must first run over every frame into
// one shared OpaqueColours; FirstUnused then finds a colour no opaque pixel has, and
// KeyTransparentPixels paints it in. FlattenAlpha is the other way out, and both it and
// KeyTransparentPixels use the alpha up.
constexpr std::uint32_t kColours = 1u << 24;

// The bitmap's words and opacity, made words if they were stored; null when not live or without memory.
HBITMAP__* WordsOf(HBITMAP handle) {
    HBITMAP__* bitmap = LiveBitmap(handle);
    if (!bitmap || !EnsurePixelWords(*bitmap)) return nullptr;
    return bitmap;
}

// Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 gives (25600 + 12700 + 127) /
// 255 = 150. Alpha 255 returns over exactly, and alpha 0 returns under.
std::uint8_t Blend(std::uint32_t over, std::uint32_t under, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

}  // namespace

bool GiveBitmapAlpha(HBITMAP handle, std::vector<std::uint8_t>&& alpha) {
    HBITMAP__* bitmap = LiveBitmap(handle);
    if (!bitmap || alpha.size() != static_cast<std::size_t>(bitmap->width) * static_cast<std::size_t>(bitmap->height))
        return false;
    bitmap->alpha = std::move(alpha);
    return true;
}

bool BitmapHasAlpha(HBITMAP handle) {
    HBITMAP__* bitmap = LiveBitmap(handle);
    return bitmap && !bitmap->alpha.empty();
}

std::uint8_t BitmapAlphaAt(HBITMAP handle, int x, int y) {
    HBITMAP__* bitmap = LiveBitmap(handle);
    // A dead handle or a point outside the bitmap also reads as opaque.
    if (!bitmap || bitmap->alpha.empty() || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return 255;
    return bitmap->alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->width) + static_cast<std::size_t>(x)];
}

bool ScaleBitmapAlpha(HBITMAP originalHandle, HBITMAP scaledHandle) {
    HBITMAP__* original = LiveBitmap(originalHandle);
    HBITMAP__* scaled = LiveBitmap(scaledHandle);
    if (!original || !scaled) return false;
    // With nothing to copy this succeeds, and the scaled bitmap's alpha stays as it was.
    if (original->alpha.empty()) return true;
    std::vector<std::uint8_t> alpha;
    try {
        alpha.resize(static_cast<std::size_t>(scaled->width) * static_cast<std::size_t>(scaled->height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < scaled->height; ++y) {
        // Samples at pixel centres, in 64 bits so the product cannot overflow: from 4 rows to 2,
        // rows 0 and 1 read rows 1 and 3. The result stays below original->height.
        const auto fromY = static_cast<std::size_t>((2 * std::int64_t{y} + 1) * original->height / (2 * std::int64_t{scaled->height}));
        for (int x = 0; x < scaled->width; ++x) {
            const auto fromX = static_cast<std::size_t>((2 * std::int64_t{x} + 1) * original->width / (2 * std::int64_t{scaled->width}));
            alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(scaled->width) + static_cast<std::size_t>(x)] =
                original->alpha[fromY * static_cast<std::size_t>(original->width) + fromX];
        }
    }
    // Handed over only when complete, so running out of memory leaves the scaled bitmap unchanged.
    scaled->alpha = std::move(alpha);
    return true;
}

OpaqueColours::OpaqueColours() : words_(new std::atomic<std::uint64_t>[kColours / 64]) {
    for (std::uint32_t i = 0; i < kColours / 64; ++i) words_[i].store(0, std::memory_order_relaxed);
}

bool OpaqueColours::FirstUnused(std::uint32_t preferred, std::uint32_t* colour) const {
    for (std::uint32_t step = 0; step < kColours; ++step) {
        // The mask wraps the search past 0xFFFFFF to 0, so each colour is tried once wherever it
        // starts.
        const std::uint32_t candidate = (preferred + step) & 0xFFFFFF;
        if (!Has(candidate)) {
            *colour = candidate;
            return true;
        }
    }
    return false;
}

bool MarkOpaqueColours(HBITMAP handle, OpaqueColours* colours) {
    HBITMAP__* bitmap = WordsOf(handle);
    if (!bitmap) return false;
    const std::size_t count = bitmap->pixels.size();
    std::uint32_t* pixels = bitmap->pixels.data();
    if (bitmap->alpha.empty()) {
        for (std::size_t i = 0; i < count; ++i) colours->Mark(pixels[i]);
        return true;
    }
    const std::uint8_t* alpha = bitmap->alpha.data();
    std::size_t first = 0;
    while (first < count && alpha[first] < kHalfOpacity) ++first;
    // Transparent pixels ahead of the first opaque one borrow its colour; a wholly transparent
    // frame becomes 0 throughout.
    std::uint32_t shown = first < count ? pixels[first] : 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (alpha[i] >= kHalfOpacity) {
            shown = pixels[i];
            colours->Mark(shown);
        } else {
            // Only the colour changes: the alpha stays, as KeyTransparentPixels still needs it to
            // find these pixels.
            pixels[i] = shown;
        }
    }
    return true;
}

bool KeyTransparentPixels(HBITMAP handle, std::uint32_t key) {
    // Without alpha there is nothing to key, so a live bitmap succeeds without being converted to
    // words.
    if (!BitmapHasAlpha(handle)) return LiveBitmap(handle) != nullptr;
    HBITMAP__* bitmap = WordsOf(handle);
    if (!bitmap) return false;
    const std::size_t count = bitmap->pixels.size();
    for (std::size_t i = 0; i < count; ++i)
        if (bitmap->alpha[i] < kHalfOpacity) bitmap->pixels[i] = key;
    bitmap->alpha = {};
    return true;
}

std::uint32_t FlattenedColour(std::uint32_t colour, std::uint8_t alpha, std::uint32_t background) {
    return PackRgb(Blend(RedOf(colour), RedOf(background), alpha), Blend(GreenOf(colour), GreenOf(background), alpha),
                   Blend(BlueOf(colour), BlueOf(background), alpha));
}

bool FlattenAlpha(HBITMAP handle, std::uint32_t background) {
    if (!BitmapHasAlpha(handle)) return LiveBitmap(handle) != nullptr;
    HBITMAP__* bitmap = WordsOf(handle);
    if (!bitmap) return false;
    const std::size_t count = bitmap->pixels.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t alpha = bitmap->alpha[i];
        // Blending at 255 would give the same colour back, so opaque pixels are skipped.
        if (alpha != 255) bitmap->pixels[i] = FlattenedColour(bitmap->pixels[i], alpha, background);
    }
    // Once the alpha is empty, a second call returns early and cannot blend the background in
    // twice.
    bitmap->alpha = {};
    return true;
}

}  // namespace platform
