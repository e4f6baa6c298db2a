// The clip's colour table: the static colours and the key in their entries, and the clip's own colours,
// exact when they fit, else from Wu's cuts refined by k-means, in the others.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/base/row_bands.h"
#include "platform/graphics/colour_quantiser.h"
#include "platform/graphics/colour_quantiser_parts.h"
#include "platform/graphics/colour_table.h"
#include "platform/graphics/static_colours.h"

namespace platform {
namespace {

using quantiser::AddCentresWhereNeeded;
using quantiser::Box;
using quantiser::Centre;
using quantiser::CumulativeMoments;
using quantiser::Moments;
using quantiser::Point;
using quantiser::RefineByMeans;
using quantiser::Sums;
using quantiser::SumsOf;
using quantiser::WuBoxes;

BYTE Channel(double value) { return static_cast<BYTE>(std::lround(std::clamp(value, 0.0, 255.0))); }

RGBQUAD EntryOf(std::uint32_t colour) { return RGBQUAD{BlueOf(colour), GreenOf(colour), RedOf(colour), 0}; }

std::uint32_t ColourOf(const RGBQUAD& e) { return PackRgb(e.rgbRed, e.rgbGreen, e.rgbBlue); }

// The entries that the clip's colours fill, in order.
std::vector<int> FreeEntries(const ClipTable& table, bool staticColours) {
    std::vector<int> free;
    for (int i = 0; i < 256; ++i) {
        bool isStatic = staticColours && IsStaticEntry(i);
        if (!isStatic && i != table.keyEntry) free.push_back(i);
    }
    return free;
}

// The clip's own colours, when they fit the free entries; false when they do not.
bool PlaceExactColours(const std::vector<ClipColourCounter::ExactColour>& exact, const ClipTableChoice& choice,
                       const std::vector<int>& free, ClipTable* table) {
    if (exact.empty()) return false;
    std::vector<std::uint32_t> own;
    for (const auto& c : exact) {
        if (choice.hasKeyColour && c.colour == choice.keyColour) continue;
        bool isStatic = false;
        if (choice.staticColours)
            for (int i : kStaticEntries) isStatic = isStatic || ColourOf(table->entries[static_cast<std::size_t>(i)]) == c.colour;
        if (!isStatic) own.push_back(c.colour);
    }
    if (own.size() > free.size()) return false;
    for (std::size_t i = 0; i < own.size(); ++i) table->entries[static_cast<std::size_t>(free[i])] = EntryOf(own[i]);
    return true;
}

// A colour counted exactly weighs its pixels to the power 0.75 in k-means, so that the many colours of
// few pixels in a smooth ramp are not all drawn into the few entries of the large flat parts. Measured
// with butteraugli: the 9,216-colour gradient 3.549 to 3.436, the pan 0.765 to 0.755 at 0.08 dB of PSNR,
// drawn art 0.155 to 0.160. On the grid of frames given up on it measured worse (photographs 3.969
// to 3.993) and is not used there; 0.5 scored the gradient 3.293 but drawn art 0.320.
constexpr double kExactWeightPower = 0.75;

// The clip's colours for k-means: its exact colours when they are known (the grid of frames given up
// on when the clip's colours are only seen), else the histogram's cells, each at its mean; with each
// one's first guess, the centre of the box it lies in. The exact colours, up to some hundred thousand,
// are made points in bands, each on its own.
void PointsOfClip(const std::vector<ClipColourCounter::CellMoments>& cells,
                  const std::vector<ClipColourCounter::ExactColour>& exact, bool counted, const ClipTableChoice& choice,
                  const std::vector<int>& centreOfCell, std::vector<Point>& points, std::vector<int>& assigned) {
    if (!exact.empty()) {
        points.resize(exact.size());
        assigned.resize(exact.size());
        auto pointsOf = [&](int first, int end) noexcept {
            for (int i = first; i < end; ++i) {
                const std::uint32_t colour = exact[static_cast<std::size_t>(i)].colour;
                std::uint32_t r = RedOf(colour), g = GreenOf(colour), b = BlueOf(colour);
                const double pixels = static_cast<double>(exact[static_cast<std::size_t>(i)].pixels);
                points[static_cast<std::size_t>(i)] = {double(r), double(g), double(b),
                                                       counted ? std::pow(pixels, kExactWeightPower) : pixels};
                assigned[static_cast<std::size_t>(i)] = centreOfCell[(r >> 3) << 10 | (g >> 3) << 5 | b >> 3];
            }
        };
        RunInBands(static_cast<int>(exact.size()), 4096, pointsOf);
        // The key's pixels stay on its entry: its colour, when the clip has it, is no point.
        if (!choice.hasKeyColour) return;
        const auto key = std::find_if(exact.begin(), exact.end(), [&](const auto& c) { return c.colour == choice.keyColour; });
        if (key == exact.end()) return;
        points.erase(points.begin() + (key - exact.begin()));
        assigned.erase(assigned.begin() + (key - exact.begin()));
        return;
    }
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].weight > 0) {
            double w = static_cast<double>(cells[i].weight);
            points.push_back({cells[i].red / w, cells[i].green / w, cells[i].blue / w, w});
            assigned.push_back(centreOfCell[i]);
        }
}

