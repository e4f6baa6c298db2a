// Matching colours to the entries of a table: the exact nearest entry, through a grid of cells built
// for the colours that the frames to be matched hold.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/gdi_objects.h"

namespace platform {

// Maps colours (0x00RRGGBB) to indices of one table: the exact nearest entry in RGB, ties to the
// lowest index. A colour of the table maps to its own entry (the static entry, 0..9 or 246..255 of a
// 256-entry table, where the colour stands twice). One entry may be kept for its own colour alone
// (exactOnlyEntry): no other colour maps to it, and its colour maps to it even where another entry
// holds the same colour.
//
// A grid of 64 levels a channel (cells of 4 x 4 x 4 colours) points each cell to a block of 64
// answers, one for each colour of the cell; block e, for e below 256, answers e for all of them (a
// cell with one nearest entry). A lookup is built for some cells only (those the frames' colours fall
// in): the others point to no block, and their colours are found by a search of the table, exact as
// well, and slower. Matching a picture whose colours lie in the cells built touches only their part
// of the grid and their blocks, which for a photograph stay in the processor's cache.
//
// A cell holds where its block starts in `fine` (its number times 64), so that a colour's answer is
// one addition of its place in the cell away, and a cell not built holds kNotBuilt, which that
// addition leaves with its top bit set: the one test a pixel needs.
struct ColourLookup {
    static constexpr std::uint32_t kNotBuilt = 0xFFFFFFC0;
    static constexpr std::size_t kCells = 64 * 64 * 64;
    static constexpr std::size_t kFineAnswers = 64;

    static constexpr std::uint32_t FirstAnswerOfBlock(std::size_t block) {
        return static_cast<std::uint32_t>(block * kFineAnswers);
    }

