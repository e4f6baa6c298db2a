// Counting the colours of a clip, frame by frame: a histogram of cells with their sums, and the exact
// colours while they are few.
#include "platform/graphics/colour_quantiser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/row_bands.h"
#include "platform/graphics/colour_table.h"
#include "platform/graphics/static_colours.h"

namespace platform {

// A histogram's sums, packed two to a word, red with green and blue with the weight, 32 bits each: two
// additions a pixel. A lane holds the sums of kMostPacked pixels. Each cell has two sets of sums,
// which neighbouring pixels take in turn: a photograph's neighbours mostly share a cell, and an
// addition to the sums the pixel before changed would wait for it.
struct PackedSums {
    static constexpr std::uint64_t kMostPacked = std::uint64_t{1} << 24;
    static constexpr std::uint64_t kLane = std::uint64_t{1} << 32;
    static constexpr std::size_t kCells = ClipColourCounter::kCells;
    using CellMoments = ClipColourCounter::CellMoments;

    // A cell's two sets, each of red | green << 32 and blue | weight << 32. The halves of one set
    // lie apart, so that the compiler does not pair a pixel's two additions in a vector register, at
    // the cost of four moves.
    struct Packed {
        std::uint64_t redGreen[2], blueWeight[2];
    };
    // Zeroed by the system page by page as they are first touched: a frame touches few of the cells.
    struct FreeMemory {
        void operator()(void* memory) const { std::free(memory); }
    };
    std::unique_ptr<Packed[], FreeMemory> cells{static_cast<Packed*>(std::calloc(kCells, sizeof(Packed)))};
    // Cells with sums are flagged (a store, no load, in the loop over pixels) and found by a pass over
    // the flags, eight at a time.
    std::vector<std::uint64_t> flagWords = std::vector<std::uint64_t>(kCells / 8, 0);
    std::uint64_t pixels = 0;  // in the sums, at most kMostPacked

    BYTE* Flags() { return reinterpret_cast<BYTE*>(flagWords.data()); }

    static std::size_t CellOf(std::uint32_t colour) {
        return (colour >> 9 & 0x7C00) | (colour >> 6 & 0x3E0) | (colour >> 3 & 0x1F);
    }

    // n pixels of one colour into the sums of the given turn (0 or 1); room for them was made before.
    // The arrays are passed on their own, so that a loop over pixels keeps them in registers (the
    // compiler must assume that every byte written may change the fields of the structure).
    [[gnu::always_inline]] static void AddRun(Packed* sumsOf, BYTE* flags, std::uint32_t colour, std::uint64_t n,
                                              std::size_t turn) {
        const std::size_t cell = CellOf(colour);
        flags[cell] = 1;
        Packed& sums = sumsOf[cell];
        sums.redGreen[turn] += n * (std::uint64_t{colour >> 16} | std::uint64_t{colour & 0xFF00} << 24);
        sums.blueWeight[turn] += n * (std::uint64_t{colour & 0xFF} | kLane);
    }
    // The same for 1 << Shift pixels, given by their channels.
    template <int Shift>
    [[gnu::always_inline]] static void AddShifted(Packed* sumsOf, BYTE* flags, std::uint32_t red, std::uint32_t green,
                                                  std::uint32_t blue, std::size_t turn) {
        const std::size_t cell = (red & 0xF8) << 7 | (green & 0xF8) << 2 | blue >> 3;
        flags[cell] = 1;
        Packed& sums = sumsOf[cell];
        sums.redGreen[turn] += (std::uint64_t{red} | std::uint64_t{green} << 32) << Shift;
        sums.blueWeight[turn] += (std::uint64_t{blue} | kLane) << Shift;
    }
    // The sums of one cell's pixels (weight and channels), packed, added in; room was made before.
    void AddMoments(std::size_t cell, const CellMoments& moments) {
        Flags()[cell] = 1;
        cells[cell].redGreen[0] += moments.red | moments.green << 32;
        cells[cell].blueWeight[0] += moments.blue | moments.weight << 32;
    }

    // Calls visit(cell, sums) for every flagged cell, with its two sets of sums added up.
    template <class Visit>
    void ForEachCell(const Visit& visit) const {
        const BYTE* flags = reinterpret_cast<const BYTE*>(flagWords.data());
        for (std::size_t word = 0; word < flagWords.size(); ++word) {
            if (flagWords[word] == 0) continue;
            for (std::size_t cell = word * 8; cell < word * 8 + 8; ++cell) {
                if (!flags[cell]) continue;
                const std::uint64_t* rg = cells[cell].redGreen;
                const std::uint64_t* bw = cells[cell].blueWeight;
                visit(cell, CellMoments{(bw[0] >> 32) + (bw[1] >> 32), (rg[0] & 0xFFFFFFFF) + (rg[1] & 0xFFFFFFFF),
                                        (rg[0] >> 32) + (rg[1] >> 32), (bw[0] & 0xFFFFFFFF) + (bw[1] & 0xFFFFFFFF)});
            }
        }
    }

