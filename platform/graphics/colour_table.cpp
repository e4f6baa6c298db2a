// Building the fixed colour tables and, once per table, the lookup that matches colours to it.
#include "platform/graphics/colour_table.h"

#include "platform/base/row_bands.h"
#include "platform/graphics/gdi_objects.h"
#include "platform/graphics/static_colours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace {

using platform::Rgb;

bool SameColour(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

std::uint32_t ColourOf(const RGBQUAD& entry) { return platform::PackRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue); }

using platform::kFirstHighStaticEntry;
using platform::kHighStaticColours;
using platform::kLowStaticColours;

// A 4-bit display's sixteen: the first eight static colours, then the last eight, from the dark grey on.
std::array<RGBQUAD, 16> BuildFourBitTable() {
    std::array<RGBQUAD, 16> table{};
    std::copy(std::begin(kLowStaticColours), std::begin(kLowStaticColours) + 8, table.begin());
    std::copy(std::end(kHighStaticColours) - 8, std::end(kHighStaticColours), table.begin() + 8);
    return table;
}

std::array<RGBQUAD, 256> BuildEightBitTable() {
    std::array<RGBQUAD, 256> table{};
    std::copy(std::begin(kLowStaticColours), std::end(kLowStaticColours), table.begin());
    std::copy(std::begin(kHighStaticColours), std::end(kHighStaticColours), table.begin() + kFirstHighStaticEntry);
    auto isStatic = [&](const RGBQUAD& c) {
        auto same = [&](const RGBQUAD& s) { return SameColour(s, c); };
        return std::any_of(std::begin(kLowStaticColours), std::end(kLowStaticColours), same) ||
               std::any_of(std::begin(kHighStaticColours), std::end(kHighStaticColours), same);
    };
    int next = platform::kStaticColoursAtEachEnd;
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
    while (next < kFirstHighStaticEntry) {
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
constexpr int kBlockCells = 4;  // the grid is searched in blocks of 4 x 4 x 4 cells
constexpr int kBlocks = kLevels / kBlockCells;

int CentreOf(int level) { return 8 * level + 3; }

std::size_t CellOfLevels(int red, int green, int blue) {
    return platform::GridCell(platform::PackRgb(static_cast<BYTE>(4 * red), static_cast<BYTE>(4 * green),
                                                static_cast<BYTE>(4 * blue)));
}

struct HalfStepEntries {
    std::vector<int> red, green, blue;  // twice each entry's channels
    int excluded = -1;                  // an entry that only its own colour maps to, or -1
};

HalfStepEntries HalfSteps(const RGBQUAD* table, int count, int excluded) {
    HalfStepEntries entries;
    for (int i = 0; i < count; ++i) {
        entries.red.push_back(2 * table[i].rgbRed);
        entries.green.push_back(2 * table[i].rgbGreen);
        entries.blue.push_back(2 * table[i].rgbBlue);
    }
    entries.excluded = excluded;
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

// The entries that can be nearest to some colour of a block, in index order: an entry whose nearest
// point of the block is farther than another entry's farthest point never wins there, not even a
// tie, so the search over the rest finds what a full search finds.
// (A fixed array: blocks are filled on helper threads, which should not allocate.)
struct Candidates {
    int count = 0;
    int index[256];
    const int* begin() const { return index; }
    const int* end() const { return index + count; }
};

Candidates CandidatesForBlock(const HalfStepEntries& entries, int red0, int green0, int blue0) {
    const int count = static_cast<int>(entries.red.size());
    // The block's colours, in half steps: from the first colour of its first cell to the last of its last.
    const int span = 8 * kBlockCells - 2;
    const int rLow = 8 * red0, gLow = 8 * green0, bLow = 8 * blue0;
    int bound = 1 << 30;
    for (int i = 0; i < count; ++i)
        if (i != entries.excluded)
            bound = std::min(bound, FarSquare(entries.red[i], rLow, rLow + span) +
                                        FarSquare(entries.green[i], gLow, gLow + span) +
                                        FarSquare(entries.blue[i], bLow, bLow + span));
    Candidates candidates;
    for (int i = 0; i < count; ++i) {
        if (i == entries.excluded) continue;
        int closest = NearSquare(entries.red[i], rLow, rLow + span) + NearSquare(entries.green[i], gLow, gLow + span) +
                      NearSquare(entries.blue[i], bLow, bLow + span);
        if (closest <= bound) candidates.index[candidates.count++] = i;
    }
    return candidates;
}

constexpr int kBlockSize = kBlockCells * kBlockCells * kBlockCells;

// The nearest and second-nearest candidates' squared distances to each cell centre of a block.
struct BlockAnswers {
    int best[kBlockSize];
    int bestDistance[kBlockSize];
    int secondDistance[kBlockSize];
};

// Each cell of one block takes the nearest candidate; candidates come in index order and only a
// strictly nearer one replaces the best so far, so ties go to the lowest index.
void FillBlock(const HalfStepEntries& entries, const Candidates& candidates, int red0, int green0, int blue0,
               BlockAnswers& answers) {
    std::fill(std::begin(answers.bestDistance), std::end(answers.bestDistance), 1 << 30);
    std::fill(std::begin(answers.secondDistance), std::end(answers.secondDistance), 1 << 30);
    std::fill(std::begin(answers.best), std::end(answers.best), 0);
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
                const int first = (r * kBlockCells + g) * kBlockCells;
                int* distances = &answers.bestDistance[first];
                int* seconds = &answers.secondDistance[first];
                int* indices = &answers.best[first];
                for (int b = 0; b < kBlockCells; ++b) {
                    int distance = partial + blueSquares[b];
                    bool nearer = distance < distances[b];
                    seconds[b] = nearer ? distances[b] : std::min(seconds[b], distance);
                    distances[b] = nearer ? distance : distances[b];
                    indices[b] = nearer ? i : indices[b];
                }
            }
        }
    }
}

