// The clip's colour table, chosen by the graphics service's quantiser, made into a logical palette.
#include "avi/writing/clip_palette.h"

#include <cstddef>
#include <memory>
#include <new>

HPALETTE CreateClipPalette(const platform::ClipColourCounter& colours, const AviSaveOptions& options,
                           std::uint32_t keyColour) {
    platform::ClipTableChoice choice;
    choice.staticColours = options.staticColours;
    choice.hasKeyColour = true;
    choice.keyColour = keyColour;
    platform::ClipTable table;
    if (!platform::ChooseClipTable(colours, choice, &table)) return nullptr;

    // LOGPALETTE ends in a one-entry array: room for the other 255 follows it.
    constexpr std::size_t kEntries = 256;
    constexpr std::size_t kBytes = sizeof(LOGPALETTE) + (kEntries - 1) * sizeof(PALETTEENTRY);
    std::unique_ptr<std::byte[]> storage(new (std::nothrow) std::byte[kBytes]);
    if (!storage) return nullptr;
    auto* palette = reinterpret_cast<LOGPALETTE*>(storage.get());
    palette->palVersion = kLogPaletteVersion;
    palette->palNumEntries = static_cast<WORD>(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        const RGBQUAD& entry = table.entries[i];
        BYTE flags = static_cast<int>(i) == table.keyEntry ? PC_RESERVED : 0;
        palette->palPalEntry[i] = PALETTEENTRY{entry.rgbRed, entry.rgbGreen, entry.rgbBlue, flags};
    }
    HPALETTE made = CreatePalette(palette);
    // Its lookup is built now, once, for the colours the frames hold; a clip whose frames all have
    // colour tables of their own, and is not dithered, matches those tables' entries and needs no grid.
    const bool dithered = options.dither != platform::DitherMode::kNone;
    const bool needsGrid = dithered || colours.HasTrueColourFrames();
    if (made && !platform::BuildPaletteLookup(made, needsGrid ? colours.UsedCells() : platform::ColourCells{}, dithered)) {
        DeleteObject(made);
        return nullptr;
    }
    return made;
}