    void Clear() {
        BYTE* flags = Flags();
        for (std::size_t word = 0; word < flagWords.size(); ++word) {
            if (flagWords[word] == 0) continue;
            for (std::size_t cell = word * 8; cell < word * 8 + 8; ++cell)
                if (flags[cell]) cells[cell] = Packed{};
            flagWords[word] = 0;
        }
        pixels = 0;
    }
};

// A worker's counts: the histogram's packed sums of its frames and, while they are few, the exact
// colours of the frame it counts in a small open-addressed set. The packed sums move into 64-bit totals
// before they could overflow. The rows of a large frame that are sampled are counted in parts, on all
// cores.
struct ColourTally::Work {
    static constexpr int kSlotBits = 16;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;  // twice kMostExactColours
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    static constexpr std::uint64_t kMostPacked = PackedSums::kMostPacked;
    static constexpr std::size_t kCells = ClipColourCounter::kCells;
    using CellMoments = ClipColourCounter::CellMoments;

    PackedSums packed;
    std::vector<std::unique_ptr<PackedSums>> parts;  // for a large frame's sampled rows, made when first needed
    std::vector<CellMoments> wide;  // the moved sums of a large frame, made when first needed
    bool wideUsed = false;
    std::vector<std::uint32_t> keys = std::vector<std::uint32_t>(kSlots, kEmpty);
    std::vector<std::uint32_t> counts = std::vector<std::uint32_t>(kSlots, 0);  // a frame has < 2^32 pixels
    std::vector<std::uint16_t> usedSlots = std::vector<std::uint16_t>(ClipColourCounter::kMostExactColours);
    std::size_t distinct = 0;
    bool tooMany = false;
    bool trueColour = false;
    bool keptOnly = false;  // true-colour rows counted into the exact colours alone, not yet into the histogram
    bool broken = false;    // a count ran out of memory part way: the sums are not whole
    std::uint64_t pixels = 0;  // of the frame
    std::vector<std::uint32_t> valueCounts;  // scratch for 16-bit values, made when first needed
    std::vector<std::uint32_t> sample;       // a frame given up on: the colours of every kSampleStep-th pixel of every kSampleStep-th row

    // Ready for the next frame; the histogram's sums stay.
    void ClearFrame() {
        for (std::size_t i = 0; i < distinct; ++i) keys[usedSlots[i]] = kEmpty, counts[usedSlots[i]] = 0;
        distinct = 0;
        tooMany = false;
        trueColour = false;
        keptOnly = false;
        pixels = 0;
        sample.clear();
    }
    void ClearSums() {
        packed.Clear();
        if (wideUsed) std::fill(wide.begin(), wide.end(), CellMoments{});
        wideUsed = false;
        broken = false;
    }

    void AddPacked(std::uint32_t colour, std::uint64_t n, std::size_t turn) {
        PackedSums::AddRun(packed.cells.get(), packed.Flags(), colour, n, turn);
    }

    // False, and the frame given up on, when the set is full.
    bool AddExact(std::uint32_t colour, std::uint64_t n) {
        std::size_t slot = (colour * 0x9E3779B1u) >> (32 - kSlotBits);
        while (keys[slot] != colour) {
            if (keys[slot] == kEmpty) {
                if (distinct == ClipColourCounter::kMostExactColours) {
                    tooMany = true;
                    return false;
                }
                keys[slot] = colour;
                usedSlots[distinct++] = static_cast<std::uint16_t>(slot);
                break;
            }
            slot = (slot + 1) & (kSlots - 1);
        }
        counts[slot] += static_cast<std::uint32_t>(n);
        return true;
    }

    // The exact colours counted alone into the histogram, once the frame is given up on or ends.
    void MoveKeptColours() {
        if (!keptOnly) return;
        keptOnly = false;
        for (std::size_t i = 0; i < distinct; ++i) AddToHistogram(keys[usedSlots[i]], counts[usedSlots[i]]);
    }

    // Moves the packed sums into the 64-bit totals (made on the first move: may throw bad_alloc).
    void MovePacked() {
        if (wide.empty()) wide.assign(kCells, CellMoments{});
        packed.ForEachCell([&](std::size_t cell, const CellMoments& sums) {
            CellMoments& to = wide[cell];
            to.weight += sums.weight, to.red += sums.red, to.green += sums.green, to.blue += sums.blue;
        });
        packed.Clear();
        wideUsed = true;
    }

    // Room in the packed sums for n more pixels, which are then counted as there.
    void MakeRoom(std::uint64_t n) {
        if (packed.pixels + n > kMostPacked) MovePacked();
        packed.pixels += n;
    }

    // Any number of pixels of one colour.
    void Add(std::uint32_t colour, std::uint64_t n) {
        if (!tooMany) AddExact(colour, n);
        pixels += n;
        AddToHistogram(colour, n);
    }

