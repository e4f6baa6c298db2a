// The colour tables of 1-, 4- and 8-bit conversions and the lookup that maps any colour into a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Maps colours (0x00RRGGBB) to indices of one table: the exact nearest entry in RGB (ties to the
// lowest index). A grid of 64 levels per channel (cells of 4 x 4 x 4 colours) answers with the entry
// nearest to each cell's centre, which is every colour's answer unless the cell is ambiguous: its
// colours do not all share one nearest entry. A colour of the table maps to its own entry (the static
// entry, 0..9 or 246..255 of a 256-entry table, where the colour stands twice). A lookup with
// ambiguous cells, or with a table colour that the grid does not map to its own entry, matches
// through a second grid instead, whose cells point to blocks of 64 fine answers, one per colour of
// the cell (block e, for e below 256, answers e for all of them), or, in tables of more ambiguous
// cells than there are blocks, to a list of the few entries that win in the cell, of which the colour
// takes the nearest.
struct ColourLookup {
    std::vector<RGBQUAD> table;
    std::vector<BYTE> nearest;         // 64 * 64 * 64 cells (GridCell): the entry nearest to the centre
    std::vector<std::uint16_t> cells;  // empty, or per cell: a block, or kList + list
    std::vector<BYTE> fine;            // 64 answers per block, red major inside the cell
    std::vector<std::uint32_t> lists;  // kListLength words a list: entry << 24 | its colour, lowest entry first
    int exactOnlyEntry = -1;           // the entry that only its own colour maps to, or -1
    std::uint32_t keyColour = 0xFFFFFFFF;  // that entry's colour (no colour at all without one)
    BYTE besideKey = 0;                    // the entry nearest to the key colour but the key's own

    static constexpr std::uint16_t kList = 0x10000 - 4096;
    static constexpr std::size_t kListLength = 4;  // shorter lists repeat their first entry
    static constexpr std::size_t kCells = 64 * 64 * 64;
    static constexpr std::size_t kFineAnswers = 64;
};

// The lookup of a table of 1 to 256 entries in which one entry (exactOnlyEntry, or -1 for none) may be
// matched only by its own exact colour: no other colour maps to it, and its colour maps to it even
// when another entry holds the same colour (a clip's transparent key colour keeps its entry this way).
// Built on first use and kept for later calls; safe on several threads at once, the handle keeping
// the lookup alive however the cache changes. Throws std::bad_alloc when there is no memory for it.
std::shared_ptr<const ColourLookup> LookupForTable(const RGBQUAD* table, int count, int exactOnlyEntry = -1);

// Dithering of the 8-bit conversion, set on a memory context before GetDIBits: none (the default),
// ordered (plans of entries laid out by a 4 x 4 Bayer pattern) or error diffusion (Floyd and
// Steinberg's weights, in fixed bands of rows so that a frame's result does not depend on the number
// of cores); see platform/graphics/dithering.h. Colours of the table itself come out exact in every
// mode. A context that is not live is left alone.
void SetDitherMode(HDC dc, DitherMode mode);

// The grid's cells are stored in bricks of 4 x 4 x 4 cells (64 bytes, one cache line), so that the
// colours of a picture's neighbourhood, a little apart in every channel, share few lines of the grid
// and stay in the cache between frames. A cell's number is the sum of one part per channel: the top
// four bits of the channel place the brick, the next two the cell inside it.
struct CellNumberParts {
    std::uint32_t red[256], green[256], blue[256];
};

constexpr CellNumberParts MakeCellNumberParts() {
    CellNumberParts parts{};
    for (std::uint32_t value = 0; value < 256; ++value) {
        std::uint32_t level = value >> 2, brick = level >> 2, inside = level & 3;
        parts.red[value] = brick << 14 | inside << 4;
        parts.green[value] = brick << 10 | inside << 2;
        parts.blue[value] = brick << 6 | inside;
    }
    return parts;
}

inline constexpr CellNumberParts kCellNumberParts = MakeCellNumberParts();

// The cell of a colour, by the top six bits of each channel.
inline std::size_t GridCell(std::uint32_t colour) {
    return kCellNumberParts.red[colour >> 16 & 0xFF] | kCellNumberParts.green[colour >> 8 & 0xFF] |
           kCellNumberParts.blue[colour & 0xFF];
}

// A colour's place inside its cell: the low two bits of each channel.
inline std::size_t FineSlot(std::uint32_t colour) {
    return (colour >> 12 & 0x30) | (colour >> 6 & 0xC) | (colour & 0x3);
}

// The nearest entry of a list to a colour, ties to the lowest entry: the least of the keys
// distance << 8 | entry, taken without branches.
inline BYTE NearestInList(const std::uint32_t* list, std::uint32_t colour) {
    const int r = static_cast<int>(colour >> 16 & 0xFF), g = static_cast<int>(colour >> 8 & 0xFF),
              b = static_cast<int>(colour & 0xFF);
    std::uint32_t best = 0xFFFFFFFF;
    for (std::size_t i = 0; i < ColourLookup::kListLength; ++i) {
        const std::uint32_t candidate = list[i];
        const int dr = r - static_cast<int>(candidate >> 16 & 0xFF), dg = g - static_cast<int>(candidate >> 8 & 0xFF),
                  db = b - static_cast<int>(candidate & 0xFF);
        const std::uint32_t key = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db) << 8 | candidate >> 24;
        best = key < best ? key : best;
    }
    return static_cast<BYTE>(best);
}

// The match in a lookup that has exceptional cells.
inline BYTE MatchWithExceptions(const std::uint16_t* cells, const BYTE* fine, const std::uint32_t* lists,
                                std::uint32_t colour) {
    std::uint16_t answer = cells[GridCell(colour)];
    if (answer < ColourLookup::kList) return fine[answer * ColourLookup::kFineAnswers + FineSlot(colour)];
    return NearestInList(lists + (answer - ColourLookup::kList) * ColourLookup::kListLength, colour);
}

inline BYTE MatchColour(const ColourLookup& lookup, std::uint32_t colour) {
    if (lookup.cells.empty()) return lookup.nearest[GridCell(colour)];
    return MatchWithExceptions(lookup.cells.data(), lookup.fine.data(), lookup.lists.data(), colour);
}

// The match of a colour that dithering made, not a pixel's own: the key's colour, which only the
// key's own pixels may take, goes to the entry nearest to it instead.
inline BYTE MatchBesideKey(const ColourLookup& lookup, std::uint32_t colour) {
    return colour == lookup.keyColour ? lookup.besideKey : MatchColour(lookup, colour);
}

}  // namespace platform
