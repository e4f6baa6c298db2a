// Building the fixed colour tables.
#include "platform/graphics/colour_table.h"

#include "platform/graphics/static_colours.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

using platform::Rgb;

bool SameColour(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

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
    int next = platform::kFirstEntryAfterLowStatics;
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

}  // namespace platform
