// Dithering of colours to the indices of a table: the error of colours that the table lacks is spread
// over neighbouring pixels, by a fixed pattern or by diffusion.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/colour_table.h"

namespace platform {

// The 4 x 4 Bayer pattern: each pixel's threshold, 0 to 15.
inline constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

inline int ClampChannel(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// Ordered dithering for any table: a colour is pushed along its own error (from its nearest entry
// towards it and on) by between -2 and 2 times that error, by the pattern at (x, y), and matched
// again. A colour between two entries thus takes the farther one at a share of pixels that grows with
// its nearness to it; a colour of the table has no error and stays exact.
inline BYTE OrderedMatch(const ColourLookup& lookup, std::uint32_t colour, int x, int y) {
    BYTE nearest = MatchColour(lookup, colour);
    const RGBQUAD& entry = lookup.table[nearest];
    int r = RedOf(colour), g = GreenOf(colour), b = BlueOf(colour);
    int er = r - entry.rgbRed, eg = g - entry.rgbGreen, eb = b - entry.rgbBlue;
    if ((er | eg | eb) == 0) return nearest;
    const int weight = 2 * kBayer[y & 3][x & 3] - 15;  // the push, in eighths of the error
    return MatchColour(lookup, PackRgb(static_cast<BYTE>(ClampChannel(r + er * weight / 8)),
                                       static_cast<BYTE>(ClampChannel(g + eg * weight / 8)),
                                       static_cast<BYTE>(ClampChannel(b + eb * weight / 8))));
}

// The errors that error diffusion carries to the row being matched and to the next, in sixteenths,
// per channel, with a pixel of margin at each end.
struct DiffusionErrors {
    std::vector<int> current, next;  // 3 * (width + 2) each

    explicit DiffusionErrors(int width)
        : current(3 * (static_cast<std::size_t>(width) + 2)), next(3 * (static_cast<std::size_t>(width) + 2)) {}
};

// Matches one row of colours, left to right, adding the errors carried to it, and carries each
// pixel's new error on with Floyd and Steinberg's weights: 7/16 to the right, 3/16, 5/16 and 1/16 to
// the row below. Rows diffused with errors that start clear keep colours of the table exact.
void DiffuseRow(const ColourLookup& lookup, const std::uint32_t* colours, int width, DiffusionErrors& errors, BYTE* out);

}  // namespace platform
