// Logical palettes: made from a LOGPALETTE, selected into memory contexts, and deleted when no context holds them.
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/graphics/gdi_objects.h"

namespace {

// Under platform::ObjectsMutex, as the palettes' selection counts are.
std::unordered_set<const void*>& LivePalettes() {
    static std::unordered_set<const void*> palettes;
    return palettes;
}

HPALETTE__* LivePaletteLocked(HGDIOBJ object) {
    return object && LivePalettes().count(object) ? static_cast<HPALETTE__*>(object) : nullptr;
}

// Stands for the palette of a fresh context; it is never in the live set, so it is neither deleted
// nor converted through: a context holding it converts with the fixed tables.
HPALETTE__ stockPalette;

}  // namespace

namespace platform {

HPALETTE__* LivePalette(HGDIOBJ object) {
    std::lock_guard<std::mutex> lock(ObjectsMutex());
    return LivePaletteLocked(object);
}

HPALETTE DefaultPalette() { return &stockPalette; }

bool DeletePalette(HGDIOBJ object) {
    HPALETTE__* palette = nullptr;
    {
        std::lock_guard<std::mutex> lock(ObjectsMutex());
        palette = LivePaletteLocked(object);
        if (!palette || palette->selections > 0) return false;
        LivePalettes().erase(palette);
    }
    delete palette;
    return true;
}

int PaletteColourTable(const HPALETTE__& palette, RGBQUAD (&table)[256]) {
    int reserved = -1;
    for (int i = 0; i < 256; ++i) {
        if (i >= static_cast<int>(palette.entries.size())) {
            table[i] = RGBQUAD{0, 0, 0, 0};
            continue;
        }
        const PALETTEENTRY& entry = palette.entries[i];
        table[i] = RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0};
        if (reserved < 0 && (entry.peFlags & PC_RESERVED)) reserved = i;
    }
    return reserved;
}

}  // namespace platform

HPALETTE CreatePalette(const LOGPALETTE* record) {
    if (!record || record->palVersion != kLogPaletteVersion || record->palNumEntries < 1 ||
        record->palNumEntries > 256) {
        return nullptr;
    }
    auto* palette = new (std::nothrow) HPALETTE__;
    if (!palette) return nullptr;
    try {
        palette->entries.assign(record->palPalEntry, record->palPalEntry + record->palNumEntries);
    } catch (const std::bad_alloc&) {
        delete palette;
        return nullptr;
    }
    try {
        std::lock_guard<std::mutex> lock(platform::ObjectsMutex());
        LivePalettes().insert(palette);
    } catch (const std::bad_alloc&) {
        delete palette;
        return nullptr;
    }
    return palette;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    HDC__* context = platform::LiveDeviceContext(dc);
    std::lock_guard<std::mutex> lock(platform::ObjectsMutex());
    HPALETTE__* chosen = palette == platform::DefaultPalette() ? nullptr : LivePaletteLocked(palette);
    if (!context || (!chosen && palette != platform::DefaultPalette())) return nullptr;
    HPALETTE previous = context->palette;
    if (previous) --previous->selections;
    if (chosen) ++chosen->selections;
    context->palette = chosen;
    return previous ? previous : platform::DefaultPalette();
}

UINT RealizePalette(HDC dc) {
    HDC__* context = platform::LiveDeviceContext(dc);
    if (!context) return GDI_ERROR;
    // A memory context takes its palette's colours as they are: every entry maps to itself.
    return context->palette ? static_cast<UINT>(context->palette->entries.size()) : 0;
}
