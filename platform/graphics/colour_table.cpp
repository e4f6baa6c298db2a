// Building the fixed colour tables and, once per table, the lookup that matches colours to it.
#include "platform/graphics/colour_table.h"

#include "platform/base/row_bands.h"
#include "platform/graphics/gdi_objects.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

constexpr RGBQUAD Rgb(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; }

bool SameColour(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

std::uint32_t ColourOf(const RGBQUAD& entry) { return platform::PackRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue); }

// The twenty colours that stand at both ends of every 256-colour table of the display.
constexpr RGBQUAD kLowStatics[10] = {
    Rgb(0, 0, 0),       Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),   Rgb(0, 0, 128),
    Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(192, 192, 192), Rgb(192, 220, 192), Rgb(166, 202, 240),
};
constexpr RGBQUAD kHighStatics[10] = {
    Rgb(255, 251, 240), Rgb(160, 160, 164), Rgb(128, 128, 128), Rgb(255, 0, 0),     Rgb(0, 255, 0),
    Rgb(255, 255, 0),   Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(255, 255, 255),
};

std::array<RGBQUAD, 256> BuildEightBitTable() {
    std::array<RGBQUAD, 256> table{};
    std::copy(std::begin(kLowStatics), std::end(kLowStatics), table.begin());
    std::copy(std::begin(kHighStatics), std::end(kHighStatics), table.begin() + 246);
    auto isStatic = [&](const RGBQUAD& c) {
        return std::any_of(std::begin(kLowStatics), std::end(kLowStatics), [&](auto& s) { return SameColour(s, c); }) ||
               std::any_of(std::begin(kHighStatics), std::end(kHighStatics), [&](auto& s) { return SameColour(s, c); });
    };
    int next = 10;
    // The cube: 208 colours once its eight corners, which are statics already, are left out.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                RGBQUAD c = Rgb(static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51));
                if (!isStatic(c)) table[next++] = c;
            }
    // Greys for the remaining entries: repeatedly halve the widest gap between the greys present, so
    // that gradients of grey, the commonest in artwork, get the finest steps.
    std::vector<int> greys = {0, 51, 102, 128, 153, 192, 204, 255};
    while (next < 246) {
        std::size_t widest = 0;
        for (std::size_t i = 1; i + 1 < greys.size(); ++i)
            if (greys[i + 1] - greys[i] > greys[widest + 1] - greys[widest]) widest = i;
        int level = (greys[widest] + greys[widest + 1]) / 2;
        greys.insert(greys.begin() + static_cast<long>(widest) + 1, level);
        table[next++] = Rgb(static_cast<BYTE>(level), static_cast<BYTE>(level), static_cast<BYTE>(level));
    }
    return table;
}

// Cell centres and entries are compared in half steps of a channel: a cell of level l spans the
// colours 4l to 4l + 3, so its centre, 4l + 1.5, is the whole number 8l + 3.
constexpr int kLevels = 64;
constexpr int kBlockCells = 8;  // the grid is searched in blocks of 8 x 8 x 8 cells
constexpr int kBlocks = kLevels / kBlockCells;

int CentreOf(int level) { return 8 * level + 3; }

std::size_t CellOfLevels(int red, int green, int blue) {
    return platform::GridCell(platform::PackRgb(static_cast<BYTE>(4 * red), static_cast<BYTE>(4 * green),
                                                static_cast<BYTE>(4 * blue)));
}

struct HalfStepEntries {
    std::vector<int> red, green, blue;  // twice each entry's channels
};

HalfStepEntries HalfSteps(const RGBQUAD* table, int count) {
    HalfStepEntries entries;
    for (int i = 0; i < count; ++i) {
        entries.red.push_back(2 * table[i].rgbRed);
        entries.green.push_back(2 * table[i].rgbGreen);
        entries.blue.push_back(2 * table[i].rgbBlue);
    }
    return entries;
}

// Squared distances from one channel value to the nearest and to the farthest point of [low, high].
int NearSquare(int value, int low, int high) {
    int gap = value < low ? low - value : value > high ? value - high : 0;
    return gap * gap;
}
int FarSquare(int value, int low, int high) {
    int gap = std::max(value - low, high - value);
    return gap * gap;
}