    // Any number of pixels of one colour into the histogram alone, already counted in pixels.
    void AddToHistogram(std::uint32_t colour, std::uint64_t n) {
        while (n > 0) {
            if (packed.pixels == kMostPacked) MovePacked();
            const std::uint64_t part = std::min(n, kMostPacked - packed.pixels);
            packed.pixels += part;
            AddPacked(colour, part, 0);
            n -= part;
        }
    }
};

std::uint64_t FrameColoursBytes(std::uint64_t pixels) {
    using Tally = ColourTally::Work;
    std::uint64_t bytes = Tally::kCells * sizeof(PackedSums::Packed) + Tally::kCells;
    bytes += std::min<std::uint64_t>(ClipColourCounter::kMostExactColours, pixels) * 2 * sizeof(std::uint32_t);  // the frame's exact colours
    bytes += Tally::kSlots * (sizeof(std::uint32_t) + sizeof(std::uint32_t));
    bytes += ClipColourCounter::kMostExactColours * sizeof(std::uint16_t);
    bytes += kSixteenBitValues * sizeof(std::uint32_t);
    if (pixels > Tally::kMostPacked) bytes += Tally::kCells * sizeof(ClipColourCounter::CellMoments);
    // The grid, in the worker's tally and in the frame's colours.
    bytes += 2 * (pixels / (ClipColourCounter::kSampleStep * ClipColourCounter::kSampleStep) + pixels / ClipColourCounter::kSampleStep + 1) * sizeof(std::uint32_t);
    return bytes;
}

FrameColours::FrameColours() = default;
FrameColours::~FrameColours() = default;
ColourTally::ColourTally() = default;
ColourTally::~ColourTally() = default;

bool ColourTally::HasRoomFor(std::uint64_t pixels) const {
    return !work_ || work_->packed.pixels + pixels <= Work::kMostPacked;
}

void ColourTally::MoveSumsTo(ColourTally& total) {
    if (!work_) return;
    if (!total.work_) total.work_ = std::make_unique<Work>();
    Work& from = *work_;
    Work& to = *total.work_;
    if (to.wide.empty()) to.wide.assign(Work::kCells, Work::CellMoments{});
    auto add = [&](std::size_t cell, const Work::CellMoments& sums) {
        Work::CellMoments& into = to.wide[cell];
        into.weight += sums.weight, into.red += sums.red, into.green += sums.green, into.blue += sums.blue;
    };
    from.packed.ForEachCell(add);
    if (from.wideUsed)
        for (std::size_t i = 0; i < Work::kCells; ++i) add(i, from.wide[i]);
    to.wideUsed = true;
    to.broken = to.broken || from.broken;
    from.ClearSums();
}

namespace {

using Tally = ColourTally::Work;

// Pixels of a row counted at a time: a part of a row never overflows the packed sums.
constexpr int kRowPart = 1 << 20;

// Adds pixels [x0, end) of a row, each standing for weight pixels, a run of one colour at a time:
// flat artwork costs one addition a run. Room for them is made first.
template <class ColourAt>
void CountRowPart(Tally& tally, int x0, int end, std::uint64_t weight, const ColourAt& readColour) {
    const ColourAt colourAt = readColour;  // its row pointer kept in a register
    tally.MakeRoom(static_cast<std::uint64_t>(end - x0) * weight);
    tally.pixels += static_cast<std::uint64_t>(end - x0) * weight;
    PackedSums::Packed* const cells = tally.packed.cells.get();
    BYTE* const flags = tally.packed.Flags();
    std::uint32_t run = colourAt(x0);
    std::uint64_t length = weight;
    for (int x = x0 + 1; x < end; ++x) {
        const std::uint32_t colour = colourAt(x);
        if (colour == run) {
            length += weight;
            continue;
        }
        PackedSums::AddRun(cells, flags, run, length, static_cast<std::size_t>(x & 1));
        run = colour;
        length = weight;
    }
    PackedSums::AddRun(cells, flags, run, length, static_cast<std::size_t>(end & 1));
}

// While a frame's colours are kept exactly, its rows go to their set alone, a run at a time: the
// histogram takes the set once (MoveKeptColours). Returns where a run that did not fit the set
// starts (the frame is then given up on), else end; the pixels before it are counted.
template <class ColourAt>
int CountRowExactly(Tally& tally, int x0, int end, std::uint64_t weight, const ColourAt& readColour) {
    const ColourAt colourAt = readColour;  // its row pointer kept in a register
    std::uint32_t run = colourAt(x0);
    std::uint64_t length = weight;
    int start = x0;
    for (int x = x0 + 1; x < end; ++x) {
        const std::uint32_t colour = colourAt(x);
        if (colour == run) {
            length += weight;
            continue;
        }
        if (!tally.AddExact(run, length)) break;
        run = colour;
        length = weight;
        start = x;
    }
    if (!tally.tooMany) tally.AddExact(run, length);
    const int stopped = tally.tooMany ? start : end;
    tally.pixels += static_cast<std::uint64_t>(stopped - x0) * weight;
    return stopped;
}

// The pixels of a row by their channels, for the count pixel by pixel: stored rows byte by byte,
// which costs fewer instructions than taking a word apart.
template <int Stride>
struct StoredPixels {
    const std::uint8_t* row;
    [[gnu::always_inline]] void operator()(int x, std::uint32_t& red, std::uint32_t& green, std::uint32_t& blue) const {
        const std::uint8_t* p = row + Stride * static_cast<std::size_t>(x);
        blue = p[0], green = p[1], red = p[2];
    }
};
struct WordPixels {
    const std::uint32_t* row;
    [[gnu::always_inline]] void operator()(int x, std::uint32_t& red, std::uint32_t& green, std::uint32_t& blue) const {
        const std::uint32_t colour = row[x];
        blue = colour & 0xFF, green = colour >> 8 & 0xFF, red = colour >> 16 & 0xFF;
    }
};

// Once only the histogram is left to fill, pixel by pixel (each standing for 1 << Shift): runs of one
// colour are rare in the pictures of many colours that get here, and looking for them costs more
// than they save. Two pixels a step, so that each goes to its set of sums without a test; both are
// read before either addition, as a store to the flags may change any byte for the compiler. Room
// for them was made before.
template <int Shift, class Pixels>
void CountPixelByPixel(PackedSums& sums, int x0, int end, Pixels pixels) {
    PackedSums::Packed* const cells = sums.cells.get();
    BYTE* const flags = sums.Flags();
    std::uint32_t r0, g0, b0, r1, g1, b1;
    int x = x0;
    if ((x & 1) != 0 && x < end) {
        pixels(x++, r0, g0, b0);
        PackedSums::AddShifted<Shift>(cells, flags, r0, g0, b0, 1);
    }
    for (; x + 2 <= end; x += 2) {
        pixels(x, r0, g0, b0);
        pixels(x + 1, r1, g1, b1);
        PackedSums::AddShifted<Shift>(cells, flags, r0, g0, b0, 0);
        PackedSums::AddShifted<Shift>(cells, flags, r1, g1, b1, 1);
    }
    if (x < end) {
        pixels(x, r0, g0, b0);
        PackedSums::AddShifted<Shift>(cells, flags, r0, g0, b0, 0);
    }
}

template <class Pixels>
void CountPixelByPixel(PackedSums& sums, int x0, int end, std::uint64_t weight, Pixels pixels) {
    if (weight == 2) CountPixelByPixel<1>(sums, x0, end, pixels);
    else CountPixelByPixel<0>(sums, x0, end, pixels);
}

template <class ColourAt, class Pixels>
void CountRow(Tally& tally, int width, std::uint64_t weight, const ColourAt& colourAt, Pixels pixels) {
    for (int x0 = 0; x0 < width; x0 += kRowPart) {
        const int end = std::min(width, x0 + kRowPart);
        if (tally.tooMany && weight <= 2) {
            tally.MakeRoom(static_cast<std::uint64_t>(end - x0) * weight);
            tally.pixels += static_cast<std::uint64_t>(end - x0) * weight;
            CountPixelByPixel(tally.packed, x0, end, weight, pixels);
        } else if (tally.tooMany) {
            CountRowPart(tally, x0, end, weight, colourAt);
        } else {
            const int stopped = CountRowExactly(tally, x0, end, weight, colourAt);
            if (stopped == end) continue;
            tally.MoveKeptColours();
            CountRowPart(tally, stopped, end, weight, colourAt);
        }
    }
}

// A sampled row, pixel by pixel, into sums that have room for it, whatever form the bitmap keeps.
void CountSampledRow(const HBITMAP__& bitmap, int y, std::uint64_t weight, PackedSums& sums) {
    const int width = bitmap.width;
    const StoredRows& stored = bitmap.stored;
    if (stored.bytesPerPixel == 3) {
        const std::uint8_t* row = stored.row(y);
        CountPixelByPixel(sums, 0, width, weight, StoredPixels<3>{row});
    } else if (stored.bytesPerPixel == 4) {
        const std::uint8_t* row = stored.row(y);
        CountPixelByPixel(sums, 0, width, weight, StoredPixels<4>{row});
    } else {
        const std::uint32_t* row = &bitmap.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
        CountPixelByPixel(sums, 0, width, weight, WordPixels{row});
    }
}

// The sampled rows of a large frame, from firstSampled on, in a fixed number of parts (not one a
// thread, so that the counts do not depend on the number of cores), each into sums of its own that
// hold it, on all cores; then the parts are added in. False when the frame is not large, or its
// parts would not fit the packed sums, or there is no memory for them, or the bands would all run
// on this thread (a frame worker's: the parts' sums would only take memory): the rows are then
// counted one by one. Either way the sums are the same.
constexpr int kRowParts = 8;
constexpr std::uint64_t kPixelsWorthParts = std::uint64_t{1} << 20;

bool CountSampledRowsInParts(const HBITMAP__& bitmap, int firstSampled, Tally& tally) {
    const int height = bitmap.height;
    const int sampled = (height - firstSampled + 1) / 2;  // rows firstSampled, firstSampled + 2, ...
    const std::uint64_t width = static_cast<std::uint64_t>(bitmap.width);
    const std::uint64_t pixels = 2 * width * static_cast<std::uint64_t>(sampled);
    if (pixels < kPixelsWorthParts || pixels / kRowParts + 2 * width > PackedSums::kMostPacked) return false;
    if (BandsStayOnThisThread()) return false;
    try {
        while (tally.parts.size() < kRowParts) {
            tally.parts.push_back(std::make_unique<PackedSums>());
            if (!tally.parts.back()->cells) throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        tally.parts.clear();
        return false;
    }
    auto countParts = [&](int first, int end) noexcept {
        for (int part = first; part < end; ++part) {
            PackedSums& sums = *tally.parts[static_cast<std::size_t>(part)];
            const int from = static_cast<int>(static_cast<long long>(sampled) * part / kRowParts);
            const int to = static_cast<int>(static_cast<long long>(sampled) * (part + 1) / kRowParts);
            for (int k = from; k < to; ++k) {
                const int y = firstSampled + 2 * k;
                const std::uint64_t weight = y + 1 < height ? 2 : 1;
                sums.pixels += width * weight;
                CountSampledRow(bitmap, y, weight, sums);
            }
        }
    };
    RunInBands(kRowParts, 1, countParts);
    for (const auto& part : tally.parts) {
        tally.MakeRoom(part->pixels);
        tally.pixels += part->pixels;
        part->ForEachCell([&](std::size_t cell, const ClipColourCounter::CellMoments& sums) { tally.packed.AddMoments(cell, sums); });
        part->Clear();
    }
    return true;
}

// Whether a frame whose first rows have shown this many colours will show more than can be kept
// exactly, by the rate at which they came: a photograph shows thousands in its first few rows and is
// given up on there, where a hashing of all its pixels would double the save's time, while a gradient
// or drawn art of some thousands keeps its exact colours. Up to kAlwaysExactColours colours are kept
// whatever their rate.
bool WillShowTooManyColours(std::size_t distinct, int rowsCounted, int height) {
    return distinct > ClipColourCounter::kAlwaysExactColours &&
           static_cast<std::uint64_t>(distinct) * static_cast<std::uint64_t>(height) >
               ClipColourCounter::kMostExactColours / 2 * static_cast<std::uint64_t>(rowsCounted);
}

// True-colour rows, top to bottom. Once the frame has shown more colours than can be kept exactly,
// only its histogram is left to fill, and from the next even row on every even row, counted twice,
// fills it as well: measured on the benchmark's sets, the table's PSNR moved by at most 0.02 dB, and
// counting takes half the time (and the pairs starting on even rows gave the sets' tables the PSNR of
// the pairs counted before, when a clip's rows were sampled once the clip had too many colours).
// Which rows are left out follows from the frame's own pixels alone.
void CountTrueColourRows(const HBITMAP__& bitmap, Tally& tally) {
    const int width = bitmap.width, height = bitmap.height;
    const StoredRows& stored = bitmap.stored;
    int firstSampled = -1;  // the first even row after the one that showed too many colours
    tally.keptOnly = true;
    for (int y = 0; y < height; ++y) {
        std::uint64_t weight = 1;
        if (firstSampled < 0 && tally.tooMany && (y & 1) == 0) {
            firstSampled = y;
            if (CountSampledRowsInParts(bitmap, firstSampled, tally)) return;
        }
        if (firstSampled >= 0) {
            if ((y - firstSampled) & 1) continue;
            weight = y + 1 < height ? 2 : 1;
        }
        if (stored.bytesPerPixel == 3) {
            // Blue, green and red, and the next byte, in one load: the colour, once that byte is
            // masked off; the last pixel, whose next byte may lie beyond the file, byte by byte.
            const std::uint8_t* row = stored.row(y);
            CountRow(tally, width - 1, weight, [row](int x) {
                std::uint32_t word;
                std::memcpy(&word, row + 3 * static_cast<std::size_t>(x), sizeof word);
                return word & 0xFFFFFF;
            }, StoredPixels<3>{row});
            const std::uint8_t* last = row + 3 * static_cast<std::size_t>(width - 1);
            const std::uint32_t colour = PackRgb(last[2], last[1], last[0]);
            tally.pixels += weight;
            if (tally.tooMany || !tally.AddExact(colour, weight)) {
                tally.MoveKeptColours();
                tally.MakeRoom(weight);
                tally.AddPacked(colour, weight, 0);
            }
        } else if (stored.bytesPerPixel == 4) {
            const std::uint8_t* row = stored.row(y);
            CountRow(tally, width, weight, [row](int x) {
                std::uint32_t word;
                std::memcpy(&word, row + 4 * static_cast<std::size_t>(x), sizeof word);
                return word & 0xFFFFFF;
            }, StoredPixels<4>{row});
        } else {
            const std::uint32_t* row = &bitmap.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
            CountRow(tally, width, weight, [row](int x) { return row[x] & 0xFFFFFF; }, WordPixels{row});
        }
        if (!tally.tooMany && WillShowTooManyColours(tally.distinct, y + 1, height)) tally.tooMany = true;
        if (tally.tooMany) tally.MoveKeptColours();
    }
    tally.MoveKeptColours();
}

// Indexed pictures and 16-bit rows are counted by value first, then each value's colour is added once.
// Neighbouring pixels go to four sets of counts in turn: an index that repeats would otherwise wait
// for its count's last addition.
void CountIndices(const HBITMAP__& bitmap, Tally& tally) {
    std::uint32_t partial[4][256] = {};
    const std::uint8_t* indices = bitmap.indexed.indices.data();
    const std::size_t pixels = bitmap.indexed.indices.size();
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        ++partial[0][indices[i]], ++partial[1][indices[i + 1]];
        ++partial[2][indices[i + 2]], ++partial[3][indices[i + 3]];
    }
    for (; i < pixels; ++i) ++partial[0][indices[i]];
    std::uint32_t counts[256];
    for (int k = 0; k < 256; ++k) counts[k] = partial[0][k] + partial[1][k] + partial[2][k] + partial[3][k];
    const std::vector<std::uint32_t>& table = bitmap.indexed.table;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (counts[i] != 0) tally.Add(table[i] & 0xFFFFFF, counts[i]);
}

// Packed rows are counted a byte at a time, and each byte value's count then goes to the indices of
// its pixels; a row's last pixels that share a byte with its padding are counted one by one.
void CountPackedIndices(const HBITMAP__& bitmap, Tally& tally) {
    const PackedIndexRows& packed = bitmap.indexed.packed;
    const int perByte = packed.PixelsPerByte();
    const int whole = bitmap.width / perByte;
    std::uint32_t partial[4][256] = {};
    std::uint32_t counts[256] = {};
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* row = packed.row(y);
        int i = 0;
        for (; i + 4 <= whole; i += 4) ++partial[0][row[i]], ++partial[1][row[i + 1]], ++partial[2][row[i + 2]], ++partial[3][row[i + 3]];
        for (; i < whole; ++i) ++partial[0][row[i]];
        for (int x = whole * perByte; x < bitmap.width; ++x) ++counts[packed.IndexIn(row, x)];
    }
    const unsigned mask = (1u << packed.depth) - 1;
    for (unsigned value = 0; value < 256; ++value) {
        const std::uint32_t n = partial[0][value] + partial[1][value] + partial[2][value] + partial[3][value];
        if (n == 0) continue;
        for (int k = 0; k < perByte; ++k) counts[value >> (8 - packed.depth * (k + 1)) & mask] += n;
    }
    const std::vector<std::uint32_t>& table = bitmap.indexed.table;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (counts[i] != 0) tally.Add(table[i] & 0xFFFFFF, counts[i]);
}

void CountSixteenBitRows(const HBITMAP__& bitmap, Tally& tally) {
    if (tally.valueCounts.empty()) tally.valueCounts.resize(kSixteenBitValues);
    std::vector<std::uint32_t>& counts = tally.valueCounts;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* p = bitmap.stored.row(y);
        for (int x = 0; x < bitmap.width; ++x, p += 2) ++counts[std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8];
    }
    for (std::size_t value = 0; value < counts.size(); ++value)
        if (counts[value] != 0) {
            tally.Add(bitmap.stored.colours[value] & 0xFFFFFF, counts[value]);
            counts[value] = 0;
        }
}

