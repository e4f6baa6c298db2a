// Choosing one 256-colour table for a whole clip from the colours of all its frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/gdi.h"

namespace platform {

class FrameColours;
class ColourTally;

// The colours of a whole clip, added frame by frame before its table is chosen: a histogram of cells
// (five bits a channel) with their pixels' sums, for Wu's cuts, and the exact colours while they are
// few, so that a clip of few colours comes out exact and one of some thousands (greys, a few
// 256-colour files, gradients and drawn art up to kMostExactColours) gets its entries from its colours
// rather than from the histogram's cells.
class ClipColourCounter {
public:
    // Sums of one cell's pixels: their number and their channels.
    struct CellMoments {
        std::uint64_t weight = 0, red = 0, green = 0, blue = 0;
    };
    // A clip's colour (0x00RRGGBB) and how many pixels have it.
    struct ExactColour {
        std::uint32_t colour;
        std::uint64_t pixels;
    };
    // Exact colours are kept up to this many (a frame's and the clip's); a frame of true colour whose
    // rows show them at a rate that would pass half of them is given up on once it has shown more than
    // kAlwaysExactColours. Keeping 32,768 instead of 4,096 gave a gradient of 9,216 colours 0.24 dB
    // and a tenth less butteraugli; the give-up keeps photographs, which would be hashed whole, at
    // today's cost (a gradient of some thousand colours a frame costs a fifth more).
    static constexpr std::size_t kMostExactColours = 32768;
    static constexpr std::size_t kAlwaysExactColours = 4096;
    // The clip keeps more than a frame: frames of a pan or a zoom over one picture each hold fewer
    // than kMostExactColours, and all of them together some more; the clip's exact colours give its
    // k-means passes the colours themselves rather than the means of the histogram's cells.
    static constexpr std::size_t kMostClipExactColours = 262144;
    static constexpr int kClipSlotBits = 19;  // twice kMostClipExactColours
    // A frame given up on adds a grid of its pixels instead, this many apart across and down.
    static constexpr std::size_t kSampleStep = 8;
    static constexpr std::size_t kCells = kColourCellCount;

    ClipColourCounter();
    ~ClipColourCounter();
    ClipColourCounter(const ClipColourCounter&) = delete;
    ClipColourCounter& operator=(const ClipColourCounter&) = delete;

    // Adds what depends on the frames' order, one frame at a time in that order: its exact colours
    // (or the grid of a frame given up on) and its pixels (the adding is for one thread at a time).
    // False when there is no memory (the counter is then unusable).
    bool Add(const FrameColours& frame);
    // Adds the histogram's sums that a worker's tally gathered over its frames, and empties it. The
    // sums are whole numbers, so that the clip's are the same whichever worker counted which frame and
    // in whatever order the tallies are added: once each, at the end of the pass. False when there is
    // no memory (the counter is then unusable).
    bool AddSums(ColourTally& tally);
    // Counts a bitmap (CountFrameColours) and adds it, through tallies of the counter's own; false
    // when the bitmap is not live or there is no memory. Not for several threads at once.
    bool CountBitmap(HBITMAP bitmap);

    // The clip's histogram, kCells cells, red major; false when out of memory.
    bool Cells(std::vector<CellMoments>* cells) const;
    // The clip's colours with their counts, in ascending order of colour; false when the clip has more
    // than kMostClipExactColours colours, or one of its frames more than kMostExactColours (or the counter is unusable, or out of memory).
    bool ExactColours(std::vector<ExactColour>* colours) const;
    // The same, with a frame given up on standing in by the grid of its pixels, each counted for
    // kSampleStep squared: the clip's colours as k-means takes them. False when they are more than
    // kMostClipExactColours (or the counter is unusable, or out of memory).
    bool SeenColours(std::vector<ExactColour>* colours) const;
    // Pixels counted so far.
    std::uint64_t Pixels() const { return pixels_; }
    // True when some frame's pixels were counted one by one, not through the frame's colour table
    // (a frame of 16 bits or more): matching such a clip needs the lookup's grid.
    bool HasTrueColourFrames() const { return trueColour_; }
    // The histogram's cells that hold pixels: where the lookup of the clip's table is built.
    ColourCells UsedCells() const;

private:
    friend bool ChooseClipTable(const ClipColourCounter& colours, const struct ClipTableChoice& choice,
                                struct ClipTable* table);
    bool Prepare();
    bool AddExact(std::uint32_t colour, std::uint64_t pixels);
    std::vector<CellMoments> cells_;
    std::vector<std::uint32_t> keys_;  // an open-addressed set of the exact colours
    std::vector<std::uint64_t> counts_;
    std::size_t distinct_ = 0;
    bool tooMany_ = false;     // some frame was given up on: the clip is not exact
    bool overflowed_ = false;  // more colours were seen than the set holds
    std::unique_ptr<FrameColours> own_;  // for CountBitmap
    std::unique_ptr<ColourTally> ownTally_;
    std::uint64_t pixels_ = 0;
    bool trueColour_ = false;
    bool unusable_ = false;
};

// One frame's colours, as ClipColourCounter::Add takes them in frame order: its exact colours while
// it has few, else the grid of its pixels, in a short list each, so that the save's own thread reads
// only those. Filled by CountFrameColours, which needs nothing but the frame and a worker's tally, so
// frames may be counted on several threads at once. Kept from frame to frame, each count replacing
// what the one before it left.
class FrameColours {
public:
    FrameColours();
    ~FrameColours();
    FrameColours(const FrameColours&) = delete;
    FrameColours& operator=(const FrameColours&) = delete;