// The colour nearest to (r, g, b) that is not the key: the key's neighbours one step away in one
// channel, the nearest of them, ties to the first in the order red, green, blue, down before up.
RGBQUAD NearestColourBesides(std::uint32_t key, double r, double g, double b) {
    const int channels[3] = {RedOf(key), GreenOf(key), BlueOf(key)};
    const double wanted[3] = {r, g, b};
    double best = 1e300;
    int chosen[3] = {channels[0], channels[1], channels[2]};
    for (int channel = 0; channel < 3; ++channel)
        for (int step : {-1, 1}) {
            int moved[3] = {channels[0], channels[1], channels[2]};
            moved[channel] += step;
            if (moved[channel] < 0 || moved[channel] > 255) continue;
            double distance = 0;
            for (int k = 0; k < 3; ++k) distance += (moved[k] - wanted[k]) * (moved[k] - wanted[k]);
            if (distance < best) best = distance, std::copy(moved, moved + 3, chosen);
        }
    return RGBQUAD{static_cast<BYTE>(chosen[2]), static_cast<BYTE>(chosen[1]), static_cast<BYTE>(chosen[0]), 0};
}

// A centre's colour, rounded; one that rounds to the key moves to the nearest other colour.
RGBQUAD EntryOfCentre(const Centre& centre, const ClipTableChoice& choice) {
    const RGBQUAD entry{Channel(centre.b), Channel(centre.g), Channel(centre.r), 0};
    if (!choice.hasKeyColour || ColourOf(entry) != (choice.keyColour & 0xFFFFFF)) return entry;
    return NearestColourBesides(choice.keyColour & 0xFFFFFF, centre.r, centre.g, centre.b);
}

// On the grid of frames given up on, k-means measures distance with the channels weighed as the eye
// weighs them, red a half and blue 0.45 of green. Measured with butteraugli against plain RGB,
// photographs 4.09 to 3.89 at 0.2 dB of PSNR, the pans unchanged, the zoom 1.02 to 1.03; 0.75 / 0.6
// and 0.6 / 0.4 scored between, and the same weights in Wu's cuts scored worse (photographs 4.09).
// Exact colours, which start from the principal cuts and whose idle centres move, measured better in
// plain RGB throughout: the 9,216-colour gradient 38.24 / 3.232 to 38.50 / 3.143 (PSNR / butteraugli),
// drawn art 59.14 / 0.125 to 59.46 / 0.137.
constexpr double kGridChannelWeights[3] = {0.5, 1.0, 0.45};
constexpr double kPlainWeights[3] = {1.0, 1.0, 1.0};

template <typename Colour>
void ToWeighted(Colour& c, const double* weights) {
    c.r *= weights[0], c.g *= weights[1], c.b *= weights[2];
}