// Every colour of a cell lies within 3 half steps of its centre in each channel, so within this
// distance of it; a cell whose second-nearest entry is farther from the centre than the nearest by
// twice as much has one nearest entry for all its colours.
constexpr double kCellRadius = 5.1962;  // 3 * sqrt(3) half steps

bool CellHasOneNearest(int bestDistance, int secondDistance) {
    return std::sqrt(double(secondDistance)) > std::sqrt(double(bestDistance)) + 2 * kCellRadius;
}

// The nearest candidate to a colour in half steps, ties to the lowest index.
int NearestCandidate(const HalfStepEntries& entries, const Candidates& candidates, int r, int g, int b) {
    int best = 1 << 30, chosen = 0;
    for (int i : candidates) {
        int dr = entries.red[i] - r, dg = entries.green[i] - g, db = entries.blue[i] - b;
        int distance = dr * dr + dg * dg + db * db;
        if (distance < best) best = distance, chosen = i;
    }
    return chosen;
}

void ColourOfSlot(int red, int green, int blue, int slot, int& r, int& g, int& b) {
    r = 8 * red + 2 * (slot >> 4), g = 8 * green + 2 * (slot >> 2 & 3), b = 8 * blue + 2 * (slot & 3);
}

// The largest value over the colours of a box (from low to low + span in half steps in each channel)
// of d(x, w)^2 - d(x, c)^2, which is linear in x, so largest at a corner: per channel the larger of
// its values at the lowest and the highest colour.
int MostAdvantageOf(const HalfStepEntries& entries, int c, int w, int red, int green, int blue, int span) {
    auto channel = [span](int wv, int cv, int low) {
        int slope = -2 * (wv - cv);
        return std::max(slope * low, slope * (low + span));
    };
    return entries.red[w] * entries.red[w] + entries.green[w] * entries.green[w] + entries.blue[w] * entries.blue[w] -
           entries.red[c] * entries.red[c] - entries.green[c] * entries.green[c] - entries.blue[c] * entries.blue[c] +
           channel(entries.red[w], entries.red[c], red) + channel(entries.green[w], entries.green[c], green) +
           channel(entries.blue[w], entries.blue[c], blue);
}

// The entries that can win at some colour of a box: the given entry that wins at one of its colours,
// and the candidates that beat it somewhere in the box (a tie counting for the lower index); the
// others lose to it everywhere there. The box has one nearest entry when there is only the one.
Candidates RivalsInBox(const HalfStepEntries& entries, const Candidates& candidates, int winner, int red, int green,
                       int blue, int span) {
    Candidates rivals;
    for (int c : candidates) {
        int advantage = c == winner ? 1 : MostAdvantageOf(entries, c, winner, red, green, blue, span);
        if (advantage > 0 || (advantage == 0 && c < winner)) rivals.index[rivals.count++] = c;
    }
    return rivals;
}

