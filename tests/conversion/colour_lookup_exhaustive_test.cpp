// Every colour of the cube matched through lookups of several tables, whole and built for a clip's
// cells only, against a full search of the table: the nearest entry, ties to the lowest index, the
// key's entry for the key colour alone, the static entry for a colour that stands twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/colour_lookup.h"
#include "platform/graphics/colour_quantiser.h"
#include "platform/graphics/colour_table.h"

namespace {

std::uint32_t ColourOf(const RGBQUAD& e) { return platform::PackRgb(e.rgbRed, e.rgbGreen, e.rgbBlue); }

// Under the sanitizers every 7th level of each channel (1 colour in 343); all of them otherwise.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLevelStep = 7;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kLevelStep = 7;
#else
constexpr int kLevelStep = 1;
#endif
#else
constexpr int kLevelStep = 1;
#endif

// The answers a lookup must give, by a search of every entry: for a row of colours of one red and
// one green, all 256 blues at once.
struct Reference {
    std::vector<RGBQUAD> table;
    int key = -1;

    void AnswerRow(int r, int g, int answers[256]) const {
        // The least of distance << 8 | entry over the entries but the key's: the nearest, ties to the lowest.
        std::uint32_t best[256];
        std::fill(std::begin(best), std::end(best), 0xFFFFFFFFu);
        for (int i = 0; i < static_cast<int>(table.size()); ++i) {
            if (i == key) continue;
            const int dr = r - table[i].rgbRed, dg = g - table[i].rgbGreen, entryBlue = table[i].rgbBlue;
            const int partial = dr * dr + dg * dg;
            for (int b = 0; b < 256; ++b) {
                const std::uint32_t candidate =
                    static_cast<std::uint32_t>(partial + (b - entryBlue) * (b - entryBlue)) << 8 | static_cast<std::uint32_t>(i);
                best[b] = std::min(best[b], candidate);
            }
        }
        for (int b = 0; b < 256; ++b) {
            const std::uint32_t colour = platform::PackRgb(BYTE(r), BYTE(g), BYTE(b));
            answers[b] = best[b] == 0xFFFFFFFFu ? key : static_cast<int>(best[b] & 0xFF);
            if (key >= 0 && colour == ColourOf(table[key])) answers[b] = key;
            else if (best[b] >> 8 == 0 && table.size() == 256 && answers[b] >= 10 && answers[b] < 246)
                // A colour of the table at an ordinary entry and at a high static one (246..255) is the static one's.
                for (int i = 246; i < 256; ++i)
                    if (i != key && ColourOf(table[i]) == colour) {
                        answers[b] = i;
                        break;
                    }
        }
    }
};

// Colours whose match differs from the reference's, found on all cores; the first few are kept.
struct Mismatches {
    std::atomic<std::uint64_t> count{0};
    std::vector<std::uint32_t> first;
};

void CheckEveryColour(const platform::ColourLookup& lookup, const Reference& reference, Mismatches& found) {
    const int threads = static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    std::vector<std::vector<std::uint32_t>> firsts(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            int answers[256];
            for (int r = t * kLevelStep; r < 256; r += threads * kLevelStep)
                for (int g = 0; g < 256; g += kLevelStep) {
                    reference.AnswerRow(r, g, answers);
                    for (int b = 0; b < 256; b += kLevelStep) {
                        const std::uint32_t colour = platform::PackRgb(BYTE(r), BYTE(g), BYTE(b));
                        if (platform::MatchColour(lookup, colour) == answers[b]) continue;
                        found.count.fetch_add(1);
                        if (firsts[t].size() < 5) firsts[t].push_back(colour);
                    }
                }
        });
    for (std::thread& worker : workers) worker.join();
    for (const auto& list : firsts) found.first.insert(found.first.end(), list.begin(), list.end());
}

// A chosen table for a grainy photograph-like clip, with its key, and the cells its colours lie in.
struct ChosenTable {
    platform::ClipTable table;
    platform::ColourCells cells;
};

