// The colour tables of 1-, 4- and 8-bit conversions and the lookup that maps any colour into a table.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/graphics/gdi_objects.h"

namespace platform {

// 256 colours: the twenty static colours at 0..9 and 246..255, a 6 x 6 x 6 colour cube without the
// statics' duplicates, and greys filling the widest gaps of the grey axis.
const std::array<RGBQUAD, 256>& EightBitColourTable();
// Black and white.
const std::array<RGBQUAD, 2>& OneBitColourTable();
// The sixteen colours of the static set that a 4-bit display shows.
const std::array<RGBQUAD, 16>& FourBitColourTable();

// Maps colours (0x00RRGGBB) to indices of one table. A colour that the table holds maps to its entry
// (the static entry, 0..9 or 246..255 of a 256-entry table, where the colour stands twice); any other
// colour maps to the entry nearest to it in RGB, read from a grid of 64 levels per channel.
struct ColourLookup {
    std::vector<RGBQUAD> table;
    std::array<std::uint32_t, 1024> exactKeys{};  // colour | kExactUsed, open addressing
    std::array<BYTE, 1024> exactIndices{};
    std::vector<BYTE> nearest;  // 64 * 64 * 64 cells, red major

    static constexpr std::uint32_t kExactUsed = 0x01000000;
};

// The lookup of a table of 1 to 256 entries, built on first use and kept for later calls (the
// reference stays valid until the next call, which may drop the oldest of the kept lookups).
const ColourLookup& LookupForTable(const RGBQUAD* table, int count);

inline std::size_t ExactSlot(std::uint32_t colour) { return (colour * 2654435761u) >> 22; }

inline BYTE MatchColour(const ColourLookup& lookup, std::uint32_t colour) {
    std::uint32_t key = (colour & 0xFFFFFF) | ColourLookup::kExactUsed;
    for (std::size_t slot = ExactSlot(colour & 0xFFFFFF);; slot = (slot + 1) & 1023) {
        if (lookup.exactKeys[slot] == key) return lookup.exactIndices[slot];
        if (lookup.exactKeys[slot] == 0) break;
    }
    std::size_t cell = ((colour >> 18) & 0x3F) << 12 | ((colour >> 10) & 0x3F) << 6 | ((colour >> 2) & 0x3F);
    return lookup.nearest[cell];
}

}  // namespace platform