// The candidates of a block: those that can win somewhere in it, and of those only the rivals of the
// entry nearest to its first colour.
Candidates BlockCandidates(const HalfStepEntries& entries, int red0, int green0, int blue0) {
    Candidates candidates = CandidatesForBlock(entries, red0, green0, blue0);
    return RivalsInBox(entries, candidates, NearestCandidate(entries, candidates, 8 * red0, 8 * green0, 8 * blue0),
                       8 * red0, 8 * green0, 8 * blue0, 8 * kBlockCells - 2);
}

// The levels of the i-th cell of a block.
void LevelsOfCell(int red0, int green0, int blue0, int i, int& r, int& g, int& b) {
    r = red0 + i / (kBlockCells * kBlockCells), g = green0 + i / kBlockCells % kBlockCells, b = blue0 + i % kBlockCells;
}

// The entries that can win in one cell: more than one when the cell is ambiguous.
Candidates RivalsInCell(const HalfStepEntries& entries, const Candidates& ofBlock, int nearest, int r, int g, int b) {
    return RivalsInBox(entries, ofBlock, nearest, 8 * r, 8 * g, 8 * b, 6);
}

// The nearest of a cell's rivals for each of its 64 colours. Between two rivals a and b (a the lower
// index, which wins ties) the answer is the sign of d(x, a)^2 - d(x, b)^2, which is linear in x and
// so goes up by a fixed step from one colour to the next.
void AnswersOfCell(const HalfStepEntries& entries, const Candidates& rivals, int red, int green, int blue, BYTE* answers) {
    if (rivals.count == 2) {
        const int a = rivals.index[0], b = rivals.index[1];
        const int dr = entries.red[a] - entries.red[b], dg = entries.green[a] - entries.green[b],
                  db = entries.blue[a] - entries.blue[b];
        const int atFirst = entries.red[a] * entries.red[a] + entries.green[a] * entries.green[a] +
                            entries.blue[a] * entries.blue[a] - entries.red[b] * entries.red[b] -
                            entries.green[b] * entries.green[b] - entries.blue[b] * entries.blue[b] -
                            2 * (8 * red * dr + 8 * green * dg + 8 * blue * db);
        for (int slot = 0; slot < 64; ++slot) {
            const int value = atFirst - 4 * ((slot >> 4) * dr + (slot >> 2 & 3) * dg + (slot & 3) * db);
            answers[slot] = static_cast<BYTE>(value <= 0 ? a : b);
        }
        return;
    }
    for (int slot = 0; slot < 64; ++slot) {
        int r, g, b;
        ColourOfSlot(red, green, blue, slot, r, g, b);
        answers[slot] = static_cast<BYTE>(NearestCandidate(entries, rivals, r, g, b));
    }
}

// Each block's candidates, kept from marking the ambiguous cells to answering them: a count of two
// bytes and up to 256 entries a block.
struct KeptCandidates {
    static constexpr std::size_t kPerBlock = 258;
    std::vector<BYTE> bytes = std::vector<BYTE>(kPerBlock * kBlocks * kBlocks * kBlocks);

    void Keep(int block, const Candidates& candidates) {
        BYTE* kept = &bytes[kPerBlock * static_cast<std::size_t>(block)];
        kept[0] = static_cast<BYTE>(candidates.count), kept[1] = static_cast<BYTE>(candidates.count >> 8);
        for (int i = 0; i < candidates.count; ++i) kept[2 + i] = static_cast<BYTE>(candidates.index[i]);
    }
    Candidates Of(int block) const {
        const BYTE* kept = &bytes[kPerBlock * static_cast<std::size_t>(block)];
        Candidates candidates;
        candidates.count = kept[0] | kept[1] << 8;
        for (int i = 0; i < candidates.count; ++i) candidates.index[i] = kept[2 + i];
        return candidates;
    }
};