    std::vector<RGBQUAD> table;
    std::vector<std::uint32_t> cells;  // kCells (GridCell): a block's first answer, or kNotBuilt
    std::vector<BYTE> fine;            // kFineAnswers answers a block, red major inside the cell
    int exactOnlyEntry = -1;               // the entry that only its own colour maps to, or -1
    std::uint32_t keyColour = 0xFFFFFFFF;  // that entry's colour (no colour at all without one)
    BYTE besideKey = 0;                    // the entry nearest to the key colour but the key's own
    std::size_t cellsBuilt = 0;            // cells that point to a block
    // The table as the search reads it: each entry's channels, in floats (which hold every squared
    // distance exactly and are worked out four at a time), and a distance above every real one for
    // the entries it may not answer (the exact-only entry, places beyond the table).
    float searchRed[256], searchGreen[256], searchBlue[256], searchAbsent[256];
    // The answers of searches, kept for colours asked for again: the frames of a clip of 8-bit files
    // draw their tables from much the same colours, each of which a frame's conversion matches. A slot
    // (of the colour's hash) holds kSearched | colour << 8 | entry, or 0; a conversion on any thread
    // may fill it, always with the search's own answer. Null: every colour is searched for.
    static constexpr int kSearchedSlotBits = 12;
    static constexpr std::size_t kSearchedSlots = std::size_t{1} << kSearchedSlotBits;
    static constexpr std::uint64_t kSearched = std::uint64_t{1} << 32;
    std::unique_ptr<std::atomic<std::uint64_t>[]> searched;
};

// The lookup of a table of 1 to 256 entries, with every cell built (exactOnlyEntry, or -1 for none).
// Built on first use and kept for later calls; safe on several threads at once, the handle keeping
// the lookup alive however the cache changes. Throws std::bad_alloc when there is no memory for it.
std::shared_ptr<const ColourLookup> LookupForTable(const RGBQUAD* table, int count, int exactOnlyEntry = -1);

// A lookup of the table built for the given cells only (none: every colour is searched for), and,
// when dithered, for the cells next to them too, where the colours that dithering makes lie. Throws
// std::bad_alloc when there is no memory for it.
std::shared_ptr<const ColourLookup> LookupForCells(const RGBQUAD* table, int count, int exactOnlyEntry,
                                                   const ColourCells& cells, bool dithered);

// The lookup that a conversion through the palette (null: none selected, the fixed table) uses.
std::shared_ptr<const ColourLookup> PaletteLookup(const HPALETTE__* palette);

// The nearest entry found by searching the table, by the lookup's rules: for colours whose cell the
// lookup was not built for.
BYTE SearchNearestEntry(const ColourLookup& lookup, std::uint32_t colour);

// The same, answered from the searches kept when the colour was searched for before.
BYTE SearchedEntry(const ColourLookup& lookup, std::uint32_t colour);

// The grid's cells are stored in bricks of 4 x 4 x 4 cells (256 bytes), so that the colours of a
// picture's neighbourhood, a little apart in every channel, share few lines of the grid and stay in
// the cache between frames. A colour's place is the sum of one part per channel: its cell in the low
// 32 bits (the top four bits of the channel place the brick, the next two the cell inside it) and,
// in the high 32, its place among the 64 colours of the cell (the channel's low two bits), so that
// the two come apart with a move and a shift.
struct ColourPlaceParts {
    std::uint64_t red[256], green[256], blue[256];
};

inline constexpr int kSlotShift = 32;

constexpr ColourPlaceParts MakeColourPlaceParts() {
    ColourPlaceParts parts{};
    for (std::uint64_t value = 0; value < 256; ++value) {
        std::uint64_t level = value >> 2, brick = level >> 2, inside = level & 3, fine = value & 3;
        parts.red[value] = brick << 14 | inside << 4 | fine << (kSlotShift + 4);
        parts.green[value] = brick << 10 | inside << 2 | fine << (kSlotShift + 2);
        parts.blue[value] = brick << 6 | inside | fine << kSlotShift;
    }
    return parts;
}

inline constexpr ColourPlaceParts kColourPlaceParts = MakeColourPlaceParts();

// The place of a colour given by its channels.
inline std::uint64_t PlaceOfChannels(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return kColourPlaceParts.red[red] | kColourPlaceParts.green[green] | kColourPlaceParts.blue[blue];
}

inline std::uint64_t ColourPlace(std::uint32_t colour) {
    return PlaceOfChannels(static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                           static_cast<std::uint8_t>(colour));
}

// The cell of a colour, by the top six bits of each channel.
inline std::size_t GridCell(std::uint32_t colour) { return static_cast<std::uint32_t>(ColourPlace(colour)); }

// The place of a colour inside its cell's block.
inline std::uint32_t SlotOfPlace(std::uint64_t place) { return static_cast<std::uint32_t>(place >> kSlotShift); }

// The colour whose place it is: a place holds every bit of each channel.
constexpr std::uint32_t ColourOfPlace(std::uint64_t place) {
    const auto cell = static_cast<std::uint32_t>(place), slot = static_cast<std::uint32_t>(place >> kSlotShift);
    const std::uint32_t red = (cell >> 14 & 0xF) << 4 | (cell >> 4 & 3) << 2 | (slot >> 4 & 3);
    const std::uint32_t green = (cell >> 10 & 0xF) << 4 | (cell >> 2 & 3) << 2 | (slot >> 2 & 3);
    const std::uint32_t blue = (cell >> 6 & 0xF) << 4 | (cell & 3) << 2 | (slot & 3);
    return red << 16 | green << 8 | blue;
}

// The answer at a colour's place, from the grid and blocks of a lookup (taken apart, so that a loop
// that writes bytes need not load them again after every write): a load from the grid, an addition
// that also tells a cell not built, and a load from the block.
inline BYTE MatchPlace(const ColourLookup& lookup, const std::uint32_t* cells, const BYTE* fine, std::uint64_t place) {
    const std::uint32_t at = cells[static_cast<std::uint32_t>(place)] + SlotOfPlace(place);
    if (static_cast<std::int32_t>(at) < 0) [[unlikely]]
        return SearchedEntry(lookup, ColourOfPlace(place));
    return fine[at];
}

inline BYTE MatchColour(const ColourLookup& lookup, std::uint32_t colour) {
    return MatchPlace(lookup, lookup.cells.data(), lookup.fine.data(), ColourPlace(colour));
}

// The match of a colour that dithering made, not a pixel's own: the key's colour, which only the
// key's own pixels may take, goes to the entry nearest to it instead.
inline BYTE MatchBesideKey(const ColourLookup& lookup, std::uint32_t colour) {
    return colour == lookup.keyColour ? lookup.besideKey : MatchColour(lookup, colour);
}

}  // namespace platform
