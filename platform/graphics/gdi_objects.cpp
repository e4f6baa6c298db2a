// Bitmap objects and memory device contexts: their lifetime, selection and the BITMAP record.
#include "platform/graphics/gdi_objects.h"

#include "platform/base/row_bands.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// Live handles, so that a stale or foreign handle is refused instead of followed. They and the
// selections are kept under platform::ObjectsMutex.
std::unordered_set<const void*>& LiveBitmaps() {
    // Built on the first call, so the set is ready however early another file's static initialiser
    // asks for it.
    static std::unordered_set<const void*> bitmaps;
    return bitmaps;
}

std::unordered_set<const void*>& LiveContexts() {
    static std::unordered_set<const void*> contexts;
    return contexts;
}

// What a fresh context holds before the caller selects its own bitmap: one black pixel.
HBITMAP StockBitmap() {
    // The values are positional, so a field added in the middle of HBITMAP__ shifts them. The
    // single word 0 is the black pixel.
    static HBITMAP__ stock{1, 1, platform::PixelWords(1, 0), {}, {}, 0, {}};
    return &stock;
}

// A new live bitmap of the size, its picture still to be given, or null.
HBITMAP__* NewLiveBitmap(int width, int height) {
    // The bitmap joins the live set before its picture arrives. That works because no caller has
    // the handle until the maker returns it, after moving the picture in.
    auto* bitmap = new (std::nothrow) HBITMAP__;
    if (!bitmap) return nullptr;
    bitmap->width = width;
    bitmap->height = height;
    try {
        std::lock_guard<std::mutex> lock(platform::ObjectsMutex());
        LiveBitmaps().insert(bitmap);
    } catch (const std::bad_alloc&) {
        // The lock is already released here, since unwinding left the try block first.
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// Both under the mutex.
HDC__* LiveContextLocked(HDC dc) { return dc && LiveContexts().count(dc) ? dc : nullptr; }
HBITMAP__* LiveBitmapLocked(HGDIOBJ object) {
    // The stock bitmap is not in the live set but must still be accepted: SelectObject returns it
    // as the previous bitmap, and callers select it back before deleting their own.
    if (object == StockBitmap()) return StockBitmap();
    return object && LiveBitmaps().count(object) ? static_cast<HBITMAP__*>(object) : nullptr;
}

// The lock covers the lookup only. The pointer stays good afterwards because a context is used,
// and deleted, by one thread.
HDC__* LiveContext(HDC dc) {
    std::lock_guard<std::mutex> lock(platform::ObjectsMutex());
    return LiveContextLocked(dc);
}

// The stock bitmap, shared by every fresh context, is never deleted and so not counted.
void CountSelection(HBITMAP bitmap, int change) {
    // Call with ObjectsMutex held, as SelectObject and DeleteDC do.
    if (bitmap && bitmap != StockBitmap()) bitmap->selections += change;
}

}  // namespace

namespace platform {

std::mutex& ObjectsMutex() {
    static std::mutex mutex;
    return mutex;
}

bool BitmapSizeAllowed(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return false;
    // Bounding each side first keeps the product below from wrapping: with a limit under 2^31,
    // width * height * 4 stays under 2^64. The casts rely on the sign check above, as a negative
    // side would turn into a huge one.
    if (static_cast<std::uint64_t>(width) > kMaxBitmapBytes || static_cast<std::uint64_t>(height) > kMaxBitmapBytes) return false;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 <= kMaxBitmapBytes;
}

// The caller's pixels are moved from only on success; after a null return they are untouched.
HBITMAP CreateBitmapFromPixels(int width, int height, PixelWords&& pixels) {
    if (!BitmapSizeAllowed(width, height)) return nullptr;
    // Readers index by y * width + x with no check of their own, so the count must match exactly:
    // a 3 by 2 bitmap needs 6 words.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return nullptr;
    HBITMAP__* bitmap = NewLiveBitmap(width, height);
    if (bitmap) bitmap->pixels = std::move(pixels);
    return bitmap;
}

HBITMAP CreateBitmapFromStoredRows(int width, int height, StoredRows&& rows) {
    if (!BitmapSizeAllowed(width, height)) return nullptr;
    // A bytesPerPixel of 0 marks a bitmap without stored rows, so it must not get in here.
    if (!rows.bytes || !rows.top || rows.bytesPerPixel < 2 || rows.bytesPerPixel > 4) return nullptr;
    if (rows.bytesPerPixel == 2 && rows.colours.size() != kSixteenBitValues) return nullptr;
    HBITMAP__* bitmap = NewLiveBitmap(width, height);
    if (bitmap) bitmap->stored = std::move(rows);
    return bitmap;
}

HBITMAP CreateBitmapFromIndices(int width, int height, IndexedPixels&& pixels) {
    if (!BitmapSizeAllowed(width, height)) return nullptr;
    const int depth = pixels.packed.depth;
    const bool packed = depth != 0;
    // Exactly one form is accepted: with a packed depth the plain index array must be empty, and
    // with depth 0 it must hold one index per pixel. The table needs 1 to 256 colours either way.
    if (pixels.table.empty() || pixels.table.size() > 256 ||
        (packed ? !pixels.indices.empty() || (depth != 1 && depth != 2 && depth != 4 && depth != 8)
                : pixels.indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))) {
        return nullptr;
    }
    HBITMAP__* bitmap = NewLiveBitmap(width, height);
    if (bitmap) bitmap->indexed = std::move(pixels);
    return bitmap;
}

namespace {

// Each row writes only its own stretch of out, row 3 of a 100 wide bitmap starting at word 300, so
// bands share no target words and need no lock.
void ExpandStoredRows(const StoredRows& stored, int width, int height, std::uint32_t* out) {
    auto expandRows = [&](int first, int end) noexcept {
        for (int y = first; y < end; ++y) {
            const std::uint8_t* p = stored.row(y);
            std::uint32_t* line = out + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x, p += stored.bytesPerPixel) line[x] = stored.colourAt(p);
        }
    };
    RunInBands(height, MinimumRowsPerBand(width), expandRows);
}

void ExpandPackedIndices(const IndexedPixels& indexed, int width, int height, std::uint32_t* out) {
    const PackedIndexRows& packed = indexed.packed;
    const std::uint32_t* table = indexed.table.data();
    auto expandRows = [&](int first, int end) noexcept {
        for (int y = first; y < end; ++y) {
            const std::uint8_t* row = packed.row(y);
            std::uint32_t* line = out + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) line[x] = table[packed.IndexIn(row, x)];
        }
    };
    RunInBands(height, MinimumRowsPerBand(width), expandRows);
}

