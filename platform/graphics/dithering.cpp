// Error diffusion of rows of colours to the indices of a table.
#include "platform/graphics/dithering.h"

#include <algorithm>
#include <utility>

namespace platform {

void DiffuseRow(const ColourLookup& lookup, const std::uint32_t* colours, int width, DiffusionErrors& errors, BYTE* out) {
    int* here = errors.current.data() + 3;
    int* below = errors.next.data() + 3;
    std::fill(errors.next.begin(), errors.next.end(), 0);
    for (int x = 0; x < width; ++x) {
        const std::uint32_t c = colours[x];
        const int wanted[3] = {ClampChannel(RedOf(c) + (here[3 * x] + 8) / 16),
                               ClampChannel(GreenOf(c) + (here[3 * x + 1] + 8) / 16),
                               ClampChannel(BlueOf(c) + (here[3 * x + 2] + 8) / 16)};
        const BYTE index = MatchColour(lookup, PackRgb(static_cast<BYTE>(wanted[0]), static_cast<BYTE>(wanted[1]),
                                                       static_cast<BYTE>(wanted[2])));
        out[x] = index;
        const RGBQUAD& entry = lookup.table[index];
        const int got[3] = {entry.rgbRed, entry.rgbGreen, entry.rgbBlue};
        for (int k = 0; k < 3; ++k) {
            const int error = wanted[k] - got[k];
            here[3 * (x + 1) + k] += 7 * error;
            below[3 * (x - 1) + k] += 3 * error;
            below[3 * x + k] += 5 * error;
            below[3 * (x + 1) + k] += error;
        }
    }
    std::swap(errors.current, errors.next);
}

}  // namespace platform
