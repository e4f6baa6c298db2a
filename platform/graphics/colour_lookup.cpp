// Building the lookups that match colours to a table: the grid's cells that a clip's colours need,
// or all of them, each with the exact nearest entry; and the search for colours of the cells left out.
#include "platform/graphics/colour_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "platform/base/row_bands.h"
#include "platform/graphics/colour_table.h"
#include "platform/graphics/static_colours.h"

namespace {

bool SameColour(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

std::uint32_t ColourOf(const RGBQUAD& entry) { return platform::PackRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue); }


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

// The clip histogram's cell (five bits a channel) that a grid cell lies in.
std::size_t ColourCellOfLevels(int red, int green, int blue) {
    return static_cast<std::size_t>((red >> 1) << 10 | (green >> 1) << 5 | (blue >> 1));
}

// The entries in half steps, at all 256 places: those beyond the table and the exact-only entry far
// away, so that loops over every place need no test and are worked out several places at a time.
struct HalfStepEntries {
    static constexpr int kPlaces = 256;
    static constexpr int kFar = 20000;  // three squares of it still fit an int
    int red[kPlaces], green[kPlaces], blue[kPlaces];
    int count = 0;      // entries of the table
    int excluded = -1;  // an entry that only its own colour maps to, or -1
    bool Real(int i) const { return i < count && i != excluded; }
};

HalfStepEntries HalfSteps(const RGBQUAD* table, int count, int excluded) {
    HalfStepEntries entries;
    entries.count = count;
    entries.excluded = excluded;
    for (int i = 0; i < HalfStepEntries::kPlaces; ++i) {
        const bool real = i < count && i != excluded;
        entries.red[i] = real ? 2 * table[i].rgbRed : HalfStepEntries::kFar;
        entries.green[i] = real ? 2 * table[i].rgbGreen : HalfStepEntries::kFar;
        entries.blue[i] = real ? 2 * table[i].rgbBlue : HalfStepEntries::kFar;
    }
    return entries;
}

// Squared distances from one channel value to the nearest and to the farthest point of [low, high].
int NearSquare(int value, int low, int high) {
    const int gap = std::max(0, std::max(low - value, value - high));
    return gap * gap;
}
int FarSquare(int value, int low, int high) {
    const int gap = std::max(value - low, high - value);
    return gap * gap;
}

// The entries that can be nearest to some colour of a box of cells, in index order: an entry whose
// nearest point of the box is farther than another entry's farthest point never wins there, not even
// a tie, so the search over the rest finds what a full search finds.
// (A fixed array: blocks are filled on helper threads, which should not allocate.)
struct Candidates {
    int count = 0;
    int index[256];
    const int* begin() const { return index; }
    const int* end() const { return index + count; }
};

// The candidates of the box of `cells` cells a side from the given levels, among those of a box that
// holds it (or among all entries): an entry that can win in the smaller box can win in the larger,
// and the entry whose farthest point of the smaller box is nearest is a candidate of the larger (its
// nearest point there is no farther, nor is any entry's farthest), so the bound and the choice are
// those of a search over every entry.
Candidates CandidatesForBox(const HalfStepEntries& entries, const Candidates& among, int red0, int green0, int blue0,
                            int cells) {
    // The box's colours, in half steps: from the first colour of its first cell to the last of its last.
    const int span = 8 * cells - 2;
    const int rLow = 8 * red0, gLow = 8 * green0, bLow = 8 * blue0;
    int bound = 1 << 30;
    for (int i : among)
        bound = std::min(bound, FarSquare(entries.red[i], rLow, rLow + span) + FarSquare(entries.green[i], gLow, gLow + span) +
                                    FarSquare(entries.blue[i], bLow, bLow + span));
    Candidates candidates;
    for (int i : among)
        if (NearSquare(entries.red[i], rLow, rLow + span) + NearSquare(entries.green[i], gLow, gLow + span) +
                NearSquare(entries.blue[i], bLow, bLow + span) <=
            bound)
            candidates.index[candidates.count++] = i;
    return candidates;
}

// Every entry that matches colours (not the exact-only entry), in index order.
Candidates RealEntries(const HalfStepEntries& entries) {
    Candidates all;
    for (int i = 0; i < entries.count; ++i)
        if (entries.Real(i)) all.index[all.count++] = i;
    return all;
}

// The candidates of the regions of 4 x 4 x 4 blocks, worked out once, from which each block's own are
// chosen: a block then weighs its region's entries instead of the whole table.
constexpr int kRegionCells = 4 * kBlockCells;
constexpr int kRegions = kLevels / kRegionCells;

struct RegionCandidates {
    std::vector<Candidates> of = std::vector<Candidates>(kRegions * kRegions * kRegions);

