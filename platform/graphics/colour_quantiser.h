// Choosing one 256-colour table for a whole clip from the colours of all its frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/gdi_objects.h"

namespace platform {

// The colours of a whole clip, counted frame by frame before its table is chosen: a histogram of
// cells (five bits a channel) with their pixels' sums, for Wu's cuts, and the exact colours while they
// are few, so that a clip of few colours comes out exact and one of some thousands (greys, a few
// 256-colour files) gets its entries from its colours rather than from the histogram's cells.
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
    // Exact colours are kept up to this many.
    static constexpr std::size_t kMostExactColours = 4096;
    static constexpr std::size_t kCells = 32 * 32 * 32;

    ClipColourCounter();
    ~ClipColourCounter();
    ClipColourCounter(const ClipColourCounter&) = delete;
    ClipColourCounter& operator=(const ClipColourCounter&) = delete;

    // Counts every pixel of a bitmap in the form the loader keeps it (stored file rows at 2, 3 or 4
    // bytes a pixel, indices with their table, or 32-bit words), without expanding it. False when
    // the bitmap is not live or there is no memory (the counter is then unusable). Not for several
    // threads at once; the counting itself runs in bands on all cores.
    bool CountBitmap(HBITMAP bitmap);

    // The clip's histogram, kCells cells, red major; false when out of memory.
    bool Cells(std::vector<CellMoments>* cells) const;
    // The clip's colours with their counts, in ascending order of colour; false when the clip has more
    // than kMostExactColours colours (or the counter is unusable, or out of memory).
    bool ExactColours(std::vector<ExactColour>* colours) const;
    // Pixels counted so far.
    std::uint64_t Pixels() const { return pixels_; }

    struct Tally;  // one band's share of the counts

private:
    bool Prepare();
    std::vector<std::unique_ptr<Tally>> tallies_;
    std::uint64_t pixels_ = 0;
    bool unusable_ = false;
};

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
// an entry of its own (the first one free), and every other entry from the clip: its own colours when
// they fit, else Wu's cuts of the histogram refined by a few k-means passes over its cells with the
// static entries held. Entries left over are black. Match colours to it with
// LookupForTable(entries, 256, keyEntry), so that no other colour lands on the key's entry.
// False only when out of memory.
bool ChooseClipTable(const ClipColourCounter& colours, const ClipTableChoice& choice, ClipTable* table);

}  // namespace platform
