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
    const auto lookup = platform::LookupForTable(table.data(), 256);
    EXPECT_EQ(platform::MatchColour(*lookup, 0x000000), 0);
    EXPECT_EQ(platform::MatchColour(*lookup, 0xFFFFFF), 255);
    EXPECT_EQ(platform::MatchColour(*lookup, 0xA6CAF0), 9);
    const auto eight = platform::LookupForTable(full.data(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(platform::MatchColour(*eight, ColourOf(full[i])), i);
}

// The grid answers for a cell's centre, so a colour may get an entry a little farther than the
// nearest one: never by more than the distance from the colour to its cell's centre, twice.
TEST(ColourTable, OtherColoursMapToANearEntry) {
    const auto& table = platform::EightBitColourTable();
    const auto lookup = platform::LookupForTable(table.data(), 256);
    std::mt19937 random(7);
    int exactNearest = 0;
    for (int n = 0; n < 20000; ++n) {
        std::uint32_t colour = random() & 0xFFFFFF;
        int best = 1 << 30;
        for (const RGBQUAD& e : table) best = std::min(best, Distance2(colour, ColourOf(e)));
        int chosen = Distance2(colour, ColourOf(table[platform::MatchColour(*lookup, colour)]));
        EXPECT_LE(std::sqrt(chosen), std::sqrt(best) + 2 * std::sqrt(3 * 1.5 * 1.5) + 1e-9) << std::hex << colour;
        exactNearest += chosen == best;
    }
    EXPECT_GT(exactNearest, 18000) << "the nearest entry itself for most colours";
}

namespace {

// A full search for the entry nearest to a colour, ties to the lowest index, leaving one entry out
// (or none: -1): what the lookup must answer for every colour that the table lacks.
int NearestEntry(const std::vector<RGBQUAD>& table, std::uint32_t colour, int leftOut = -1) {
    int best = 0, bestDistance = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
        int distance = Distance2(colour, ColourOf(table[i]));
        if (static_cast<int>(i) != leftOut && distance < bestDistance) best = static_cast<int>(i), bestDistance = distance;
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

// The grid is searched block by block over the entries that can win there and refined where a cell's
// colours have different nearest entries; it must still answer what a full search answers for every
// colour, and every table colour must keep its own (first) entry.
TEST(ColourTable, LookupAgreesWithAFullSearch) {
    for (const LookupCase& c : LookupCases()) {
        SCOPED_TRACE(c.name);
        const auto lookup = platform::LookupForTable(c.table.data(), static_cast<int>(c.table.size()));
        std::set<std::uint32_t> tableColours;
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            std::uint32_t colour = ColourOf(c.table[i]);
            if (tableColours.insert(colour).second) {
                EXPECT_EQ(platform::MatchColour(*lookup, colour), i) << std::hex << colour;
            }
        }
        std::mt19937 random(5);
        int mismatches = 0;
        for (int n = 0; n < 30000; ++n) {
            std::uint32_t colour = random() & 0xFFFFFF;
            if (tableColours.count(colour)) continue;
            mismatches += platform::MatchColour(*lookup, colour) != NearestEntry(c.table, colour);
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Grey 100 and a red one four steps on share the cell of red 100..103 between them: its centre is
// nearer to the grey, but red 103 is nearer to the red one, and 102 is a tie that the grey wins.
TEST(ColourTable, AnAmbiguousCellIsMatchedColourByColour) {
    const std::vector<RGBQUAD> table = {RGBQUAD{100, 100, 100, 0}, RGBQUAD{100, 100, 104, 0}};
    const auto lookup = platform::LookupForTable(table.data(), 2);
    const struct {
        std::uint32_t colour;
        int entry;
    } cases[] = {{0x656464, 0}, {0x666464, 0}, {0x676464, 1}, {0x676564, 1}, {0x666763, 0}};
    for (const auto& c : cases) EXPECT_EQ(platform::MatchColour(*lookup, c.colour), c.entry) << std::hex << c.colour;
}

// A key colour's entry takes its own colour only, even where it is the nearest entry, and even where
// another entry, a static one included, holds the same colour; a static entry may be the key's itself.
TEST(ColourTable, AnExactOnlyEntryTakesItsOwnColourAlone) {
    struct Case {
        const char* name;
        std::uint32_t keyColour;
        int key;  // its entry
    };
    for (const Case& c : {Case{"own colour", 0x3A7F21, 10}, Case{"a static colour's twin", 0xFFFFFF, 10},
                          Case{"the static white", 0xFFFFFF, 255}, Case{"the static black", 0x000000, 0}}) {
        SCOPED_TRACE(c.name);
        std::vector<RGBQUAD> table(platform::EightBitColourTable().begin(), platform::EightBitColourTable().end());
        const int key = c.key;
        table[key] = RGBQUAD{platform::BlueOf(c.keyColour), platform::GreenOf(c.keyColour), platform::RedOf(c.keyColour), 0};
        const auto lookup = platform::LookupForTable(table.data(), 256, key);
        EXPECT_EQ(platform::MatchColour(*lookup, c.keyColour), key);
        int landed = 0, wrong = 0;
        // Every colour within 6 steps of the key in each channel: all of them nearest to the key's entry.
        for (int dr = -6; dr <= 6; ++dr)
            for (int dg = -6; dg <= 6; ++dg)
                for (int db = -6; db <= 6; ++db) {
                    int r = platform::RedOf(c.keyColour) + dr, g = platform::GreenOf(c.keyColour) + dg,
                        b = platform::BlueOf(c.keyColour) + db;
                    if ((dr | dg | db) == 0 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) continue;
                    std::uint32_t colour = platform::PackRgb(BYTE(r), BYTE(g), BYTE(b));
                    BYTE index = platform::MatchColour(*lookup, colour);
                    landed += index == key;
                    wrong += index != NearestEntry(table, colour, key);
                }
        EXPECT_EQ(landed, 0);
        EXPECT_EQ(wrong, 0) << "the others take their nearest entry but the key's";
    }
}