// How much a grid pixel weighs, in 64ths of a pixel, by how flat the picture is around it: the
// differences of its channels from its neighbours' to the right and below, summed (up to 6 x 255).
// Banding shows in flat parts (sky, petals, gradients), where the eye forgives error in grain and at
// edges: a flat pixel weighs 4 pixels, falling as 64 / (64 + spread) to a fifth of a pixel. Measured
// with butteraugli against every pixel weighing one: photographs 3.969 to 3.901, the zoom 1.004 to
// 0.971, the video 2.560 to 2.514, the pan 0.765 to 0.773; twice or four times, or a fall at 32,
// scored between; the spread of the 3 x 3 neighbourhood scored about the same (photographs 3.905,
// the pan 0.779) at three times the cost; the channels raised to 0.8 for k-means scored worse (the
// pan 0.811, the zoom 1.014).
constexpr int kMostSpread = 6 * 255;

struct GridWeights {
    std::uint8_t of[kMostSpread + 1];
    constexpr GridWeights() : of() {
        for (int spread = 0; spread <= kMostSpread; ++spread) {
            const int weight = 13 + 243 * 64 / (64 + spread);  // 64 x (0.2 + 3.8 x 64 / (64 + spread))
            of[spread] = static_cast<std::uint8_t>(std::min(weight, 255));
        }
    }
};
constexpr GridWeights kGridWeights;