void ExpandIndices(const IndexedPixels& indexed, int width, int height, std::uint32_t* out) {
    if (indexed.packed.depth != 0) return ExpandPackedIndices(indexed, width, height, out);
    const std::uint8_t* indices = indexed.indices.data();
    const std::uint32_t* table = indexed.table.data();
    auto expandRows = [&](int first, int end) noexcept {
        // The plain indices have no row padding, so a band is one flat run: rows 2 to 4 at width
        // 100 are indices 200 to 499.
        for (std::size_t i = static_cast<std::size_t>(first) * width; i < static_cast<std::size_t>(end) * width; ++i)
            out[i] = table[indices[i]];
    };
    RunInBands(height, MinimumRowsPerBand(width), expandRows);
}

}  // namespace

// Takes no lock, so the bitmap must belong to the calling thread. Code that reads pixels directly,
// such as Resample, needs this call first; repeating it costs nothing once the words exist.
bool EnsurePixelWords(HBITMAP__& bitmap) {
    const bool hasStored = bitmap.stored.bytesPerPixel != 0, hasIndices = !bitmap.indexed.Empty();
    if (!hasStored && !hasIndices) return true;
    PixelWords words;
    try {
        // Allocated before the bitmap is touched, which is what leaves it intact on failure.
        words.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (hasStored) ExpandStoredRows(bitmap.stored, bitmap.width, bitmap.height, words.data());
    else ExpandIndices(bitmap.indexed, bitmap.width, bitmap.height, words.data());
    bitmap.pixels = std::move(words);
    // Clearing both sources matters as much as storing the words: GetPixel and the test above look
    // at them before pixels.
    bitmap.stored = StoredRows{};
    bitmap.indexed = IndexedPixels{};
    return true;
}

HBITMAP__* LiveBitmap(HGDIOBJ object) {
    std::lock_guard<std::mutex> lock(ObjectsMutex());
    return LiveBitmapLocked(object);
}

}  // namespace platform

