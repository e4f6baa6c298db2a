// Building the fixed colour tables and, once per table, the lookup that matches colours to it.
#include "platform/graphics/colour_table.h"
#include "platform/graphics/gdi_objects.h"

#include <algorithm>
#include <memory>

namespace {

constexpr RGBQUAD Rgb(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; }

bool SameColour(const RGBQUAD& a, const RGBQUAD& b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

std::uint32_t ColourOf(const RGBQUAD& entry) { return platform::PackRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue); }

// The twenty colours that stand at both ends of every 256-colour table of the display.
constexpr RGBQUAD kLowStatics[10] = {
    Rgb(0, 0, 0),       Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),   Rgb(0, 0, 128),
    Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(192, 192, 192), Rgb(192, 220, 192), Rgb(166, 202, 240),
};
constexpr RGBQUAD kHighStatics[10] = {
    Rgb(255, 251, 240), Rgb(160, 160, 164), Rgb(128, 128, 128), Rgb(255, 0, 0),     Rgb(0, 255, 0),
    Rgb(255, 255, 0),   Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(255, 255, 255),
};

std::array<RGBQUAD, 256> BuildEightBitTable() {
    std::array<RGBQUAD, 256> table{};
    std::copy(std::begin(kLowStatics), std::end(kLowStatics), table.begin());
    std::copy(std::begin(kHighStatics), std::end(kHighStatics), table.begin() + 246);
    auto isStatic = [&](const RGBQUAD& c) {
        return std::any_of(std::begin(kLowStatics), std::end(kLowStatics), [&](auto& s) { return SameColour(s, c); }) ||
               std::any_of(std::begin(kHighStatics), std::end(kHighStatics), [&](auto& s) { return SameColour(s, c); });
    };
    int next = 10;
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
    while (next < 246) {
        std::size_t widest = 0;
        for (std::size_t i = 1; i + 1 < greys.size(); ++i)
            if (greys[i + 1] - greys[i] > greys[widest + 1] - greys[widest]) widest = i;
        int level = (greys[widest] + greys[widest + 1]) / 2;
        greys.insert(greys.begin() + static_cast<long>(widest) + 1, level);
        table[next++] = Rgb(static_cast<BYTE>(level), static_cast<BYTE>(level), static_cast<BYTE>(level));
    }
    return table;
}

void AddExact(platform::ColourLookup& lookup, std::uint32_t colour, BYTE index) {
    std::uint32_t key = colour | platform::ColourLookup::kExactUsed;
    for (std::size_t slot = platform::ExactSlot(colour);; slot = (slot + 1) & 1023) {
        if (lookup.exactKeys[slot] == key) return;  // an earlier entry of this colour wins
        if (lookup.exactKeys[slot] == 0) {
            lookup.exactKeys[slot] = key;
            lookup.exactIndices[slot] = index;
            return;
        }
    }
}

// Each grid cell takes the entry nearest to its centre.
void BuildNearestGrid(platform::ColourLookup& lookup) {
    const int count = static_cast<int>(lookup.table.size());
    std::vector<int> red(count), green(count), blue(count);
    for (int i = 0; i < count; ++i) {
        // Channels in half steps, so that a cell's centre (4 * level + 1.5) is a whole number.
        red[i] = 2 * lookup.table[i].rgbRed;
        green[i] = 2 * lookup.table[i].rgbGreen;
        blue[i] = 2 * lookup.table[i].rgbBlue;
    }
    lookup.nearest.assign(64 * 64 * 64, 0);
    std::vector<int> partial(count);
    for (int r = 0; r < 64; ++r) {
        for (int g = 0; g < 64; ++g) {
            int cr = 8 * r + 3, cg = 8 * g + 3;
            for (int i = 0; i < count; ++i)
                partial[i] = (red[i] - cr) * (red[i] - cr) + (green[i] - cg) * (green[i] - cg);
            for (int b = 0; b < 64; ++b) {
                int cb = 8 * b + 3;
                int best = 0, bestDistance = partial[0] + (blue[0] - cb) * (blue[0] - cb);
                for (int i = 1; i < count; ++i) {
                    int distance = partial[i] + (blue[i] - cb) * (blue[i] - cb);
                    if (distance < bestDistance) best = i, bestDistance = distance;
                }
                lookup.nearest[(r << 12) | (g << 6) | b] = static_cast<BYTE>(best);
            }
        }
    }
}

std::unique_ptr<platform::ColourLookup> BuildLookup(const RGBQUAD* table, int count) {
    auto lookup = std::make_unique<platform::ColourLookup>();
    lookup->table.assign(table, table + count);
    for (RGBQUAD& entry : lookup->table) entry.rgbReserved = 0;
    // Static entries first, so that a colour standing twice maps to its static index.
    if (count == 256) {
        for (int i = 0; i < 10; ++i) AddExact(*lookup, ColourOf(table[i]), static_cast<BYTE>(i));
        for (int i = 246; i < 256; ++i) AddExact(*lookup, ColourOf(table[i]), static_cast<BYTE>(i));
    }
    for (int i = 0; i < count; ++i) AddExact(*lookup, ColourOf(table[i]), static_cast<BYTE>(i));
    BuildNearestGrid(*lookup);
    return lookup;
}

bool SameTable(const std::vector<RGBQUAD>& known, const RGBQUAD* table, int count) {
    if (static_cast<int>(known.size()) != count) return false;
    for (int i = 0; i < count; ++i)
        if (!SameColour(known[i], table[i])) return false;
    return true;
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
    static const std::array<RGBQUAD, 16> table = {
        Rgb(0, 0, 0),     Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),
        Rgb(0, 0, 128),   Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(192, 192, 192),
        Rgb(128, 128, 128), Rgb(255, 0, 0),   Rgb(0, 255, 0),     Rgb(255, 255, 0),
        Rgb(0, 0, 255),   Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(255, 255, 255),
    };
    return table;
}

const ColourLookup& LookupForTable(const RGBQUAD* table, int count) {
    // A handful of tables at most in one run (the fixed ones, perhaps one chosen per clip).
    static std::vector<std::unique_ptr<ColourLookup>> lookups;
    for (const auto& lookup : lookups)
        if (SameTable(lookup->table, table, count)) return *lookup;
    if (lookups.size() >= 8) lookups.erase(lookups.begin());
    lookups.push_back(BuildLookup(table, count));
    return *lookups.back();
}

}  // namespace platform