ChosenTable PhotographTable() {
    const int width = 160, height = 120;
    platform::ClipColourCounter counter;
    std::mt19937 random(11);
    for (int t = 0; t < 4; ++t) {
        platform::PixelWords words;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int grain = static_cast<int>(random() % 9) - 4;
                words.push_back(platform::PackRgb(BYTE(std::clamp(40 + x + t * 5 + grain, 0, 255)),
                                                  BYTE(std::clamp(90 + y / 2 + grain, 0, 255)),
                                                  BYTE(std::clamp(200 - x / 2 + (x * y) % 23 + grain, 0, 255))));
            }
        HBITMAP bitmap = platform::CreateBitmapFromPixels(width, height, std::move(words));
        EXPECT_TRUE(counter.CountBitmap(bitmap));
        DeleteObject(bitmap);
    }
    platform::ClipTableChoice choice;
    choice.hasKeyColour = true;
    choice.keyColour = 0x3C7AC8;
    ChosenTable chosen;
    EXPECT_TRUE(platform::ChooseClipTable(counter, choice, &chosen.table));
    chosen.cells = counter.UsedCells();
    return chosen;
}

struct LookupCase {
    std::string name;
    Reference reference;
    const platform::ColourCells* cells = nullptr;  // null: a whole lookup
    bool dithered = false;
};

std::vector<LookupCase> Cases(const ChosenTable& photograph) {
    const auto& eight = platform::EightBitColourTable();
    const auto& four = platform::FourBitColourTable();
    std::vector<LookupCase> cases;
    cases.push_back({"the fixed table", {{eight.begin(), eight.end()}, -1}});
    cases.push_back({"the 4-bit table", {{four.begin(), four.end()}, -1}});
    const std::vector<RGBQUAD> chosen(photograph.table.entries.begin(), photograph.table.entries.end());
    cases.push_back({"a photograph's table with its key", {chosen, photograph.table.keyEntry}});
    cases.push_back({"the same built for its colours", {chosen, photograph.table.keyEntry}, &photograph.cells});
    cases.push_back({"the same for its colours, dithered", {chosen, photograph.table.keyEntry}, &photograph.cells, true});
    // The fixed table with colours standing twice, a static one among them, and its white the key.
    std::vector<RGBQUAD> twice(eight.begin(), eight.end());
    for (int i = 100; i < 140; ++i) twice[i] = twice[i - 40];
    twice[150] = eight[250];
    twice[151] = eight[255];
    cases.push_back({"colours standing twice, the static white the key", {twice, 255}});
    cases.push_back({"colours standing twice, the key's colour too", {twice, 151}});
    cases.push_back({"three entries", {{RGBQUAD{10, 200, 30, 0}, RGBQUAD{250, 250, 250, 0}, RGBQUAD{10, 200, 31, 0}}, -1}});
    cases.push_back({"two entries, one the key", {{RGBQUAD{0, 0, 0, 0}, RGBQUAD{128, 128, 128, 0}}, 1}});
    return cases;
}

}  // namespace

TEST(ColourLookupEveryColour, MatchesAFullSearchOfTheTable) {
    const ChosenTable photograph = PhotographTable();
    for (const LookupCase& c : Cases(photograph)) {
        SCOPED_TRACE(c.name);
        const std::vector<RGBQUAD>& table = c.reference.table;
        const int count = static_cast<int>(table.size());
        const auto lookup = c.cells ? platform::LookupForCells(table.data(), count, c.reference.key, *c.cells, c.dithered)
                                    : platform::LookupForTable(table.data(), count, c.reference.key);
        Mismatches found;
        CheckEveryColour(*lookup, c.reference, found);
        EXPECT_EQ(found.count.load(), 0u) << "first: " << std::hex << (found.first.empty() ? 0 : found.first[0]);
        if (c.cells) {
            EXPECT_LT(lookup->cellsBuilt, platform::ColourLookup::kCells / 4) << "built for the clip's cells only";
        }
    }
}