// Each grid cell takes the entry nearest to its centre, and the cells whose colours do not all share
// that entry are marked as ambiguous and counted, column of blocks by column (one red and one green
// block each): columns fill cells of their own, so they can be filled at once.
void BuildNearestGrid(platform::ColourLookup& lookup, const HalfStepEntries& entries, std::vector<BYTE>& ambiguous,
                      std::vector<std::size_t>& ambiguousOfColumn, KeptCandidates& kept) {
    lookup.nearest.assign(platform::ColourLookup::kCells, 0);
    ambiguous.assign(platform::ColourLookup::kCells, 0);
    ambiguousOfColumn.assign(kBlocks * kBlocks, 0);
    auto fillColumns = [&](int first, int end) {
        BlockAnswers answers;
        for (int column = first; column < end; ++column)
            for (int b = 0; b < kBlocks; ++b) {
                int red0 = column / kBlocks * kBlockCells, green0 = column % kBlocks * kBlockCells, blue0 = b * kBlockCells;
                Candidates candidates = BlockCandidates(entries, red0, green0, blue0);
                kept.Keep(column * kBlocks + b, candidates);
                FillBlock(entries, candidates, red0, green0, blue0, answers);
                for (int i = 0; i < kBlockSize; ++i) {
                    int r, g, bl;
                    LevelsOfCell(red0, green0, blue0, i, r, g, bl);
                    const std::size_t cell = CellOfLevels(r, g, bl);
                    lookup.nearest[cell] = static_cast<BYTE>(answers.best[i]);
                    if (CellHasOneNearest(answers.bestDistance[i], answers.secondDistance[i])) continue;
                    if (RivalsInCell(entries, candidates, answers.best[i], r, g, bl).count < 2) continue;
                    ambiguous[cell] = 1;
                    ++ambiguousOfColumn[static_cast<std::size_t>(column)];
                }
            }
    };
    platform::RunInBands(kBlocks * kBlocks, 1, fillColumns);
}

// Fine blocks that the exceptions of a table's own colours may still need, beyond the ambiguous cells.
constexpr std::size_t kBlocksKeptForColours = 257;
constexpr std::size_t kMostFineBlocks = platform::ColourLookup::kList;
constexpr std::size_t kMostLists = 0x10000 - platform::ColourLookup::kList;

using List = std::array<std::uint32_t, platform::ColourLookup::kListLength>;

// The entries that win in a cell, in index order, as a list (the first repeated where they are
// fewer); an empty list (all words 0xFFFFFFFF) when they are too many for one.
List ListOfAnswers(const platform::ColourLookup& lookup, const BYTE* answers) {
    List list;
    list.fill(0xFFFFFFFF);
    bool wins[256] = {};
    for (int slot = 0; slot < 64; ++slot) wins[answers[slot]] = true;
    std::size_t count = 0;
    for (std::uint32_t entry = 0; entry < 256; ++entry) {
        if (!wins[entry]) continue;
        if (count == list.size()) {
            list.fill(0xFFFFFFFF);
            return list;
        }
        list[count++] = entry << 24 | ColourOf(lookup.table[entry]);
    }
    for (std::size_t i = count; i < list.size(); ++i) list[i] = list[0];
    return list;
}

struct ListHash {
    std::size_t operator()(const List& list) const {
        std::size_t h = 0;
        for (std::uint32_t word : list) h = h * 0x9E3779B97F4A7C15ull + word;
        return h;
    }
};

