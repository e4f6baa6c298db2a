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

namespace {

// A full search for the entry nearest to a cell's centre (4 * level + 1.5 in each channel), ties to
// the lowest index: what the grid must answer for every colour of the cell that the table lacks.
int NearestToCellCentre(const std::vector<RGBQUAD>& table, std::uint32_t colour) {
    auto centre = [](int channel) { return 8 * (channel >> 2) + 3; };  // in half steps
    int best = 0, bestDistance = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
        int dr = 2 * table[i].rgbRed - centre(platform::RedOf(colour));
        int dg = 2 * table[i].rgbGreen - centre(platform::GreenOf(colour));
        int db = 2 * table[i].rgbBlue - centre(platform::BlueOf(colour));
        int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) best = static_cast<int>(i), bestDistance = distance;
    }
    return best;
}

struct LookupCase {
    const char* name;
    std::vector<RGBQUAD> table;
};

std::vector<LookupCase> LookupCases() {
    const auto& eight = platform::EightBitColourTable();
    const auto& four = platform::FourBitColourTable();
    std::vector<LookupCase> cases = {{"eight-bit", {eight.begin(), eight.end()}}, {"four-bit", {four.begin(), four.end()}}};
    // Greys two levels apart, each beside a twin one step off: many cells with two table colours, and
    // cell centres at equal distance from two entries.
    LookupCase ties{"close greys and ties", {}};
    for (int i = 0; i < 64; ++i) {
        auto v = static_cast<BYTE>(4 * i);
        ties.table.push_back(RGBQUAD{v, v, v, 0});
        ties.table.push_back(RGBQUAD{static_cast<BYTE>(v + 1), v, static_cast<BYTE>(v + 2), 0});
    }
    cases.push_back(ties);
    std::mt19937 random(3);
    LookupCase scattered{"random, one colour twice", {}};
    for (int i = 0; i < 100; ++i)
        scattered.table.push_back(RGBQUAD{static_cast<BYTE>(random()), static_cast<BYTE>(random()), static_cast<BYTE>(random()), 0});
    scattered.table[60] = scattered.table[7];
    cases.push_back(scattered);
    return cases;
}

}  // namespace

// The grid is searched block by block over the entries that can win there; it must still answer
// what a full search answers, and every table colour must keep its own (first) entry.
TEST(ColourTable, LookupAgreesWithAFullSearch) {
    for (const LookupCase& c : LookupCases()) {
        SCOPED_TRACE(c.name);
        const platform::ColourLookup& lookup = platform::LookupForTable(c.table.data(), static_cast<int>(c.table.size()));
        std::set<std::uint32_t> tableColours;
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            std::uint32_t colour = ColourOf(c.table[i]);
            if (tableColours.insert(colour).second) {
                EXPECT_EQ(platform::MatchColour(lookup, colour), i) << std::hex << colour;
            }
        }
        std::mt19937 random(5);
        int mismatches = 0;
        for (int n = 0; n < 30000; ++n) {
            std::uint32_t colour = random() & 0xFFFFFF;
            if (tableColours.count(colour)) continue;
            mismatches += platform::MatchColour(lookup, colour) != NearestToCellCentre(c.table, colour);
        }
        EXPECT_EQ(mismatches, 0);
    }
}