std::uint32_t ChannelDifferences(std::uint32_t a, std::uint32_t b) {
    auto apart = [](std::uint32_t x, std::uint32_t y) { return x > y ? x - y : y - x; };
    return apart(a & 0xFF, b & 0xFF) + apart(a >> 8 & 0xFF, b >> 8 & 0xFF) + apart(a >> 16 & 0xFF, b >> 16 & 0xFF);
}

// A frame given up on keeps the colours of a grid of its pixels, every kSampleStep-th of every
// kSampleStep-th row, for the clip's k-means passes: the clip's colours themselves, where the
// histogram's cells give only their means. Each keeps its weight (kGridWeights) in its top byte; a
// pixel on the last column or row takes the neighbour before it.
template <class ColourAt>
void SampleGrid(int width, int height, const ColourAt& colourAt, std::vector<std::uint32_t>& sample) {
    constexpr int step = static_cast<int>(ClipColourCounter::kSampleStep);
    sample.reserve(static_cast<std::size_t>((width + step - 1) / step) * static_cast<std::size_t>((height + step - 1) / step));
    for (int y = 0; y < height; y += step) {
        const int beside = y + 1 < height ? y + 1 : std::max(y - 1, 0);
        for (int x = 0; x < width; x += step) {
            const std::uint32_t colour = colourAt(x, y);
            const std::uint32_t right = colourAt(x + 1 < width ? x + 1 : std::max(x - 1, 0), y);
            const std::uint32_t below = colourAt(x, beside);
            const std::uint32_t spread = ChannelDifferences(colour, right) + ChannelDifferences(colour, below);
            sample.push_back(colour | std::uint32_t{kGridWeights.of[spread]} << 24);
        }
    }
}