// The entries that can be nearest to some cell centre of a block, in index order: an entry whose
// nearest point of the block is farther than another entry's farthest point never wins there, not
// even a tie, so the search over the rest finds what a full search finds.
// (A fixed array: blocks are filled on helper threads, which should not allocate.)
struct Candidates {
    int count = 0;
    int index[256];
    const int* begin() const { return index; }
    const int* end() const { return index + count; }
};

Candidates CandidatesForBlock(const HalfStepEntries& entries, int red0, int green0, int blue0) {
    const int count = static_cast<int>(entries.red.size());
    const int span = 8 * (kBlockCells - 1);
    const int rLow = CentreOf(red0), gLow = CentreOf(green0), bLow = CentreOf(blue0);
    int bound = 1 << 30;
    for (int i = 0; i < count; ++i)
        bound = std::min(bound, FarSquare(entries.red[i], rLow, rLow + span) +
                                    FarSquare(entries.green[i], gLow, gLow + span) +
                                    FarSquare(entries.blue[i], bLow, bLow + span));
    Candidates candidates;
    for (int i = 0; i < count; ++i) {
        int closest = NearSquare(entries.red[i], rLow, rLow + span) + NearSquare(entries.green[i], gLow, gLow + span) +
                      NearSquare(entries.blue[i], bLow, bLow + span);
        if (closest <= bound) candidates.index[candidates.count++] = i;
    }
    return candidates;
}

// Each cell of one block takes the nearest candidate; candidates come in index order and only a
// strictly nearer one replaces the best so far, so ties go to the lowest index.
void FillBlock(const HalfStepEntries& entries, const Candidates& candidates, int red0, int green0, int blue0,
               std::vector<BYTE>& nearest) {
    constexpr int kBlockSize = kBlockCells * kBlockCells * kBlockCells;
    int bestDistance[kBlockSize];
    int best[kBlockSize];
    std::fill(std::begin(bestDistance), std::end(bestDistance), 1 << 30);
    std::fill(std::begin(best), std::end(best), 0);
    for (int i : candidates) {
        int blueSquares[kBlockCells];
        for (int b = 0; b < kBlockCells; ++b) {
            int d = entries.blue[i] - CentreOf(blue0 + b);
            blueSquares[b] = d * d;
        }
        for (int r = 0; r < kBlockCells; ++r) {
            int dr = entries.red[i] - CentreOf(red0 + r);
            for (int g = 0; g < kBlockCells; ++g) {
                int dg = entries.green[i] - CentreOf(green0 + g);
                int partial = dr * dr + dg * dg;
                int* distances = &bestDistance[(r * kBlockCells + g) * kBlockCells];
                int* indices = &best[(r * kBlockCells + g) * kBlockCells];
                for (int b = 0; b < kBlockCells; ++b) {
                    int distance = partial + blueSquares[b];
                    bool nearer = distance < distances[b];
                    distances[b] = nearer ? distance : distances[b];
                    indices[b] = nearer ? i : indices[b];
                }
            }
        }
    }
    for (int r = 0; r < kBlockCells; ++r)
        for (int g = 0; g < kBlockCells; ++g)
            for (int b = 0; b < kBlockCells; ++b)
                nearest[CellOfLevels(red0 + r, green0 + g, blue0 + b)] =
                    static_cast<BYTE>(best[(r * kBlockCells + g) * kBlockCells + b]);
}

// Each grid cell takes the entry nearest to its centre.
void BuildNearestGrid(platform::ColourLookup& lookup) {
    HalfStepEntries entries = HalfSteps(lookup.table.data(), static_cast<int>(lookup.table.size()));
    lookup.nearest.assign(platform::ColourLookup::kCells, 0);
    // Blocks fill cells of their own, so columns of blocks (one red and one green block each) can be
    // filled at once.
    auto fillColumns = [&](int first, int end) {
        for (int column = first; column < end; ++column)
            for (int b = 0; b < kBlocks; ++b) {
                int red0 = column / kBlocks * kBlockCells, green0 = column % kBlocks * kBlockCells;
                int blue0 = b * kBlockCells;
                FillBlock(entries, CandidatesForBlock(entries, red0, green0, blue0), red0, green0, blue0,
                          lookup.nearest);
            }
    };
    platform::RunInBands(kBlocks * kBlocks, 1, fillColumns);
}