// With ambiguous cells, every cell goes on the grid of exceptions: a cell of one entry to its
// entry's block of 64 equal answers, an ambiguous cell to a block of its own, so that matching takes
// the same two loads for every colour (cheaper than a choice between kinds of cell that the processor
// cannot foresee in a picture of many colours). Ambiguous cells beyond the blocks that the grid's
// numbers can tell apart get the list of the few entries that win there, lists shared between cells;
// a cell beyond that keeps the answer for its centre. The answers are worked out column by column
// at once, each column's cells at the places that the counts of the columns before leave them.
void AddAmbiguousCells(platform::ColourLookup& lookup, const HalfStepEntries& entries, const std::vector<BYTE>& ambiguous,
                       const std::vector<std::size_t>& ambiguousOfColumn, const KeptCandidates& kept) {
    std::vector<std::size_t> firstOfColumn(ambiguousOfColumn.size() + 1, 0);
    for (std::size_t c = 0; c < ambiguousOfColumn.size(); ++c) firstOfColumn[c + 1] = firstOfColumn[c] + ambiguousOfColumn[c];
    const std::size_t total = firstOfColumn.back();
    if (total == 0) return;
    constexpr std::size_t kAnswers = platform::ColourLookup::kFineAnswers;
    const std::size_t inBlocks = std::min(total, kMostFineBlocks - kBlocksKeptForColours - 256);
    lookup.fine.resize((256 + inBlocks) * kAnswers);
    for (std::size_t entry = 0; entry < 256; ++entry)
        std::fill_n(lookup.fine.begin() + static_cast<long>(entry * kAnswers), kAnswers, static_cast<BYTE>(entry));
    lookup.cells.assign(lookup.nearest.begin(), lookup.nearest.end());  // entry e's block is block e
    std::vector<List> overflow(total - inBlocks);
    std::vector<std::uint32_t> overflowCells(total - inBlocks);
    auto answerColumns = [&](int first, int end) {
        for (int column = first; column < end; ++column) {
            std::size_t number = firstOfColumn[static_cast<std::size_t>(column)];
            if (ambiguousOfColumn[static_cast<std::size_t>(column)] == 0) continue;
            for (int b = 0; b < kBlocks; ++b) {
                int red0 = column / kBlocks * kBlockCells, green0 = column % kBlocks * kBlockCells, blue0 = b * kBlockCells;
                Candidates candidates;
                bool haveCandidates = false;
                for (int i = 0; i < kBlockSize; ++i) {
                    int r, g, bl;
                    LevelsOfCell(red0, green0, blue0, i, r, g, bl);
                    const std::size_t cell = CellOfLevels(r, g, bl);
                    if (!ambiguous[cell]) continue;
                    if (!haveCandidates) candidates = kept.Of(column * kBlocks + b), haveCandidates = true;
                    Candidates rivals = RivalsInCell(entries, candidates, lookup.nearest[cell], r, g, bl);
                    if (number < inBlocks) {
                        AnswersOfCell(entries, rivals, r, g, bl, &lookup.fine[(256 + number) * kAnswers]);
                        lookup.cells[cell] = static_cast<std::uint16_t>(256 + number);
                    } else {
                        BYTE answers[kAnswers];
                        AnswersOfCell(entries, rivals, r, g, bl, answers);
                        overflow[number - inBlocks] = ListOfAnswers(lookup, answers);
                        overflowCells[number - inBlocks] = static_cast<std::uint32_t>(cell);
                    }
                    ++number;
                }
            }
        }
    };
    platform::RunInBands(kBlocks * kBlocks, 1, answerColumns);
    std::unordered_map<List, std::uint16_t, ListHash> known;
    for (std::size_t i = 0; i < overflow.size(); ++i) {
        const List& list = overflow[i];
        if (list[0] == 0xFFFFFFFF) continue;
        std::uint16_t& cell = lookup.cells[overflowCells[i]];
        auto found = known.find(list);
        if (found != known.end()) {
            cell = found->second;
        } else if (known.size() < kMostLists) {
            cell = static_cast<std::uint16_t>(platform::ColourLookup::kList + known.size());
            lookup.lists.insert(lookup.lists.end(), list.begin(), list.end());
            known.emplace(list, cell);
        }
    }
}

// Makes a table colour map to the given entry where the lookup gives another one: its cell gets a
// block of fine answers of its own (the cell's answers at first) on the grid of exceptions, which
// starts as the nearest grid, each cell pointing to its entry's block of equal answers.
void AddException(platform::ColourLookup& lookup, std::uint32_t colour, BYTE index) {
    constexpr std::size_t kAnswers = platform::ColourLookup::kFineAnswers;
    if (lookup.cells.empty()) {
        for (int entry = 0; entry < 256; ++entry) lookup.fine.insert(lookup.fine.end(), kAnswers, static_cast<BYTE>(entry));
        lookup.cells.assign(lookup.nearest.begin(), lookup.nearest.end());
    }
    std::uint16_t& cell = lookup.cells[platform::GridCell(colour)];
    if (cell < 256 || cell >= platform::ColourLookup::kList) {
        BYTE answers[kAnswers];
        const std::uint32_t base = colour & 0xFCFCFC;
        for (std::uint32_t slot = 0; slot < kAnswers; ++slot)
            answers[slot] = platform::MatchColour(lookup, base | (slot >> 4) << 16 | (slot >> 2 & 3) << 8 | (slot & 3));
        cell = static_cast<std::uint16_t>(lookup.fine.size() / kAnswers);
        lookup.fine.insert(lookup.fine.end(), answers, answers + kAnswers);
    }
    lookup.fine[cell * kAnswers + platform::FineSlot(colour)] = index;
}