    // Pixels of the frame counted (every pixel once, sampled rows standing for those left out).
    std::uint64_t Pixels() const { return pixels_; }

private:
    friend bool CountFrameColours(HBITMAP bitmap, FrameColours* colours, ColourTally* tally);
    friend class ClipColourCounter;
    struct Exact {
        std::uint32_t colour, pixels;  // a frame has fewer than 2^32 pixels
    };
    std::vector<Exact> exact_;          // while the frame is not given up on
    std::vector<std::uint32_t> grid_;   // a frame given up on: its grid, each colour's weight in its top byte
    std::uint64_t pixels_ = 0;
    bool tooMany_ = false;
    bool trueColour_ = false;
};

// A frame worker's tally, kept from frame to frame: the histogram's sums of every frame it counts,
// until ClipColourCounter::AddSums takes them, and what counting a frame needs besides (the frame's
// set of exact colours, the counts of 16-bit values, the parts of a large frame). One a worker, not
// one a frame in flight: its memory is touched once for the whole pass.
class ColourTally {
public:
    ColourTally();
    ~ColourTally();
    ColourTally(const ColourTally&) = delete;
    ColourTally& operator=(const ColourTally&) = delete;

    // Whether the sums have room for a frame of so many pixels more before they must be widened to
    // 64-bit totals of their own.
    bool HasRoomFor(std::uint64_t pixels) const;
    // Moves the sums into total's 64-bit totals (made on the first move: may throw bad_alloc), leaving
    // these empty: so that tallies kept for a long pass need no such totals each.
    void MoveSumsTo(ColourTally& total);

    struct Work;

private:
    friend bool CountFrameColours(HBITMAP bitmap, FrameColours* colours, ColourTally* tally);
    friend class ClipColourCounter;
    std::unique_ptr<Work> work_;  // made on the first count
};

// The most a frame in flight holds while a frame worker counts it: its own colours and a worker's
// tally (its packed sums and flags, its exact colours, the counts of 16-bit values and, for a frame
// too large for the packed sums, their 64-bit totals).
std::uint64_t FrameColoursBytes(std::uint64_t pixels);

// Counts every pixel of a bitmap, in the form the loader keeps it (stored file rows at 2, 3 or 4
// bytes a pixel, indices with their table, or 32-bit words), without expanding it: its histogram's
// sums are added to the tally's, and its exact colours (or its grid) replace what colours held. How it
// counts depends on the frame alone: once its rows have shown more than kMostExactColours colours, or
// more than kAlwaysExactColours at a rate that would pass half of kMostExactColours, only the
// histogram is left to fill, and every second of its remaining rows, counted twice, fills it. False
// when the bitmap is not live or there is no memory; colours then hold nothing and the tally's sums
// are unusable. A bitmap is read by one count at a time, a tally used by one at a time.
bool CountFrameColours(HBITMAP bitmap, FrameColours* colours, ColourTally* tally);

struct ClipTableChoice {
    bool staticColours = true;    // the 20 static colours stay at 0..9 and 246..255
    bool hasKeyColour = false;    // the key colour gets an entry of its own
    std::uint32_t keyColour = 0;  // 0x00RRGGBB
};

struct ClipTable {
    std::array<RGBQUAD, 256> entries{};
    int keyEntry = -1;  // the key colour's entry, or -1
};

// Chooses the clip's table: the static colours at their places (unless left out), the key colour in
// an entry of its own (the static entry of its colour, if there is one, else the first one free), and
// every other entry from the clip: its own colours when they fit, else Wu's cuts of the histogram
// refined by a few k-means passes over its cells with the static entries held. Entries left over are
// black. No entry but the key's holds the key's colour: a chosen colour, or a black one left over,
// that would be the key takes the nearest colour that is not. Match colours to it with
// LookupForTable(entries, 256, keyEntry), so that no other colour lands on the key's entry.
// False only when out of memory.
bool ChooseClipTable(const ClipColourCounter& colours, const ClipTableChoice& choice, ClipTable* table);

}  // namespace platform
