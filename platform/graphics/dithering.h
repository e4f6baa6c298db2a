// Dithering of colours to the indices of a table: the error of colours that the table lacks is spread
// over neighbouring pixels, by a fixed pattern or by diffusion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/graphics/colour_table.h"
#include "platform/graphics/dithering_pattern.h"

namespace platform {

// The 4 x 4 Bayer pattern: each pixel's threshold, 0 to 15.
inline constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A value in sixteenths, rounded to the nearest whole one.
inline int Sixteenths(int v) { return (v + (v >= 0 ? 8 : -8)) / 16; }
inline int ClampChannel(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// Ordered dithering for any table, after Knoll's pattern dithering: a colour that the table lacks
// gets a plan of kPlanSteps entries around it (each step matches the colour plus a share of the error
// the steps so far have left), ordered from dark to light; the pattern's threshold at (x, y)
// picks the pixel's entry from the plan. A colour of the table has no error: its plan is its entry
// alone, and it stays exact. The key's entry is in no plan but the key colour's own. The last plan is
// kept, for runs of one colour.
struct OrderedDither {
    static constexpr int kPlanSteps = 8;
    // The share of the error left so far that each step adds to the colour, in sixteenths. A table
    // chosen for the clip's own colours has entries close around them, and the whole error mixes
    // entries far apart into a visible pattern: measured with butteraugli on photographs, a pan, a
    // zoom, frames of a video, a gradient and drawn art, the whole error scored worse than no
    // dithering on all six (photographs 4.25 against 4.09), a sixteenth better on five (3.73), an
    // eighth or three sixteenths best on photographs and video (3.55, 3.52) but worse on the pan and
    // the zoom, with PSNR 0.4 dB below no dithering at a sixteenth and 0.9 at an eighth. The fixed
    // table, whose entries lie up to 51 levels apart, needs the whole error to mix them at all.
    // With the 16 x 16 blue-noise pattern in place of Bayer's 4 x 4 at the same sixteenth, butteraugli
    // falls further (photographs 3.59 to 3.56, zoom 1.00 to 0.98, gradient 2.95 to 2.91) and the pan's
    // comes to no dithering's (0.830 against 0.831, Bayer's 0.852); an eighth or a plan of 16 steps
    // gains on photographs and the gradient but loses on the pan.
    static constexpr int kShareForOwnTable = 1;
    static constexpr int kWholeError = 16;
    int errorShare = kWholeError;
    bool blueNoise = false;  // the blue-noise pattern, whose even spread of thresholds shows no grid
    std::uint32_t colour = 0xFFFFFFFF;  // whose plan is kept: none at first
    BYTE plan[kPlanSteps] = {};

    BYTE Match(const ColourLookup& lookup, std::uint32_t c, int x, int y) {
        if (c != colour) MakePlan(lookup, c);
        if (blueNoise) return plan[kBlueNoise[y & 15][x & 15] * kPlanSteps / 256];
        return plan[kBayer[y & 3][x & 3] * kPlanSteps / 16];
    }

    void MakePlan(const ColourLookup& lookup, std::uint32_t c) {
        colour = c;
        if (c == lookup.keyColour) {
            std::fill(std::begin(plan), std::end(plan), static_cast<BYTE>(lookup.exactOnlyEntry));
            return;
        }
        const int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
        int er = 0, eg = 0, eb = 0;
        int lightness[kPlanSteps];
        for (int step = 0; step < kPlanSteps; ++step) {
            BYTE index = MatchBesideKey(lookup, PackRgb(static_cast<BYTE>(ClampChannel(r + Sixteenths(er))),
                                                        static_cast<BYTE>(ClampChannel(g + Sixteenths(eg))),
                                                        static_cast<BYTE>(ClampChannel(b + Sixteenths(eb)))));
            const RGBQUAD& e = lookup.table[index];
            if (step == 0 && e.rgbRed == r && e.rgbGreen == g && e.rgbBlue == b) {
                std::fill(std::begin(plan), std::end(plan), index);
                return;
            }
            er += (r - e.rgbRed) * errorShare, eg += (g - e.rgbGreen) * errorShare, eb += (b - e.rgbBlue) * errorShare;
            // Insertion by lightness (Rec. 601 weights), so that the pattern spreads dark and light evenly.
            const int light = 299 * e.rgbRed + 587 * e.rgbGreen + 114 * e.rgbBlue;
            int at = step;
            while (at > 0 && lightness[at - 1] > light) {
                lightness[at] = lightness[at - 1];
                plan[at] = plan[at - 1];
                --at;
            }
            lightness[at] = light;
            plan[at] = index;
        }
    }
};

// The errors that error diffusion carries to the row being matched and to the next, in sixteenths,
// per channel, with a pixel of margin at each end.
struct DiffusionErrors {
    std::vector<int> current, next;  // 3 * (width + 2) each

    explicit DiffusionErrors(int width)
        : current(3 * (static_cast<std::size_t>(width) + 2)), next(3 * (static_cast<std::size_t>(width) + 2)) {}
};

// Matches one row of colours, left to right, adding the errors carried to it, and carries three
// quarters of each pixel's new error on with Floyd and Steinberg's weights: 7/16 to the right, 3/16,
// 5/16 and 1/16 to the row below. Rows diffused with errors that start clear keep colours of the
// table exact. A pixel of the key colour takes the key's entry and passes no error on (the control
// draws it transparent); no other pixel takes that entry.
void DiffuseRow(const ColourLookup& lookup, const std::uint32_t* colours, int width, DiffusionErrors& errors, BYTE* out);

}  // namespace platform