template <typename Colour>
void FromWeighted(Colour& c, const double* weights) {
    c.r /= weights[0], c.g /= weights[1], c.b /= weights[2];
}

// Every pixel is matched to its nearest entry in plain RGB, so the weighted passes over the grid end
// with one assignment in plain RGB, each entry moving to the mean of the colours that map to it there:
// photographs 33.26 / 3.903 to 33.36 / 3.910, pan 45.27 / 0.773 to 45.34 / 0.769, zoom 0.971 to 0.954,
// video 2.514 to 2.522, `sb-gradient` 27.11 to 27.22 dB; two passes scored photographs 3.880 but video
// 2.552, four 3.843 and 2.578, at 4.9 % and more of the pan's instructions.
constexpr int kPlainPassesAfterWeighted = 1;

// For exact colours, one round of moving up to 16 centres that serve least to split the widest
// clusters, then 2 passes: the 9,216-colour gradient 38.46 / 3.436 to 38.49 / 3.304 (PSNR /
// butteraugli); three rounds of 4 passes scored 38.42 / 3.321 at four times the instructions. On the
// grid of frames given up on it lowered the error too but scored the pan's butteraugli 0.773 to 1.124
// (photographs 3.903 to 3.893), and is not used there.
constexpr int kMoveRounds = 1, kPassesAfterMoves = 2;
constexpr std::size_t kMovesPerRound = 16;

void PlaceQuantisedColours(const std::vector<ClipColourCounter::CellMoments>& cells,
                           const std::vector<ClipColourCounter::ExactColour>& exact, bool counted,
                           const ClipTableChoice& choice,
                           const std::vector<int>& free, ClipTable* table) {
    Moments moments = CumulativeMoments(cells);
    std::vector<Box> boxes = WuBoxes(moments, static_cast<int>(free.size()));
    std::vector<Centre> centres;
    std::vector<int> entryOfCentre;
    if (choice.staticColours)
        for (int i : kStaticEntries) {
            const RGBQUAD& e = table->entries[static_cast<std::size_t>(i)];
            centres.push_back({double(e.rgbRed), double(e.rgbGreen), double(e.rgbBlue), true});
            entryOfCentre.push_back(i);
        }
    const int firstFree = static_cast<int>(centres.size());
    for (const Box& box : boxes) {
        Sums s = SumsOf(box, moments);
        centres.push_back({s.red / s.weight, s.green / s.weight, s.blue / s.weight, false});
    }
    std::vector<int> centreOfCell(cells.size(), 0);
    for (std::size_t k = 0; k < boxes.size(); ++k)
        for (int r = boxes[k].r0; r < boxes[k].r1; ++r)
            for (int g = boxes[k].g0; g < boxes[k].g1; ++g)
                for (int b = boxes[k].b0; b < boxes[k].b1; ++b)
                    centreOfCell[static_cast<std::size_t>(r << 10 | g << 5 | b)] = firstFree + static_cast<int>(k);
    std::vector<Point> points;
    std::vector<int> assigned;
    PointsOfClip(cells, exact, counted, choice, centreOfCell, points, assigned);
    const double* weights = counted ? kPlainWeights : kGridChannelWeights;
    for (Point& p : points) ToWeighted(p, weights);
    for (Centre& c : centres) ToWeighted(c, weights);
    // For exact colours, k-means starts from cuts across the clusters' principal axes, in plain RGB and its
    // own weights, rather than from Wu's cuts of the 5-bit cells: the 9,216-colour gradient 38.49 /
    // 3.304 to 38.24 / 3.232, drawn art 58.15 / 0.142 to 59.14 / 0.125 (PSNR / butteraugli). On the grid
    // of frames given up on they scored the pan's butteraugli 0.773 to 1.279 (photographs 3.903 to 3.989)
    // and are not used there.
    if (counted && points.size() > free.size()) {
        centres.resize(static_cast<std::size_t>(firstFree));
        std::vector<Centre> cuts = quantiser::PrincipalCuts(points, free.size(), firstFree, assigned);
        centres.insert(centres.end(), cuts.begin(), cuts.end());
    }
    AddCentresWhereNeeded(points, centres, assigned, static_cast<std::size_t>(firstFree) + free.size());
    const bool refined = !points.empty() && centres.size() > static_cast<std::size_t>(firstFree);
    if (refined) {
        RefineByMeans(points, centres, assigned);
        if (counted) quantiser::MoveCentresOutOfMinima(points, centres, assigned, kMoveRounds, kPassesAfterMoves, kMovesPerRound);
    }
    for (Centre& c : centres) FromWeighted(c, weights);
    if (refined && !counted) {
        for (Point& p : points) FromWeighted(p, weights);
        RefineByMeans(points, centres, assigned, kPlainPassesAfterWeighted, false);
    }
    for (std::size_t i = static_cast<std::size_t>(firstFree); i < centres.size(); ++i)
        table->entries[static_cast<std::size_t>(free[i - static_cast<std::size_t>(firstFree)])] =
            EntryOfCentre(centres[i], choice);
}