// The first entry of a colour to come keeps it; the others of the same colour are never answered.
void AddExact(platform::ColourLookup& lookup, std::set<std::uint32_t>& placed, std::uint32_t colour, BYTE index) {
    if (!placed.insert(colour).second) return;
    if (platform::MatchColour(lookup, colour) != index) AddException(lookup, colour, index);
}

std::unique_ptr<platform::ColourLookup> BuildLookup(const RGBQUAD* table, int count, int exactOnlyEntry) {
    auto lookup = std::make_unique<platform::ColourLookup>();
    lookup->table.assign(table, table + count);
    for (RGBQUAD& entry : lookup->table) entry.rgbReserved = 0;
    lookup->exactOnlyEntry = exactOnlyEntry;
    {
        HalfStepEntries entries = HalfSteps(table, count, exactOnlyEntry);
        std::vector<BYTE> ambiguous;
        std::vector<std::size_t> ambiguousOfColumn;
        KeptCandidates kept;
        BuildNearestGrid(*lookup, entries, ambiguous, ambiguousOfColumn, kept);
        AddAmbiguousCells(*lookup, entries, ambiguous, ambiguousOfColumn, kept);
    }
    if (exactOnlyEntry >= 0) {
        lookup->keyColour = ColourOf(table[exactOnlyEntry]);
        lookup->besideKey = platform::MatchColour(*lookup, lookup->keyColour);
    }
    // The exact-only entry first, then the static entries, so that a colour standing twice maps to
    // the entry that must keep it.
    std::set<std::uint32_t> placed;
    if (exactOnlyEntry >= 0)
        AddExact(*lookup, placed, ColourOf(table[exactOnlyEntry]), static_cast<BYTE>(exactOnlyEntry));
    if (count == 256) {
        for (int i = 0; i < 10; ++i) AddExact(*lookup, placed, ColourOf(table[i]), static_cast<BYTE>(i));
        for (int i = 246; i < 256; ++i) AddExact(*lookup, placed, ColourOf(table[i]), static_cast<BYTE>(i));
    }
    for (int i = 0; i < count; ++i)
        if (i != exactOnlyEntry) AddExact(*lookup, placed, ColourOf(table[i]), static_cast<BYTE>(i));
    return lookup;
}

// One table's lookup in the cache: built once, by the first caller that asks for it, while any
// others asking for the same table wait for it.
struct CachedLookup {
    std::vector<RGBQUAD> table;
    int exactOnlyEntry = -1;
    std::mutex building;
    std::shared_ptr<const platform::ColourLookup> lookup;  // null until built
};

bool SameTable(const CachedLookup& known, const RGBQUAD* table, int count, int exactOnlyEntry) {
    if (static_cast<int>(known.table.size()) != count || known.exactOnlyEntry != exactOnlyEntry) return false;
    for (int i = 0; i < count; ++i)
        if (!SameColour(known.table[i], table[i])) return false;
    return true;
}

// The cache's place for a table, made if it has none. A handful of tables at most in one run (the
// fixed ones, perhaps one chosen per clip); a clip's lookup takes some megabytes, so few are kept, and
// a lookup dropped from the cache lives on with those who hold it.
std::shared_ptr<CachedLookup> CacheEntryFor(const RGBQUAD* table, int count, int exactOnlyEntry) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<CachedLookup>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& entry : cache)
        if (SameTable(*entry, table, count, exactOnlyEntry)) return entry;
    auto entry = std::make_shared<CachedLookup>();
    entry->table.assign(table, table + count);
    entry->exactOnlyEntry = exactOnlyEntry;
    if (cache.size() >= 4) cache.erase(cache.begin());
    cache.push_back(entry);
    return entry;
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
    static const std::array<RGBQUAD, 16> table = BuildFourBitTable();
    return table;
}

std::shared_ptr<const ColourLookup> LookupForTable(const RGBQUAD* table, int count, int exactOnlyEntry) {
    if (exactOnlyEntry >= count) exactOnlyEntry = -1;
    std::shared_ptr<CachedLookup> entry = CacheEntryFor(table, count, exactOnlyEntry);
    std::lock_guard<std::mutex> building(entry->building);
    if (!entry->lookup) entry->lookup = BuildLookup(table, count, exactOnlyEntry);
    return entry->lookup;
}

}  // namespace platform