int GetObjectA(HGDIOBJ object, int bytes, LPVOID record) {
    HBITMAP__* bitmap = platform::LiveBitmap(object);
    if (!bitmap) return 0;
    // A null record asks for the size needed. A buffer that is too small gets 0 and is not written
    // to.
    if (!record) return sizeof(BITMAP);
    if (bytes < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP info{};
    info.bmType = 0;
    info.bmWidth = bitmap->width;
    info.bmHeight = bitmap->height;
    // Describes the 32-bit form even while the bitmap still holds stored rows or indices: 10
    // pixels wide gives 40 bytes a row.
    info.bmWidthBytes = bitmap->width * 4;
    info.bmPlanes = 1;
    info.bmBitsPixel = 32;
    info.bmBits = nullptr;  // a device bitmap: its bits are reached through GetDIBits only
    std::memcpy(record, &info, sizeof info);
    return sizeof(BITMAP);
}

BOOL DeleteObject(HGDIOBJ object) {
    // Must come first: LiveBitmapLocked accepts the stock bitmap, so without this a static object
    // would reach delete.
    if (object == StockBitmap() || object == platform::DefaultPalette()) return TRUE;
    // Both palette calls take ObjectsMutex themselves, so they have to stay outside the lock
    // below; std::mutex is not recursive.
    if (platform::LivePalette(object)) return platform::DeletePalette(object) ? TRUE : FALSE;
    HBITMAP__* bitmap = nullptr;
    {
        std::lock_guard<std::mutex> lock(platform::ObjectsMutex());
        bitmap = LiveBitmapLocked(object);
        // The count is tested and the handle erased under one lock, so no other thread can select
        // the bitmap in between.
        if (!bitmap || bitmap->selections > 0) return FALSE;
        LiveBitmaps().erase(bitmap);
    }
    // Once erased, the handle is no longer found by any lookup, so the memory can be freed without
    // holding up other threads.
    delete bitmap;
    return TRUE;
}

HDC CreateCompatibleDC(HDC) {
    auto* dc = new (std::nothrow) HDC__;
    if (!dc) return nullptr;
    dc->selected = StockBitmap();
    try {
        std::lock_guard<std::mutex> lock(platform::ObjectsMutex());
        LiveContexts().insert(dc);
    } catch (const std::bad_alloc&) {
        delete dc;
        return nullptr;
    }
    return dc;
}

BOOL DeleteDC(HDC dc) {
    {
        std::lock_guard<std::mutex> lock(platform::ObjectsMutex());
        if (!LiveContextLocked(dc)) return FALSE;
        // Gives back the context's holds on its bitmap and palette; otherwise their counts would
        // never reach 0 and DeleteObject would keep refusing them.
        CountSelection(dc->selected, -1);
        if (dc->palette) --dc->palette->selections;
        LiveContexts().erase(dc);
    }
    delete dc;
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    // Checked before the allocation, where a negative side would become an enormous size.
    if (!platform::BitmapSizeAllowed(width, height)) return nullptr;
    platform::PixelWords pixels;
    try {
        pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return platform::CreateBitmapFromPixels(width, height, std::move(pixels));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    std::lock_guard<std::mutex> lock(platform::ObjectsMutex());
    HBITMAP__* bitmap = LiveBitmapLocked(object);
    // Both handles are checked before any count changes, so a refused call alters nothing. A
    // palette handle is refused too; SelectPalette takes those.
    if (!LiveContextLocked(dc) || !bitmap) return nullptr;
    HBITMAP previous = dc->selected;
    // Selecting the bitmap already held is harmless: its count goes from 1 to 0 and back to 1
    // under the same lock.
    CountSelection(previous, -1);
    CountSelection(bitmap, +1);
    dc->selected = bitmap;
    return previous;
}

int SetStretchBltMode(HDC dc, int mode) {
    // 0 means failure and cannot be mistaken for a previous mode, as the accepted modes start at
    // BLACKONWHITE. StretchBlt only tells HALFTONE from the rest.
    if (!LiveContext(dc) || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    if (!LiveContext(dc) || !dc->selected) return CLR_INVALID;
    const HBITMAP__& bitmap = *dc->selected;
    if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height) return CLR_INVALID;
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) + x;
    std::uint32_t colour = 0;
    // Reads whichever form the bitmap holds without expanding it, so a single lookup does not cost
    // a whole picture of words.
    if (bitmap.stored.bytesPerPixel != 0)
        colour = bitmap.stored.colourAt(bitmap.stored.row(y) + static_cast<std::size_t>(x) * bitmap.stored.bytesPerPixel);
    else if (!bitmap.indexed.Empty())
        colour = bitmap.indexed.table[static_cast<std::size_t>(bitmap.indexed.IndexAt(x, y, bitmap.width))];
    else
        colour = bitmap.pixels[at];
    // COLORREF has red in the low byte, the reverse of a pixel word: 0x00112233 is returned as
    // 0x00332211.
    return COLORREF{platform::BlueOf(colour)} << 16 | COLORREF{platform::GreenOf(colour)} << 8 | platform::RedOf(colour);
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

namespace platform {
// Lets the other graphics sources reach the file-local lookup. It takes ObjectsMutex, so call it
// before locking, as SelectPalette does.
HDC__* LiveDeviceContext(HDC dc) { return LiveContext(dc); }
}  // namespace platform