    explicit RegionCandidates(const HalfStepEntries& entries) {
        const Candidates all = RealEntries(entries);
        for (int region = 0; region < kRegions * kRegions * kRegions; ++region)
            of[static_cast<std::size_t>(region)] =
                CandidatesForBox(entries, all, region / (kRegions * kRegions) * kRegionCells,
                                 region / kRegions % kRegions * kRegionCells, region % kRegions * kRegionCells, kRegionCells);
    }
    const Candidates& At(int red, int green, int blue) const {
        return of[static_cast<std::size_t>((red / kRegionCells * kRegions + green / kRegionCells) * kRegions + blue / kRegionCells)];
    }
};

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
Candidates BlockCandidates(const HalfStepEntries& entries, const RegionCandidates& regions, int red0, int green0,
                           int blue0) {
    Candidates candidates = CandidatesForBox(entries, regions.At(red0, green0, blue0), red0, green0, blue0, kBlockCells);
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

// The same for a cell of two rivals, most of the ambiguous cells: the difference of a colour's squared
// distances to them is a sum of one difference per channel, and the second (the higher index) takes
// the colours where it is below zero, where it is strictly nearer.
void AnswersBetweenTwo(const HalfStepEntries& entries, int first, int second, int red, int green, int blue,
                       BYTE* answers) {
    auto square = [](int d) { return d * d; };
    int redGap[4], greenGap[4], blueGap[4];
    for (int k = 0; k < 4; ++k) {
        const int r = 8 * red + 2 * k, g = 8 * green + 2 * k, b = 8 * blue + 2 * k;
        redGap[k] = square(entries.red[second] - r) - square(entries.red[first] - r);
        greenGap[k] = square(entries.green[second] - g) - square(entries.green[first] - g);
        blueGap[k] = square(entries.blue[second] - b) - square(entries.blue[first] - b);
    }
    for (int rg = 0; rg < 16; ++rg) {
        const int partial = redGap[rg >> 2] + greenGap[rg & 3];
        for (int b = 0; b < 4; ++b)
            answers[rg * 4 + b] = static_cast<BYTE>(partial + blueGap[b] < 0 ? second : first);
    }
}

// The nearest of a cell's rivals for each of its 64 colours: each rival in index order against all the
// cell's colours at once, a strictly nearer one taking the colour, so that ties go to the lowest
// index. A colour's squared distance is the sum of one square per channel, four of each a rival, so
// that the loop over the colours only adds and compares (which the processor does several at a time).
void AnswersOfCell(const HalfStepEntries& entries, const Candidates& rivals, int red, int green, int blue, BYTE* answers) {
    if (rivals.count == 2) return AnswersBetweenTwo(entries, rivals.index[0], rivals.index[1], red, green, blue, answers);
    int nearest[64], chosen[64];
    std::fill(std::begin(nearest), std::end(nearest), 1 << 30);
    std::fill(std::begin(chosen), std::end(chosen), 0);
    for (int i : rivals) {
        int redSquares[4], greenSquares[4], blueSquares[4];
        for (int k = 0; k < 4; ++k) {
            const int dr = entries.red[i] - 8 * red - 2 * k, dg = entries.green[i] - 8 * green - 2 * k,
                      db = entries.blue[i] - 8 * blue - 2 * k;
            redSquares[k] = dr * dr, greenSquares[k] = dg * dg, blueSquares[k] = db * db;
        }
        for (int rg = 0; rg < 16; ++rg) {
            const int partial = redSquares[rg >> 2] + greenSquares[rg & 3];
            for (int b = 0; b < 4; ++b) {
                const int slot = rg * 4 + b, distance = partial + blueSquares[b];
                const bool nearer = distance < nearest[slot];
                nearest[slot] = nearer ? distance : nearest[slot];
                chosen[slot] = nearer ? i : chosen[slot];
            }
        }
    }
    for (int slot = 0; slot < 64; ++slot) answers[slot] = static_cast<BYTE>(chosen[slot]);
}

// ---- Building: brick by brick (4 x 4 x 4 cells), in two passes that bricks take on all cores ----

constexpr int kBricks = kBlocks * kBlocks * kBlocks;
constexpr std::uint32_t kAmbiguous = 0xFFFE;  // blocks are numbered below it
// While building: a cell whose colours have several nearest entries.
constexpr std::uint32_t kAmbiguousCell = platform::ColourLookup::FirstAnswerOfBlock(kAmbiguous);
// Some blocks are kept back for the exceptions of the table's own colours.
constexpr std::size_t kBlocksKeptForColours = 300;
constexpr std::size_t kMostRefinedBlocks = kAmbiguous - 256 - kBlocksKeptForColours;

void FirstLevelsOfBrick(int brick, int& red0, int& green0, int& blue0) {
    red0 = brick / (kBlocks * kBlocks) * kBlockCells;
    green0 = brick / kBlocks % kBlocks * kBlockCells;
    blue0 = brick % kBlocks * kBlockCells;
}

// Which cells of the grid are to be built: those of the colour cells given (a colour cell holds 2 x 2
// x 2 of them), or all.
struct WantedCells {
    const platform::ColourCells* cells = nullptr;  // null: every cell
    bool Wants(int red, int green, int blue) const {
        return !cells || (*cells)[ColourCellOfLevels(red, green, blue)];
    }
    bool WantsAnyOfBrick(int brick) const {
        if (!cells) return true;
        int red0, green0, blue0;
        FirstLevelsOfBrick(brick, red0, green0, blue0);
        for (int r = 0; r < kBlockCells; r += 2)
            for (int g = 0; g < kBlockCells; g += 2)
                for (int b = 0; b < kBlockCells; b += 2)
                    if (Wants(red0 + r, green0 + g, blue0 + b)) return true;
        return false;
    }
};

// The rivals of the ambiguous cells, kept from the first pass to the second: up to kMost a cell, in
// 8 bytes at the cell's place in its brick; a cell of more is marked and worked out again (measured on
// a table spread over the whole cube, one ambiguous cell in a thousand has more than 7, most have 2).
// Zeroed by the system page by page as they are first touched: a build for some cells touches few,
// and one for every cell touches each page, which costs more than the rivals' bytes.
struct KeptRivals {
    static constexpr int kMost = 7;
    static constexpr BYTE kTooMany = 0xFF;
    struct Cell {
        BYTE count;
        BYTE index[kMost];
    };
    struct FreeMemory {
        void operator()(void* memory) const { std::free(memory); }
    };
    std::unique_ptr<Cell[], FreeMemory> cells{static_cast<Cell*>(std::calloc(std::size_t{kBricks} * kBlockSize, sizeof(Cell)))};

    void Keep(int brick, int i, const Candidates& rivals) {
        Cell& kept = cells[static_cast<std::size_t>(brick) * kBlockSize + static_cast<std::size_t>(i)];
        if (rivals.count > kMost) {
            kept.count = kTooMany;
            return;
        }
        kept.count = static_cast<BYTE>(rivals.count);
        for (int k = 0; k < rivals.count; ++k) kept.index[k] = static_cast<BYTE>(rivals.index[k]);
    }
    // False when the cell had too many to keep.
    bool Of(int brick, int i, Candidates& rivals) const {
        const Cell& kept = cells[static_cast<std::size_t>(brick) * kBlockSize + static_cast<std::size_t>(i)];
        if (kept.count == kTooMany) return false;
        rivals.count = kept.count;
        for (int k = 0; k < kept.count; ++k) rivals.index[k] = kept.index[k];
        return true;
    }
};

// The first pass: each wanted cell of a brick takes the entry nearest to its centre, or is marked as
// ambiguous when its colours do not all share that entry; the ambiguous cells of each brick are
// counted, and their rivals kept.
void MarkCells(platform::ColourLookup& lookup, const HalfStepEntries& entries, const RegionCandidates& regions,
               const WantedCells& wanted, std::vector<std::uint32_t>& ambiguousOfBrick, KeptRivals& kept) {
    auto markBricks = [&](int first, int end) noexcept {
        BlockAnswers answers;
        for (int brick = first; brick < end; ++brick) {
            if (!wanted.WantsAnyOfBrick(brick)) continue;
            int red0, green0, blue0;
            FirstLevelsOfBrick(brick, red0, green0, blue0);
            const Candidates candidates = BlockCandidates(entries, regions, red0, green0, blue0);
            FillBlock(entries, candidates, red0, green0, blue0, answers);
            std::uint32_t ambiguous = 0;
            for (int i = 0; i < kBlockSize; ++i) {
                int r, g, b;
                LevelsOfCell(red0, green0, blue0, i, r, g, b);
                if (!wanted.Wants(r, g, b)) continue;
                std::uint32_t& cell = lookup.cells[CellOfLevels(r, g, b)];
                cell = platform::ColourLookup::FirstAnswerOfBlock(static_cast<std::size_t>(answers.best[i]));
                if (CellHasOneNearest(answers.bestDistance[i], answers.secondDistance[i])) continue;
                const Candidates rivals = RivalsInCell(entries, candidates, answers.best[i], r, g, b);
                if (rivals.count < 2) continue;
                kept.Keep(brick, i, rivals);
                cell = kAmbiguousCell;
                ++ambiguous;
            }
            ambiguousOfBrick[static_cast<std::size_t>(brick)] = ambiguous;
        }
    };
    platform::RunInBands(kBricks, 16, markBricks);
}

// The second pass: every ambiguous cell gets a block of its own with the answer for each of its
// colours, at the place that the counts of the bricks before leave it; cells beyond the blocks that
// the grid can number are left to the search.
void AnswerAmbiguousCells(platform::ColourLookup& lookup, const HalfStepEntries& entries,
                          const RegionCandidates& regions, const std::vector<std::uint32_t>& ambiguousOfBrick,
                          const KeptRivals& kept) {
    std::vector<std::size_t> firstOfBrick(ambiguousOfBrick.size() + 1, 0);
    for (std::size_t b = 0; b < ambiguousOfBrick.size(); ++b) firstOfBrick[b + 1] = firstOfBrick[b] + ambiguousOfBrick[b];
    const std::size_t blocks = std::min(firstOfBrick.back(), kMostRefinedBlocks);
    // With room for the blocks of the table's own colours to come (AddException), which would
    // otherwise copy every block to a larger place.
    lookup.fine.reserve((256 + blocks + static_cast<std::size_t>(entries.count)) * platform::ColourLookup::kFineAnswers);
    lookup.fine.resize((256 + blocks) * platform::ColourLookup::kFineAnswers);
    auto answerBricks = [&](int first, int end) noexcept {
        for (int brick = first; brick < end; ++brick) {
            std::size_t number = firstOfBrick[static_cast<std::size_t>(brick)];
            if (ambiguousOfBrick[static_cast<std::size_t>(brick)] == 0) continue;
            int red0, green0, blue0;
            FirstLevelsOfBrick(brick, red0, green0, blue0);
            for (int i = 0; i < kBlockSize; ++i) {
                int r, g, b;
                LevelsOfCell(red0, green0, blue0, i, r, g, b);
                std::uint32_t& cell = lookup.cells[CellOfLevels(r, g, b)];
                if (cell != kAmbiguousCell) continue;
                if (number >= blocks) {
                    cell = platform::ColourLookup::kNotBuilt;
                    continue;
                }
                Candidates rivals;
                if (!kept.Of(brick, i, rivals)) {
                    const Candidates candidates = BlockCandidates(entries, regions, red0, green0, blue0);
                    const int centreNearest = NearestCandidate(entries, candidates, CentreOf(r), CentreOf(g), CentreOf(b));
                    rivals = RivalsInCell(entries, candidates, centreNearest, r, g, b);
                }
                cell = platform::ColourLookup::FirstAnswerOfBlock(256 + number++);
                AnswersOfCell(entries, rivals, r, g, b, &lookup.fine[cell]);
            }
        }
    };
    platform::RunInBands(kBricks, 16, answerBricks);
}

// Makes a table colour map to the given entry where the grid gives another one: its cell gets a block
// of its own (the cell's answers at first), or, with no block left, is left to the search. A cell
// that was not built is the search's already.
void AddException(platform::ColourLookup& lookup, std::uint32_t colour, BYTE index) {
    constexpr std::size_t kAnswers = platform::ColourLookup::kFineAnswers;
    std::uint32_t& cell = lookup.cells[platform::GridCell(colour)];
    if (cell == platform::ColourLookup::kNotBuilt) return;
    if (cell < platform::ColourLookup::FirstAnswerOfBlock(256)) {
        const std::size_t block = lookup.fine.size() / kAnswers;
        if (block >= kAmbiguous) {
            cell = platform::ColourLookup::kNotBuilt;
            return;
        }
        lookup.fine.insert(lookup.fine.end(), kAnswers, static_cast<BYTE>(cell / kAnswers));
        cell = platform::ColourLookup::FirstAnswerOfBlock(block);
    }
    lookup.fine[cell + platform::SlotOfPlace(platform::ColourPlace(colour))] = index;
}

// The first entry of a colour to come keeps it; the others of the same colour are never answered.
void AddExact(platform::ColourLookup& lookup, std::set<std::uint32_t>& placed, std::uint32_t colour, BYTE index) {
    if (!placed.insert(colour).second) return;
    if (platform::MatchColour(lookup, colour) != index) AddException(lookup, colour, index);
}

// The order in which a table's entries claim their own colours: the exact-only entry first, then the
// static entries, so that a colour standing twice maps to the entry that must keep it.
std::vector<int> ClaimOrder(int count, int exactOnlyEntry) {
    std::vector<int> order;
    if (exactOnlyEntry >= 0) order.push_back(exactOnlyEntry);
    const bool hasStatics = count == 256;
    if (hasStatics) order.insert(order.end(), platform::kStaticEntries.begin(), platform::kStaticEntries.end());
    for (int i = 0; i < count; ++i)
        if (i != exactOnlyEntry && !(hasStatics && platform::IsStaticEntry(i))) order.push_back(i);
    return order;
}

// The search's view of the table: each channel, and a key above every real one for entries that are
// not to be found (the exact-only entry; places beyond the table).
void PrepareSearch(platform::ColourLookup& lookup) {
    for (int i = 0; i < 256; ++i) {
        const bool real = i < static_cast<int>(lookup.table.size()) && i != lookup.exactOnlyEntry;
        const RGBQUAD entry = i < static_cast<int>(lookup.table.size()) ? lookup.table[i] : RGBQUAD{0, 0, 0, 0};
        lookup.searchRed[i] = entry.rgbRed, lookup.searchGreen[i] = entry.rgbGreen, lookup.searchBlue[i] = entry.rgbBlue;
        lookup.searchAbsent[i] = real ? 0.0f : 1e9f;
    }
}

std::shared_ptr<platform::ColourLookup> BuildLookup(const RGBQUAD* table, int count, int exactOnlyEntry,
                                                    const platform::ColourCells* cells) {
    auto lookup = std::make_shared<platform::ColourLookup>();
    lookup->table.assign(table, table + count);
    for (RGBQUAD& entry : lookup->table) entry.rgbReserved = 0;
    lookup->exactOnlyEntry = exactOnlyEntry;
    PrepareSearch(*lookup);
    lookup->searched.reset(new std::atomic<std::uint64_t>[platform::ColourLookup::kSearchedSlots]());
    lookup->cells.assign(platform::ColourLookup::kCells, platform::ColourLookup::kNotBuilt);
    {
        const HalfStepEntries entries = HalfSteps(table, count, exactOnlyEntry);
        std::vector<std::uint32_t> ambiguousOfBrick(kBricks, 0);
        const WantedCells wanted{cells};
        KeptRivals kept;
        if (!kept.cells) throw std::bad_alloc();
        const RegionCandidates regions(entries);
        MarkCells(*lookup, entries, regions, wanted, ambiguousOfBrick, kept);
        AnswerAmbiguousCells(*lookup, entries, regions, ambiguousOfBrick, kept);
        constexpr std::size_t kAnswers = platform::ColourLookup::kFineAnswers;
        for (std::size_t entry = 0; entry < 256; ++entry)
            std::fill_n(lookup->fine.begin() + static_cast<long>(entry * kAnswers), kAnswers, static_cast<BYTE>(entry));
    }
    if (exactOnlyEntry >= 0) {
        lookup->besideKey = platform::SearchNearestEntry(*lookup, ColourOf(table[exactOnlyEntry]));
        lookup->keyColour = ColourOf(table[exactOnlyEntry]);
    }
    std::set<std::uint32_t> placed;
    for (int i : ClaimOrder(count, exactOnlyEntry)) AddExact(*lookup, placed, ColourOf(table[i]), static_cast<BYTE>(i));
    lookup->cellsBuilt = static_cast<std::size_t>(
        std::count_if(lookup->cells.begin(), lookup->cells.end(), [](std::uint32_t c) { return c != platform::ColourLookup::kNotBuilt; }));
    return lookup;
}

// The colour cells next to those given (sharing a face, an edge or a corner), with those given.
platform::ColourCells WithNeighbours(const platform::ColourCells& cells) {
    platform::ColourCells grown;
    for (int r = 0; r < 32; ++r)
        for (int g = 0; g < 32; ++g)
            for (int b = 0; b < 32; ++b) {
                if (!cells[static_cast<std::size_t>(r << 10 | g << 5 | b)]) continue;
                for (int nr = std::max(0, r - 1); nr <= std::min(31, r + 1); ++nr)
                    for (int ng = std::max(0, g - 1); ng <= std::min(31, g + 1); ++ng)
                        for (int nb = std::max(0, b - 1); nb <= std::min(31, b + 1); ++nb)
                            grown.set(static_cast<std::size_t>(nr << 10 | ng << 5 | nb));
            }
    return grown;
}

// ---- The cache of whole lookups ----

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
// fixed ones, perhaps a palette or two); a whole lookup takes some megabytes, so few are kept, and a
// lookup dropped from the cache lives on with those who hold it.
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

BYTE SearchNearestEntry(const ColourLookup& lookup, std::uint32_t colour) {
    colour &= 0xFFFFFF;
    if (colour == lookup.keyColour) return static_cast<BYTE>(lookup.exactOnlyEntry);
    const float r = RedOf(colour), g = GreenOf(colour), b = BlueOf(colour);
    // Every squared distance (exact in a float: at most 3 * 255^2), the least of them, and the lowest
    // entry at it.
    float distances[256];
    for (int i = 0; i < 256; ++i) {
        const float dr = r - lookup.searchRed[i], dg = g - lookup.searchGreen[i], db = b - lookup.searchBlue[i];
        distances[i] = dr * dr + dg * dg + db * db + lookup.searchAbsent[i];
    }
    float least = distances[0];
    for (int i = 1; i < 256; ++i) least = distances[i] < least ? distances[i] : least;
    if (least >= 1e9f) return static_cast<BYTE>(std::max(lookup.exactOnlyEntry, 0));  // no entry but the key's
    int nearest = 0;
    while (distances[nearest] != least) ++nearest;
    // A colour standing at an ordinary entry and at a high static one belongs to the static one.
    if (least == 0 && lookup.table.size() == 256 && !IsStaticEntry(nearest))
        for (int i = kFirstHighStaticEntry; i < 256; ++i)
            if (i != lookup.exactOnlyEntry && ColourOf(lookup.table[static_cast<std::size_t>(i)]) == colour)
                return static_cast<BYTE>(i);
    return static_cast<BYTE>(nearest);
}

BYTE SearchedEntry(const ColourLookup& lookup, std::uint32_t colour) {
    if (!lookup.searched) return SearchNearestEntry(lookup, colour);
    colour &= 0xFFFFFF;
    std::atomic<std::uint64_t>& slot = lookup.searched[(colour * 0x9E3779B1u) >> (32 - ColourLookup::kSearchedSlotBits)];
    const std::uint64_t asked = ColourLookup::kSearched | std::uint64_t{colour} << 8;
    const std::uint64_t kept = slot.load(std::memory_order_relaxed);
    if ((kept & ~std::uint64_t{0xFF}) == asked) return static_cast<BYTE>(kept & 0xFF);
    const BYTE entry = SearchNearestEntry(lookup, colour);
    slot.store(asked | entry, std::memory_order_relaxed);
    return entry;
}

std::shared_ptr<const ColourLookup> LookupForTable(const RGBQUAD* table, int count, int exactOnlyEntry) {
    if (exactOnlyEntry >= count) exactOnlyEntry = -1;
    std::shared_ptr<CachedLookup> entry = CacheEntryFor(table, count, exactOnlyEntry);
    std::lock_guard<std::mutex> building(entry->building);
    if (!entry->lookup) entry->lookup = BuildLookup(table, count, exactOnlyEntry, nullptr);
    return entry->lookup;
}

std::shared_ptr<const ColourLookup> LookupForCells(const RGBQUAD* table, int count, int exactOnlyEntry,
                                                   const ColourCells& cells, bool dithered) {
    if (exactOnlyEntry >= count) exactOnlyEntry = -1;
    if (!dithered) return BuildLookup(table, count, exactOnlyEntry, &cells);
    const ColourCells grown = WithNeighbours(cells);
    return BuildLookup(table, count, exactOnlyEntry, &grown);
}

bool BuildPaletteLookup(HPALETTE palette, const ColourCells& cells, bool dithered) {
    HPALETTE__* live = LivePalette(palette);
    if (!live) return false;
    RGBQUAD table[256];
    const int exactOnlyEntry = PaletteColourTable(*live, table);
    std::shared_ptr<const ColourLookup> lookup;
    try {
        lookup = LookupForCells(table, static_cast<int>(live->entries.size()), exactOnlyEntry, cells, dithered);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(ObjectsMutex());
    live->lookup = std::move(lookup);
    return true;
}

std::shared_ptr<const ColourLookup> PaletteLookup(const HPALETTE__* palette) {
    if (palette) {
        {
            std::lock_guard<std::mutex> lock(ObjectsMutex());
            if (palette->lookup) return palette->lookup;
        }
        RGBQUAD table[256];
        const int exactOnlyEntry = PaletteColourTable(*palette, table);
        return LookupForTable(table, static_cast<int>(palette->entries.size()), exactOnlyEntry);
    }
    return LookupForTable(EightBitColourTable().data(), 256);
}

}  // namespace platform