void SampleTrueColours(const HBITMAP__& bitmap, Tally& tally) {
    const StoredRows& stored = bitmap.stored;
    if (stored.bytesPerPixel != 0) {
        const std::size_t bytes = static_cast<std::size_t>(stored.bytesPerPixel);
        SampleGrid(bitmap.width, bitmap.height, [&](int x, int y) {
            return stored.colourAt(stored.row(y) + static_cast<std::size_t>(x) * bytes) & 0xFFFFFF;
        }, tally.sample);
    } else {
        const std::uint32_t* pixels = bitmap.pixels.data();
        const std::size_t width = static_cast<std::size_t>(bitmap.width);
        SampleGrid(bitmap.width, bitmap.height, [&](int x, int y) {
            return pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] & 0xFFFFFF;
        }, tally.sample);
    }
}

}  // namespace

bool CountFrameColours(HBITMAP handle, FrameColours* colours, ColourTally* counting) {
    HBITMAP__* bitmap = LiveBitmap(handle);
    if (!bitmap || !colours || !counting) return false;
    colours->exact_.clear();
    colours->grid_.clear();
    colours->pixels_ = 0;
    colours->tooMany_ = colours->trueColour_ = false;
    try {
        if (!counting->work_) {
            auto made = std::make_unique<Tally>();
            if (!made->packed.cells) return false;
            counting->work_ = std::move(made);
        }
        Tally& tally = *counting->work_;
        tally.ClearFrame();
        const bool indexed = bitmap->stored.bytesPerPixel == 0 && !bitmap->indexed.Empty();
        if (indexed && bitmap->indexed.packed.depth != 0) {
            CountPackedIndices(*bitmap, tally);
        } else if (indexed) {
            CountIndices(*bitmap, tally);
        } else {
            tally.trueColour = true;
            if (bitmap->stored.bytesPerPixel == 2) CountSixteenBitRows(*bitmap, tally);
            else CountTrueColourRows(*bitmap, tally);
            if (tally.tooMany) SampleTrueColours(*bitmap, tally);
        }
        // What the save's own thread takes of the frame, in frame order: its exact colours in a short
        // list, or its grid (the grids trade places, each keeping its memory from frame to frame).
        if (tally.tooMany) {
            colours->grid_.swap(tally.sample);
        } else {
            colours->exact_.resize(tally.distinct);
            for (std::size_t i = 0; i < tally.distinct; ++i) {
                const std::size_t slot = tally.usedSlots[i];
                colours->exact_[i] = {tally.keys[slot], tally.counts[slot]};
            }
        }
        colours->pixels_ = tally.pixels;
        colours->tooMany_ = tally.tooMany;
        colours->trueColour_ = tally.trueColour;
        tally.ClearFrame();
    } catch (const std::bad_alloc&) {
        if (counting->work_) counting->work_->ClearFrame(), counting->work_->broken = true;
        colours->exact_.clear();
        colours->grid_.clear();
        return false;
    }
    return true;
}