// Makes a table colour map to the given entry where the nearest grid gives another one: its cell
// gets a block of fine answers (all the cell's nearest entry at first) on the grid of exceptions,
// which starts as a copy of the nearest grid.
void AddException(platform::ColourLookup& lookup, std::uint32_t colour, BYTE index) {
    if (lookup.cells.empty()) lookup.cells.assign(lookup.nearest.begin(), lookup.nearest.end());
    std::uint16_t& cell = lookup.cells[platform::GridCell(colour)];
    if (cell < platform::ColourLookup::kFineBlock) {
        std::size_t block = lookup.fine.size() / platform::ColourLookup::kFineAnswers;
        lookup.fine.insert(lookup.fine.end(), platform::ColourLookup::kFineAnswers, static_cast<BYTE>(cell));
        cell = static_cast<std::uint16_t>(platform::ColourLookup::kFineBlock + block);
    }
    lookup.fine[(cell - platform::ColourLookup::kFineBlock) * platform::ColourLookup::kFineAnswers +
                platform::FineSlot(colour)] = index;
}

// The first entry of a colour to come keeps it; the others of the same colour are never answered.
void AddExact(platform::ColourLookup& lookup, std::set<std::uint32_t>& placed, std::uint32_t colour, BYTE index) {
    if (!placed.insert(colour).second) return;
    if (platform::MatchColour(lookup, colour) != index) AddException(lookup, colour, index);
}

std::unique_ptr<platform::ColourLookup> BuildLookup(const RGBQUAD* table, int count) {
    auto lookup = std::make_unique<platform::ColourLookup>();
    lookup->table.assign(table, table + count);
    for (RGBQUAD& entry : lookup->table) entry.rgbReserved = 0;
    BuildNearestGrid(*lookup);
    // Static entries first, so that a colour standing twice maps to its static index.
    std::set<std::uint32_t> placed;
    if (count == 256) {
        for (int i = 0; i < 10; ++i) AddExact(*lookup, placed, ColourOf(table[i]), static_cast<BYTE>(i));
        for (int i = 246; i < 256; ++i) AddExact(*lookup, placed, ColourOf(table[i]), static_cast<BYTE>(i));
    }
    for (int i = 0; i < count; ++i) AddExact(*lookup, placed, ColourOf(table[i]), static_cast<BYTE>(i));
    return lookup;
}

bool SameTable(const std::vector<RGBQUAD>& known, const RGBQUAD* table, int count) {
    if (static_cast<int>(known.size()) != count) return false;
    for (int i = 0; i < count; ++i)
        if (!SameColour(known[i], table[i])) return false;
    return true;
}

}  // namespace

namespace platform {

const std::array<RGBQUAD, 256>& EightBitColourTable() {
    static const std::array<RGBQUAD, 256> table = BuildEightBitTable();
    return table;
}

const std::array<RGBQUAD, 2>& OneBitColourTable() {
    static const std::array<RGBQUAD, 2> table = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
    return table;
}

const std::array<RGBQUAD, 16>& FourBitColourTable() {
    static const std::array<RGBQUAD, 16> table = {
        Rgb(0, 0, 0),     Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),
        Rgb(0, 0, 128),   Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(192, 192, 192),
        Rgb(128, 128, 128), Rgb(255, 0, 0),   Rgb(0, 255, 0),     Rgb(255, 255, 0),
        Rgb(0, 0, 255),   Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(255, 255, 255),
    };
    return table;
}

const ColourLookup& LookupForTable(const RGBQUAD* table, int count) {
    // A handful of tables at most in one run (the fixed ones, perhaps one chosen per clip).
    static std::vector<std::unique_ptr<ColourLookup>> lookups;
    for (const auto& lookup : lookups)
        if (SameTable(lookup->table, table, count)) return *lookup;
    if (lookups.size() >= 8) lookups.erase(lookups.begin());
    lookups.push_back(BuildLookup(table, count));
    return *lookups.back();
}

}  // namespace platform