// The animation control draws every pixel of the key's colour transparent, so no entry but the key's
// may hold it: the chosen colours keep clear of it (EntryOfCentre), and an entry left over (black)
// that would be the key moves to the nearest other colour.
void KeepTheKeyApart(ClipTable* table) {
    const std::uint32_t key = ColourOf(table->entries[static_cast<std::size_t>(table->keyEntry)]);
    for (int i = 0; i < 256; ++i) {
        RGBQUAD& entry = table->entries[static_cast<std::size_t>(i)];
        if (i == table->keyEntry || ColourOf(entry) != key) continue;
        entry = NearestColourBesides(key, entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
    }
}

}  // namespace

// The static entry that holds a colour, or -1.
int StaticEntryOf(const ClipTable& table, std::uint32_t colour) {
    for (int i : kStaticEntries)
        if (ColourOf(table.entries[static_cast<std::size_t>(i)]) == colour) return i;
    return -1;
}

bool ChooseClipTable(const ClipColourCounter& colours, const ClipTableChoice& choice, ClipTable* table) {
    *table = ClipTable{};
    const auto& fixed = EightBitColourTable();
    if (choice.staticColours)
        for (int i : kStaticEntries) table->entries[static_cast<std::size_t>(i)] = fixed[static_cast<std::size_t>(i)];
    if (choice.hasKeyColour) {
        // A static entry of the key's colour serves the key alone; otherwise the key takes the first
        // entry free.
        const std::uint32_t key = choice.keyColour & 0xFFFFFF;
        const int staticEntry = choice.staticColours ? StaticEntryOf(*table, key) : -1;
        table->keyEntry = staticEntry >= 0 ? staticEntry : choice.staticColours ? kFirstEntryAfterLowStatics : 0;
        table->entries[static_cast<std::size_t>(table->keyEntry)] = EntryOf(key);
    }
    try {
        std::vector<int> free = FreeEntries(*table, choice.staticColours);
        std::vector<ClipColourCounter::ExactColour> exact;
        if (!colours.ExactColours(&exact)) exact.clear();
        if (!PlaceExactColours(exact, choice, free, table)) {
            const bool counted = !exact.empty();
            if (exact.empty() && !colours.SeenColours(&exact)) exact.clear();
            if (colours.unusable_) return false;
            // The counter's own histogram, read where it is; one that counted nothing is all zeros.
            std::vector<ClipColourCounter::CellMoments> empty;
            if (colours.cells_.empty()) empty.assign(ClipColourCounter::kCells, ClipColourCounter::CellMoments{});
            PlaceQuantisedColours(colours.cells_.empty() ? empty : colours.cells_, exact, counted, choice, free, table);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (table->keyEntry >= 0) KeepTheKeyApart(table);
    return true;
}

}  // namespace platform