ClipColourCounter::ClipColourCounter() = default;
ClipColourCounter::~ClipColourCounter() = default;

// The totals are made on first use, so that a counter costs nothing until used.
bool ClipColourCounter::Prepare() {
    if (unusable_) return false;
    if (!cells_.empty()) return true;
    try {
        cells_.assign(kCells, CellMoments{});
        keys_.assign(std::size_t{1} << kClipSlotBits, ColourTally::Work::kEmpty);
        counts_.assign(std::size_t{1} << kClipSlotBits, 0);
    } catch (const std::bad_alloc&) {
        cells_.clear();
        unusable_ = true;
    }
    return !unusable_;
}

bool ClipColourCounter::AddExact(std::uint32_t colour, std::uint64_t pixels) {
    constexpr std::size_t kSlots = std::size_t{1} << kClipSlotBits;
    std::size_t slot = (colour * 0x9E3779B1u) >> (32 - kClipSlotBits);
    while (keys_[slot] != colour) {
        if (keys_[slot] == ColourTally::Work::kEmpty) {
            if (distinct_ == kMostClipExactColours) return false;
            keys_[slot] = colour;
            ++distinct_;
            break;
        }
        slot = (slot + 1) & (kSlots - 1);
    }
    counts_[slot] += pixels;
    return true;
}

bool ClipColourCounter::Add(const FrameColours& frame) {
    if (!Prepare()) return false;
    // A frame's exact colours, or the grid of a frame given up on, each pixel standing for its
    // share of the frame; once they are too many for the set, the clip has only its histogram.
    tooMany_ = tooMany_ || frame.tooMany_;
    for (std::size_t i = 0; i < frame.grid_.size() && !overflowed_; ++i)
        overflowed_ = !AddExact(frame.grid_[i] & 0xFFFFFF, frame.grid_[i] >> 24);
    for (std::size_t i = 0; i < frame.exact_.size() && !overflowed_; ++i)
        overflowed_ = !AddExact(frame.exact_[i].colour, frame.exact_[i].pixels);
    pixels_ += frame.pixels_;
    trueColour_ = trueColour_ || frame.trueColour_;
    return true;
}

