// The 8-bit colour table and the lookup that maps colours into any table.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "platform/graphics/colour_table.h"

namespace {

std::uint32_t ColourOf(const RGBQUAD& e) { return platform::PackRgb(e.rgbRed, e.rgbGreen, e.rgbBlue); }

int Distance2(std::uint32_t a, std::uint32_t b) {
    int dr = platform::RedOf(a) - platform::RedOf(b), dg = platform::GreenOf(a) - platform::GreenOf(b),
        db = platform::BlueOf(a) - platform::BlueOf(b);
    return dr * dr + dg * dg + db * db;
}

}  // namespace

TEST(ColourTable, StaticColoursStandAtBothEnds) {
    const auto& table = platform::EightBitColourTable();
    const std::uint32_t low[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                   0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
    const std::uint32_t high[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                    0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ColourOf(table[i]), low[i]) << i;
        EXPECT_EQ(ColourOf(table[246 + i]), high[i]) << 246 + i;
    }
    std::set<std::uint32_t> distinct;
    for (const RGBQUAD& e : table) distinct.insert(ColourOf(e));
    EXPECT_EQ(distinct.size(), 256u) << "no colour may stand twice";
}

TEST(ColourTable, ColoursOfATableMapToThemselvesAndStaticsWin) {
    // The embedded clip's table: the twenty statics and zeros (black) everywhere between.
    std::vector<RGBQUAD> table(256, RGBQUAD{0, 0, 0, 0});
    const auto& full = platform::EightBitColourTable();
    for (int i = 0; i < 10; ++i) table[i] = full[i], table[246 + i] = full[246 + i];
    table[100] = full[255];  // white also at 100: the static 255 must win
    const platform::ColourLookup& lookup = platform::LookupForTable(table.data(), 256);
    EXPECT_EQ(platform::MatchColour(lookup, 0x000000), 0);
    EXPECT_EQ(platform::MatchColour(lookup, 0xFFFFFF), 255);
    EXPECT_EQ(platform::MatchColour(lookup, 0xA6CAF0), 9);
    const platform::ColourLookup& eight = platform::LookupForTable(full.data(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(platform::MatchColour(eight, ColourOf(full[i])), i);
}

// The grid answers for a cell's centre, so a colour may get an entry a little farther than the
// nearest one: never by more than the distance from the colour to its cell's centre, twice.
TEST(ColourTable, OtherColoursMapToANearEntry) {
    const auto& table = platform::EightBitColourTable();
    const platform::ColourLookup& lookup = platform::LookupForTable(table.data(), 256);
    std::mt19937 random(7);
    int exactNearest = 0;
    for (int n = 0; n < 20000; ++n) {
        std::uint32_t colour = random() & 0xFFFFFF;
        int best = 1 << 30;
        for (const RGBQUAD& e : table) best = std::min(best, Distance2(colour, ColourOf(e)));
        int chosen = Distance2(colour, ColourOf(table[platform::MatchColour(lookup, colour)]));
        EXPECT_LE(std::sqrt(chosen), std::sqrt(best) + 2 * std::sqrt(3 * 1.5 * 1.5) + 1e-9) << std::hex << colour;
        exactNearest += chosen == best;
    }
    EXPECT_GT(exactNearest, 18000) << "the nearest entry itself for most colours";
}