bool ClipColourCounter::AddSums(ColourTally& counting) {
    if (!Prepare()) return false;
    if (!counting.work_) return true;
    Tally& tally = *counting.work_;
    if (tally.broken) {
        unusable_ = true;
        return false;
    }
    tally.packed.ForEachCell([&](std::size_t cell, const CellMoments& sums) {
        CellMoments& to = cells_[cell];
        to.weight += sums.weight, to.red += sums.red, to.green += sums.green, to.blue += sums.blue;
    });
    if (tally.wideUsed)
        for (std::size_t i = 0; i < kCells; ++i) {
            const CellMoments& from = tally.wide[i];
            CellMoments& to = cells_[i];
            to.weight += from.weight, to.red += from.red, to.green += from.green, to.blue += from.blue;
        }
    tally.ClearSums();
    return true;
}

bool ClipColourCounter::CountBitmap(HBITMAP bitmap) {
    if (!Prepare()) return false;
    if (!own_ || !ownTally_) {
        own_.reset(new (std::nothrow) FrameColours);
        ownTally_.reset(new (std::nothrow) ColourTally);
        if (!own_ || !ownTally_) return false;
    }
    return CountFrameColours(bitmap, own_.get(), ownTally_.get()) && Add(*own_) && AddSums(*ownTally_);
}

ColourCells ClipColourCounter::UsedCells() const {
    ColourCells used;
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].weight != 0) used.set(i);
    return used;
}

bool ClipColourCounter::Cells(std::vector<CellMoments>* cells) const {
    if (unusable_) return false;
    try {
        if (cells_.empty()) cells->assign(kCells, CellMoments{});
        else *cells = cells_;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool ClipColourCounter::ExactColours(std::vector<ExactColour>* colours) const {
    colours->clear();
    if (tooMany_) return false;
    return SeenColours(colours);
}

namespace {

// The set's colours are gathered by their red byte, so that each red's few colours are sorted on
// their own: in bands of the set's slots, each band's colours counted by red and then placed after
// those of every lower red and of the bands before it. A fixed number of bands, whatever the cores:
// the colours are unique, so that their order is the same however they are gathered.
constexpr int kGatherBands = 16;
constexpr int kReds = 256;

struct SeenGathering {
    const std::vector<std::uint32_t>& keys;
    const std::vector<std::uint64_t>& counts;
    std::vector<ClipColourCounter::ExactColour>& colours;
    std::vector<std::size_t> at = std::vector<std::size_t>(kGatherBands * kReds, 0);  // band-major
    std::size_t firstOfRed[kReds + 1] = {};

    std::size_t SlotsFrom(int band) const { return keys.size() * static_cast<std::size_t>(band) / kGatherBands; }

    void CountReds(int band) {
        std::size_t* reds = &at[static_cast<std::size_t>(band) * kReds];
        for (std::size_t slot = SlotsFrom(band); slot < SlotsFrom(band + 1); ++slot)
            if (keys[slot] != ColourTally::Work::kEmpty) ++reds[keys[slot] >> 16];
    }
    // Each band's first place for each red, and where each red starts; the total of colours.
    std::size_t PlaceReds() {
        std::size_t next = 0;
        for (int red = 0; red < kReds; ++red) {
            firstOfRed[red] = next;
            for (int band = 0; band < kGatherBands; ++band) {
                std::size_t& place = at[static_cast<std::size_t>(band) * kReds + static_cast<std::size_t>(red)];
                const std::size_t n = place;
                place = next;
                next += n;
            }
        }
        firstOfRed[kReds] = next;
        return next;
    }
    void Place(int band) {
        std::size_t* reds = &at[static_cast<std::size_t>(band) * kReds];
        for (std::size_t slot = SlotsFrom(band); slot < SlotsFrom(band + 1); ++slot)
            if (keys[slot] != ColourTally::Work::kEmpty) colours[reds[keys[slot] >> 16]++] = {keys[slot], counts[slot]};
    }
    void SortRed(int red) {
        std::sort(colours.begin() + static_cast<std::ptrdiff_t>(firstOfRed[red]),
                  colours.begin() + static_cast<std::ptrdiff_t>(firstOfRed[red + 1]),
                  [](const auto& a, const auto& b) { return a.colour < b.colour; });
    }
};

}  // namespace

bool ClipColourCounter::SeenColours(std::vector<ExactColour>* colours) const {
    colours->clear();
    if (unusable_ || overflowed_) return false;
    if (keys_.empty()) return true;
    try {
        SeenGathering gathering{keys_, counts_, *colours};
        auto countReds = [&](int first, int end) noexcept {
            for (int band = first; band < end; ++band) gathering.CountReds(band);
        };
        RunInBands(kGatherBands, 1, countReds);
        colours->resize(gathering.PlaceReds());
        auto place = [&](int first, int end) noexcept {
            for (int band = first; band < end; ++band) gathering.Place(band);
        };
        RunInBands(kGatherBands, 1, place);
        auto sortReds = [&](int first, int end) noexcept {
            for (int red = first; red < end; ++red) gathering.SortRed(red);
        };
        RunInBands(kReds, 16, sortReds);
    } catch (const std::bad_alloc&) {
        colours->clear();
        return false;
    }
    return true;
}

}  // namespace platform
