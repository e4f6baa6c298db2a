// The clip's colour table: counting every form of bitmap alike, exact tables for clips of few
// colours, the static and key entries, and a faithful table for clips of many colours.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <mutex>
#include <thread>

#include "platform/base/row_bands.h"

#include "platform/graphics/colour_quantiser.h"
#include "platform/graphics/colour_quantiser_parts.h"
#include "platform/graphics/colour_table.h"

namespace {

using Colours = std::vector<std::uint32_t>;  // 0x00RRGGBB, top row first

std::uint32_t ColourOf(const RGBQUAD& e) { return platform::PackRgb(e.rgbRed, e.rgbGreen, e.rgbBlue); }

HBITMAP WordsBitmap(int width, int height, const Colours& colours) {
    return platform::CreateBitmapFromPixels(width, height, platform::PixelWords(colours.begin(), colours.end()));
}

// The picture as a file's bottom-up rows of 3 or 4 bytes a pixel, padded to whole words.
HBITMAP StoredBitmap(int width, int height, const Colours& colours, int bytesPerPixel) {
    const std::size_t stride = (static_cast<std::size_t>(width) * bytesPerPixel + 3) / 4 * 4;
    platform::StoredRows rows;
    rows.bytes = std::make_unique<std::uint8_t[]>(stride * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rows.bytes.get() + stride * (height - 1 - y) + static_cast<std::size_t>(x) * bytesPerPixel;
            std::uint32_t c = colours[static_cast<std::size_t>(y) * width + x];
            p[0] = platform::BlueOf(c), p[1] = platform::GreenOf(c), p[2] = platform::RedOf(c);
            if (bytesPerPixel == 4) p[3] = 0xA5;  // the unused byte, which must not count
        }
    rows.top = rows.bytes.get() + stride * (height - 1);
    rows.step = -static_cast<std::ptrdiff_t>(stride);
    rows.bytesPerPixel = bytesPerPixel;
    return platform::CreateBitmapFromStoredRows(width, height, std::move(rows));
}

// The picture as 16-bit values (the pixel's number among the picture's colours) with their table.
HBITMAP SixteenBitBitmap(int width, int height, const Colours& colours) {
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t c : colours)
        if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
    platform::StoredRows rows;
    const std::size_t stride = (static_cast<std::size_t>(width) * 2 + 3) / 4 * 4;
    rows.bytes = std::make_unique<std::uint8_t[]>(stride * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto value = static_cast<std::uint16_t>(
                std::find(distinct.begin(), distinct.end(), colours[static_cast<std::size_t>(y) * width + x]) - distinct.begin());
            std::uint8_t* p = rows.bytes.get() + stride * y + 2 * static_cast<std::size_t>(x);
            p[0] = static_cast<std::uint8_t>(value), p[1] = static_cast<std::uint8_t>(value >> 8);
        }
    rows.top = rows.bytes.get();
    rows.step = static_cast<std::ptrdiff_t>(stride);
    rows.bytesPerPixel = 2;
    rows.colours.assign(platform::kSixteenBitValues, 0x123456);
    std::copy(distinct.begin(), distinct.end(), rows.colours.begin());
    return platform::CreateBitmapFromStoredRows(width, height, std::move(rows));
}

// The picture as indices into a table of its colours (at most 256).
HBITMAP IndexedBitmap(int width, int height, const Colours& colours) {
    platform::IndexedPixels indexed;
    for (std::uint32_t c : colours) {
        auto at = std::find(indexed.table.begin(), indexed.table.end(), c);
        if (at == indexed.table.end()) at = indexed.table.insert(indexed.table.end(), c);
        indexed.indices.push_back(static_cast<std::uint8_t>(at - indexed.table.begin()));
    }
    return platform::CreateBitmapFromIndices(width, height, std::move(indexed));
}

struct Form {
    const char* name;
    std::function<HBITMAP(int, int, const Colours&)> make;
};

const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"words", WordsBitmap},
        {"stored, 3 bytes", [](int w, int h, const Colours& c) { return StoredBitmap(w, h, c, 3); }},
        {"stored, 4 bytes", [](int w, int h, const Colours& c) { return StoredBitmap(w, h, c, 4); }},
        {"stored, 16 bits", SixteenBitBitmap},
        {"indices", IndexedBitmap},
    };
    return forms;
}

// A clip of frames, counted and given its table.
platform::ClipTable TableOfClip(const std::vector<Colours>& frames, int width, int height,
                                const platform::ClipTableChoice& choice = {}) {
    platform::ClipColourCounter counter;
    for (const Colours& frame : frames) {
        HBITMAP bitmap = WordsBitmap(width, height, frame);
        EXPECT_TRUE(counter.CountBitmap(bitmap));
        DeleteObject(bitmap);
    }
    platform::ClipTable table;
    EXPECT_TRUE(platform::ChooseClipTable(counter, choice, &table));
    return table;
}

// How many of the pixels come out in their own colour through the table's lookup.
std::size_t ExactPixels(const platform::ClipTable& table, const std::vector<Colours>& frames) {
    const auto lookup = platform::LookupForTable(table.entries.data(), 256, table.keyEntry);
    std::size_t exact = 0;
    for (const Colours& frame : frames)
        for (std::uint32_t c : frame) exact += ColourOf(table.entries[platform::MatchColour(*lookup, c)]) == c;
    return exact;
}

// The largest difference in any channel between a colour and its match in the table.
int WorstChannelError(const platform::ClipTable& table, const Colours& colours) {
    const auto lookup = platform::LookupForTable(table.entries.data(), 256, table.keyEntry);
    int worst = 0;
    for (std::uint32_t c : colours) {
        const RGBQUAD& e = table.entries[platform::MatchColour(*lookup, c)];
        worst = std::max({worst, std::abs(e.rgbRed - int(platform::RedOf(c))), std::abs(e.rgbGreen - int(platform::GreenOf(c))),
                          std::abs(e.rgbBlue - int(platform::BlueOf(c)))});
    }
    return worst;
}

// 12 artists' colours, none of them static, in blocks.
Colours PixelArt(int width, int height, int shift) {
    const std::uint32_t palette[12] = {0x1B2A49, 0xE07020, 0x6A4C9C, 0xF2D0A4, 0x2F4F4F, 0xB22222,
                                       0x87CEEB, 0x33CC66, 0x7B3F00, 0xFFD1DC, 0x4B0082, 0x9ACD32};
    Colours frame;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) frame.push_back(palette[((x + shift) / 3 * 7 + y / 2 * 5) % 12]);
    return frame;
}

// Colours of a box of the colour cube, side colours a side, step apart, in turn.
Colours BoxOfColours(int width, int height, std::uint32_t low, int side, int step = 1) {
    Colours frame;
    for (int i = 0; i < width * height; ++i) {
        int r = i % side, g = i / side % side, b = i / (side * side) % side;
        frame.push_back(low + platform::PackRgb(static_cast<BYTE>(r * step), static_cast<BYTE>(g * step),
                                                static_cast<BYTE>(b * step)));
    }
    return frame;
}

std::size_t DistinctColours(const Colours& colours) { return std::set<std::uint32_t>(colours.begin(), colours.end()).size(); }

}  // namespace

// Every form that the loader keeps a picture in counts to the same histogram and the same colours.
TEST(ClipColourCounter, CountsEveryFormOfBitmapAlike) {
    const int width = 37, height = 19;  // odd rows, which stored forms pad
    // 12 colours, 216, and 703, too many for an exact count or for indices.
    for (const Colours& picture :
         {PixelArt(width, height, 0), BoxOfColours(width, height, 0x204060, 6), BoxOfColours(width, height, 0x204060, 9)}) {
        const std::size_t distinct = DistinctColours(picture);
        std::vector<platform::ClipColourCounter::CellMoments> expectedCells;
        std::vector<platform::ClipColourCounter::ExactColour> expectedColours;
        for (const Form& form : Forms()) {
            SCOPED_TRACE(form.name);
            if (distinct > 256 && std::strcmp(form.name, "indices") == 0) continue;
            platform::ClipColourCounter counter;
            HBITMAP bitmap = form.make(width, height, picture);
            ASSERT_NE(bitmap, nullptr);
            ASSERT_TRUE(counter.CountBitmap(bitmap));
            ASSERT_TRUE(counter.CountBitmap(bitmap));  // twice: the counts add up
            DeleteObject(bitmap);
            EXPECT_EQ(counter.Pixels(), 2u * width * height);
            std::vector<platform::ClipColourCounter::CellMoments> cells;
            std::vector<platform::ClipColourCounter::ExactColour> colours;
            ASSERT_TRUE(counter.Cells(&cells));
            EXPECT_EQ(counter.ExactColours(&colours), distinct <= platform::ClipColourCounter::kMostExactColours);
            if (expectedCells.empty()) {
                expectedCells = cells, expectedColours = colours;
                std::uint64_t weight = 0;
                for (const auto& cell : cells) weight += cell.weight;
                EXPECT_EQ(weight, 2u * width * height);
                continue;
            }
            ASSERT_EQ(cells.size(), expectedCells.size());
            EXPECT_EQ(std::memcmp(cells.data(), expectedCells.data(), cells.size() * sizeof cells[0]), 0);
            ASSERT_EQ(colours.size(), expectedColours.size());
            for (std::size_t i = 0; i < colours.size(); ++i) {
                EXPECT_EQ(colours[i].colour, expectedColours[i].colour);
                EXPECT_EQ(colours[i].pixels, expectedColours[i].pixels);
            }
        }
    }
}

namespace {

// A photograph-like frame: smooth shading with grain, moving from frame to frame, thousands of colours.
Colours GrainyFrame(int width, int height, int t) {
    Colours frame;
    std::uint32_t seed = 77u + static_cast<std::uint32_t>(t);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28) - 8;
            frame.push_back(platform::PackRgb(static_cast<BYTE>(std::clamp((x + 3 * t) * 2 + grain, 0, 255)),
                                              static_cast<BYTE>(std::clamp(y * 3 + grain, 0, 255)),
                                              static_cast<BYTE>(std::clamp(255 - x - y + grain, 0, 255))));
        }
    return frame;
}

std::vector<BYTE> TableBytes(const platform::ClipColourCounter& counter) {
    platform::ClipTableChoice choice;
    choice.hasKeyColour = true;
    choice.keyColour = 0x2060A0;
    platform::ClipTable table;
    EXPECT_TRUE(platform::ChooseClipTable(counter, choice, &table));
    std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(table.entries.data()),
                            reinterpret_cast<const BYTE*>(table.entries.data() + 256));
    bytes.push_back(static_cast<BYTE>(table.keyEntry));
    return bytes;
}

}  // namespace

// A clip's table does not depend on how its frames were counted or its table chosen: counted and
// chosen on one thread with the bands off, or counted on four threads, each tally reused from another
// frame, the tallies added in frame order (a large frame's sampled rows in parts on all cores), and
// chosen in bands on all cores. Both a clip of many colours (sampled rows, Wu's cuts) and one of few
// (exact colours, some thousands).
TEST(ClipColourCounter, GivesTheSameTableOnAnyNumberOfThreads) {
    const int width = 97, height = 131, frames = 12;
    struct Case {
        const char* name;
        std::function<Colours(int)> frame;
    };
    const Case cases[] = {
        {"grainy photographs", [&](int t) { return GrainyFrame(width, height, t); }},
        {"some thousand colours", [&](int t) { return BoxOfColours(width, height, 0x103050u + 0x10000u * t, 12, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HBITMAP> bitmaps;
        for (int t = 0; t < frames; ++t) {
            const Colours colours = c.frame(t);
            bitmaps.push_back(t % 2 ? WordsBitmap(width, height, colours) : StoredBitmap(width, height, colours, 3));
        }
        // And a large frame, whose sampled rows are counted in parts on all cores.
        const int largeWidth = 1500, largeHeight = 1500;
        bitmaps.push_back(StoredBitmap(largeWidth, largeHeight, GrainyFrame(largeWidth, largeHeight, 0), 3));
        platform::UseBandHelpers(false);
        platform::ClipColourCounter alone;
        for (HBITMAP bitmap : bitmaps) ASSERT_TRUE(alone.CountBitmap(bitmap));
        const std::vector<BYTE> aloneTable = TableBytes(alone);
        platform::UseBandHelpers(true);

        // Each worker's tally gathers the sums of the frames it counts, kept from frame to frame, and
        // the frames' own colours are added in frame order; the tallies once, at the end, in any order.
        // Two of the workers move their sums into a shared total after every frame, as tallies out of
        // room do.
        constexpr int kThreads = 4;
        const int counted = static_cast<int>(bitmaps.size());
        std::vector<platform::FrameColours> pictures(counted);
        std::vector<platform::ColourTally> tallies(kThreads);
        platform::ColourTally total;
        std::mutex totalLock;
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k)
            threads.emplace_back([&, k] {
                platform::ColourTally elsewhere;
                for (int t = k; t < counted; t += kThreads) {
                    // Each frame's colours hold another frame first, which its count of its own must replace.
                    EXPECT_TRUE(platform::CountFrameColours(bitmaps[(t + 5) % counted], &pictures[t], &elsewhere));
                    EXPECT_TRUE(platform::CountFrameColours(bitmaps[t], &pictures[t], &tallies[k]));
                    if (k % 2 == 0) {
                        std::lock_guard<std::mutex> hold(totalLock);
                        tallies[k].MoveSumsTo(total);
                        EXPECT_TRUE(tallies[k].HasRoomFor(std::uint64_t{1} << 24)) << "the moved sums leave room";
                    }
                }
            });
        for (std::thread& thread : threads) thread.join();
        platform::ClipColourCounter together;
        for (int t = 0; t < counted; ++t) ASSERT_TRUE(together.Add(pictures[t]));
        for (int k = kThreads - 1; k >= 0; --k) ASSERT_TRUE(together.AddSums(tallies[k]));
        ASSERT_TRUE(together.AddSums(total));
        EXPECT_EQ(together.Pixels(), alone.Pixels());
        EXPECT_EQ(alone.Pixels(), std::uint64_t{frames} * width * height + std::uint64_t{largeWidth} * largeHeight);
        std::vector<platform::ClipColourCounter::CellMoments> cells;
        ASSERT_TRUE(together.Cells(&cells));
        std::uint64_t weight = 0;
        for (const auto& cell : cells) weight += cell.weight;
        EXPECT_EQ(weight, together.Pixels()) << "every row counted once, or twice for the one left out";
        EXPECT_TRUE(TableBytes(together) == aloneTable);
        for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
    }
}

// The exact colours are kept up to the clip's limit across the frames' tallies, however they are
// spread, past what one frame may hold: frames of 10,000 colours each, each sharing some with the
// frame before, make the clip's colours; one colour more, in the last frame alone, is one too many.
TEST(ClipColourCounter, KeepsExactColoursUpToTheLimitSpreadOverTheFrames) {
    constexpr int kSide = 100, kPerFrame = kSide * kSide;
    // Colour number k, 0 <= k < 2^24: an odd multiplier makes every number its own colour.
    auto colour = [](std::size_t k) { return static_cast<std::uint32_t>(k * 2654435761u) & 0xFFFFFFu; };
    struct Case {
        int frames;
        std::size_t step;  // frame t holds colours t * step .. t * step + kPerFrame - 1
        bool extra;        // and the last frame one colour that no other frame has
        std::size_t distinct;
    };
    constexpr std::size_t kMost = platform::ClipColourCounter::kMostClipExactColours;
    static_assert(kMost == 262144 && platform::ClipColourCounter::kMostExactColours < 50000);
    const Case cases[] = {{5, 2000, false, 18000}, {5, 10000, false, 50000}, {49, 5253, false, kMost}, {49, 5253, true, kMost + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distinct);
        platform::FrameColours frame;
        platform::ColourTally tally;
        platform::ClipColourCounter counter;
        for (int t = 0; t < c.frames; ++t) {
            Colours picture(kPerFrame);
            for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = colour(t * c.step + i);
            if (t == c.frames - 1 && c.extra) picture[0] = colour(1 << 22);  // its own is in the frame before
            HBITMAP bitmap = WordsBitmap(kSide, kSide, picture);
            ASSERT_TRUE(platform::CountFrameColours(bitmap, &frame, &tally));
            DeleteObject(bitmap);
            ASSERT_TRUE(counter.Add(frame));
        }
        std::vector<platform::ClipColourCounter::ExactColour> colours;
        const bool exact = counter.ExactColours(&colours);
        EXPECT_EQ(exact, c.distinct <= kMost);
        if (!exact) continue;
        EXPECT_EQ(colours.size(), c.distinct);
        std::uint64_t pixels = 0;
        for (const auto& counted : colours) pixels += counted.pixels;
        EXPECT_EQ(pixels, std::uint64_t(c.frames) * kPerFrame);
    }
}

// The clip's colours come out in ascending order with their counts, the same gathered on helper
// threads as on one: colours spread over the whole colour space, some in several frames, and a
// clip of a few colours of one red (all in one of the gathering's groups).
TEST(ClipColourCounter, GivesItsColoursInOrderWithTheirCountsOnAnyNumberOfThreads) {
    constexpr int kSide = 200, kFrames = 6;
    auto spread = [](std::size_t k) { return static_cast<std::uint32_t>(k * 2654435761u) & 0xFFFFFFu; };
    auto oneRed = [](std::size_t k) { return 0x7F0000u | static_cast<std::uint32_t>(k * 40503u & 0xFFFFu); };
    const std::function<std::uint32_t(std::size_t)> colourings[] = {spread, oneRed};
    for (const auto& colourOf : colourings) {
        platform::FrameColours frame;
        platform::ColourTally tally;
        platform::ClipColourCounter counter;
        std::map<std::uint32_t, std::uint64_t> expected;
        for (int t = 0; t < kFrames; ++t) {
            Colours picture(kSide * kSide);
            for (std::size_t i = 0; i < picture.size(); ++i) ++expected[picture[i] = colourOf(t * 6000 + i / 4)];  // 10,000 a frame
            HBITMAP bitmap = WordsBitmap(kSide, kSide, picture);
            ASSERT_TRUE(platform::CountFrameColours(bitmap, &frame, &tally));
            DeleteObject(bitmap);
            ASSERT_TRUE(counter.Add(frame));
        }
        std::vector<platform::ClipColourCounter::ExactColour> wanted;
        for (const auto& [colour, pixels] : expected) wanted.push_back({colour, pixels});
        for (bool helpers : {false, true}) {
            SCOPED_TRACE(helpers ? "with helpers" : "alone");
            platform::UseBandHelpers(helpers);
            std::vector<platform::ClipColourCounter::ExactColour> colours;
            ASSERT_TRUE(counter.SeenColours(&colours));
            ASSERT_EQ(colours.size(), wanted.size());
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                ASSERT_EQ(colours[i].colour, wanted[i].colour) << i;
                ASSERT_EQ(colours[i].pixels, wanted[i].pixels) << i;
            }
        }
        platform::UseBandHelpers(true);
    }
}

// A frame given up on is not exact, but gives the clip the grid of its pixels, every kSampleStep-th of
// every kSampleStep-th row, beside the exact colours of the frames that were not. A grid pixel stands
// for kSampleStep squared pixels where its neighbours are of middling difference, more where the
// picture is flat around it and less in grain: here all of it is grain but one flat patch.
TEST(ClipColourCounter, AFrameGivenUpOnLendsTheClipAGridOfItsColoursWeighedByFlatness) {
    constexpr int kSide = 202;  // 40,804 colours, more than a frame keeps
    constexpr int kStep = static_cast<int>(platform::ClipColourCounter::kSampleStep);
    constexpr std::uint64_t kEach = kStep * kStep;
    constexpr std::uint32_t kFlat = 0x405060;
    Colours many(kSide * kSide), few(kSide * kSide, 0x102030);
    for (int y = 0; y < kSide; ++y)  // grain: every neighbour at least half the range apart in every channel
        for (int x = 0; x < kSide; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kSide + x;
            many[i] = (static_cast<std::uint32_t>(i * 2654435761u) & 0x3F3F3Fu) | ((x + y) & 1 ? 0xC0C0C0u : 0u);
        }
    for (int y = kStep; y <= kStep + 1; ++y)
        for (int x = kStep; x <= kStep + 1; ++x) many[static_cast<std::size_t>(y) * kSide + x] = kFlat;
    platform::ClipColourCounter counter;
    for (const Colours* picture : {&many, &few}) {
        HBITMAP bitmap = WordsBitmap(kSide, kSide, *picture);
        ASSERT_TRUE(counter.CountBitmap(bitmap));
        DeleteObject(bitmap);
    }
    std::vector<platform::ClipColourCounter::ExactColour> colours;
    EXPECT_FALSE(counter.ExactColours(&colours));
    ASSERT_TRUE(counter.SeenColours(&colours));
    std::set<std::uint32_t> grid;
    for (int y = 0; y < kSide; y += kStep)
        for (int x = 0; x < kSide; x += kStep) grid.insert(many[static_cast<std::size_t>(y) * kSide + x]);
    ASSERT_EQ(colours.size(), grid.size() + 1);
    for (const auto& c : colours) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.colour);
        if (c.colour == 0x102030) EXPECT_EQ(c.pixels, std::uint64_t{kSide} * kSide);  // the exact frame
        else if (c.colour == kFlat) EXPECT_GT(c.pixels, 3 * kEach);
        else EXPECT_TRUE(grid.count(c.colour) && c.pixels > 0 && c.pixels < kEach / 2) << c.pixels;
    }
}

// A frame of true colour keeps its exact colours past kAlwaysExactColours only while the rate at which
// its rows show new ones projects a frame within half the most: 20,000 colours, 200 new ones on every
// row of 100, as a photograph's come, are given up on; 8,000, each row's repeating down ten rows, as
// a gradient's do, are kept.
TEST(ClipColourCounter, GivesUpExactColoursThatComeTooFast) {
    auto colour = [](std::size_t k) { return static_cast<std::uint32_t>(k * 2654435761u) & 0xFFFFFFu; };
    struct Case {
        const char* name;
        int width, height;
        int rowsOfOneColourSet;  // rows that share one row's colours
        bool exact;
    };
    const Case cases[] = {
        {"photograph-like", 200, 100, 1, false},
        {"gradient-like", 1000, 75, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Colours picture;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                picture.push_back(colour(static_cast<std::size_t>(y / c.rowsOfOneColourSet * c.width + x)));
        platform::ClipColourCounter counter;
        HBITMAP bitmap = WordsBitmap(c.width, c.height, picture);
        ASSERT_TRUE(counter.CountBitmap(bitmap));
        DeleteObject(bitmap);
        std::vector<platform::ClipColourCounter::ExactColour> colours;
        EXPECT_EQ(counter.ExactColours(&colours), c.exact);
        if (c.exact) {
            EXPECT_EQ(colours.size(), DistinctColours(picture));
        }
    }
}

namespace {

// The histogram of every pixel counted once.
std::vector<platform::ClipColourCounter::CellMoments> CellsOfEveryPixel(const Colours& frame) {
    std::vector<platform::ClipColourCounter::CellMoments> cells(platform::ClipColourCounter::kCells);
    for (std::uint32_t c : frame) {
        auto& cell = cells[(platform::RedOf(c) >> 3) << 10 | (platform::GreenOf(c) >> 3) << 5 | platform::BlueOf(c) >> 3];
        cell.weight += 1, cell.red += platform::RedOf(c), cell.green += platform::GreenOf(c), cell.blue += platform::BlueOf(c);
    }
    return cells;
}

std::size_t CellsThatDiffer(const std::vector<platform::ClipColourCounter::CellMoments>& a,
                            const std::vector<platform::ClipColourCounter::CellMoments>& b) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ += a[i].weight != b[i].weight || a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue;
    return differ;
}

}  // namespace

// A large frame whose first row has too many colours to keep: from row 2 on, the rows are sampled,
// the first of each pair counted twice, in parts on all cores. Its pairs of rows are alike, so the
// counts must be exactly those of every row.
TEST(ClipColourCounter, CountsTheSampledRowsOfALargeFrameExactlyWhereTheyStandForTheirPairs) {
    const int width = 5000, height = 461;
    Colours frame;
    for (int y = 0; y < height; ++y) {
        const int pair = y / 2;  // rows 2 and 3 alike, 4 and 5, ...
        for (int x = 0; x < width; ++x)
            frame.push_back(static_cast<std::uint32_t>(x * 3361 + pair * 7919) * 2654435761u >> 8);
    }
    const std::vector<platform::ClipColourCounter::CellMoments> expected = CellsOfEveryPixel(frame);
    for (bool helpers : {false, true}) {
        SCOPED_TRACE(helpers ? "on all cores" : "on one core");
        platform::UseBandHelpers(helpers);
        HBITMAP bitmap = StoredBitmap(width, height, frame, 3);
        platform::ClipColourCounter counter;
        ASSERT_TRUE(counter.CountBitmap(bitmap));
        DeleteObject(bitmap);
        std::vector<platform::ClipColourCounter::CellMoments> cells;
        ASSERT_TRUE(counter.Cells(&cells));
        EXPECT_EQ(CellsThatDiffer(cells, expected), 0u);
    }
    platform::UseBandHelpers(true);
}

// A row whose colours fill the frame's exact set, in the middle or at its last pixel, gives the frame
// up there, and every pixel of it and of the row after it still lands in the histogram once.
TEST(ClipColourCounter, CountsEveryPixelOfTheRowThatFillsTheExactSet) {
    const int most = static_cast<int>(platform::ClipColourCounter::kMostExactColours);
    for (int width : {most + 1, most + 700}) {
        Colours frame;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < width; ++x) frame.push_back(static_cast<std::uint32_t>(y == 0 ? x : 3 * x + 11));
        const std::vector<platform::ClipColourCounter::CellMoments> expected = CellsOfEveryPixel(frame);
        for (const Form& form : Forms()) {
            if (std::strcmp(form.name, "indices") == 0 || std::strcmp(form.name, "stored, 16 bits") == 0) continue;
            SCOPED_TRACE(std::string(form.name) + ", " + std::to_string(width) + " across");
            HBITMAP bitmap = form.make(width, 2, frame);
            ASSERT_NE(bitmap, nullptr);
            platform::ClipColourCounter counter;
            ASSERT_TRUE(counter.CountBitmap(bitmap));
            DeleteObject(bitmap);
            std::vector<platform::ClipColourCounter::ExactColour> colours;
            EXPECT_FALSE(counter.ExactColours(&colours));
            EXPECT_EQ(counter.Pixels(), 2u * static_cast<std::uint64_t>(width));
            std::vector<platform::ClipColourCounter::CellMoments> cells;
            ASSERT_TRUE(counter.Cells(&cells));
            EXPECT_EQ(CellsThatDiffer(cells, expected), 0u);
        }
    }
}

// A frame of more pixels than the packed sums hold keeps exact totals.
TEST(ClipColourCounter, CountsAFrameBeyondTwoToTheTwentyFourPixelsExactly) {
    const int width = 4200, height = 4100;  // 17.2 million pixels
    platform::IndexedPixels indexed;
    indexed.table = {0xFF8001, 0x0A0B0C};
    indexed.indices.assign(static_cast<std::size_t>(width) * height, 0);
    std::fill(indexed.indices.begin(), indexed.indices.begin() + 1000, 1);
    HBITMAP bitmap = platform::CreateBitmapFromIndices(width, height, std::move(indexed));
    ASSERT_NE(bitmap, nullptr);
    platform::ClipColourCounter counter;
    ASSERT_TRUE(counter.CountBitmap(bitmap));
    ASSERT_TRUE(counter.CountBitmap(bitmap));  // the tally, reused, starts clear
    DeleteObject(bitmap);
    std::vector<platform::ClipColourCounter::CellMoments> cells;
    ASSERT_TRUE(counter.Cells(&cells));
    const std::uint64_t many = 2 * (static_cast<std::uint64_t>(width) * height - 1000);
    const auto& orange = cells[(0xFF >> 3) << 10 | (0x80 >> 3) << 5 | (0x01 >> 3)];
    EXPECT_EQ(orange.weight, many);
    EXPECT_EQ(orange.red, many * 0xFF);
    EXPECT_EQ(orange.green, many * 0x80);
    EXPECT_EQ(orange.blue, many);
    EXPECT_EQ(cells[(0x0A >> 3) << 10 | (0x0B >> 3) << 5 | (0x0C >> 3)].red, 2000u * 0x0A);
    std::vector<platform::ClipColourCounter::ExactColour> colours;
    ASSERT_TRUE(counter.ExactColours(&colours));
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[1].pixels, many);
}

TEST(ClipColourCounter, RefusesWhatIsNotABitmap) {
    platform::ClipColourCounter counter;
    EXPECT_FALSE(counter.CountBitmap(nullptr));
    EXPECT_FALSE(counter.CountBitmap(reinterpret_cast<HBITMAP>(&counter)));
    EXPECT_EQ(counter.Pixels(), 0u);
}

// A clip whose own colours fit the entries left free comes out exact, with the static colours in
// their places; without them, any clip of 256 colours does.
TEST(ClipTable, FewColoursComeOutExact) {
    const int width = 40, height = 30;
    struct Case {
        const char* name;
        std::vector<Colours> frames;
        bool staticColours;
    };
    // 236 colours that are not static, and the statics' own colours beside them.
    Colours fits = BoxOfColours(width, height, 0x102030, 7);
    fits.resize(236);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255})
        fits.push_back(ColourOf(platform::EightBitColourTable()[i]));
    fits.resize(width * height, 0x102030);
    Colours all256 = BoxOfColours(width, height, 0x405060, 8);  // 512 colours: take 256 of them
    for (std::size_t i = 0; i < all256.size(); ++i) all256[i] = all256[i % 256];
    const Case cases[] = {
        {"12-colour pixel art in two frames", {PixelArt(width, height, 0), PixelArt(width, height, 5)}, true},
        {"236 colours besides the statics", {fits}, true},
        {"256 colours, no static colours", {all256}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ClipTableChoice choice;
        choice.staticColours = c.staticColours;
        platform::ClipTable table = TableOfClip(c.frames, width, height, choice);
        EXPECT_EQ(table.keyEntry, -1);
        EXPECT_EQ(ExactPixels(table, c.frames), c.frames.size() * width * height);
        if (c.staticColours) {
            for (int i : {0, 1, 5, 9, 246, 250, 255}) {
                EXPECT_EQ(ColourOf(table.entries[i]), ColourOf(platform::EightBitColourTable()[i])) << i;
            }
        }
    }
}

// Clips of many colours: the static entries hold and the free entries follow the clip's colours, so
// that every colour of a box of the cube comes out within a few steps.
TEST(ClipTable, ManyColoursGetANearTable) {
    const int width = 64, height = 64;
    std::vector<Colours> frames = {BoxOfColours(width, height, 0x604020, 16, 4)};  // 4096 colours, 64 levels a side
    platform::ClipTable table = TableOfClip(frames, width, height);
    const auto& fixed = platform::EightBitColourTable();
    for (int i = 0; i < 256; ++i) {
        if (i < 10 || i >= 246) {
            EXPECT_EQ(ColourOf(table.entries[i]), ColourOf(fixed[i])) << i;
            continue;
        }
        const RGBQUAD& e = table.entries[i];
        EXPECT_TRUE(e.rgbRed >= 0x60 && e.rgbRed < 0xA0 && e.rgbGreen >= 0x40 && e.rgbGreen < 0x80 && e.rgbBlue >= 0x20 &&
                    e.rgbBlue < 0x60)
            << i << ": " << std::hex << ColourOf(e);
    }
    // 236 entries for a box of 64 levels a side: about 10 levels apart in each channel.
    EXPECT_LE(WorstChannelError(table, frames[0]), 8);
}

// Noisy greys lie in few cells of the histogram, far fewer than the entries: the entries still go to
// the clip's colours, so that no grey level comes out more than a step or two off.
TEST(ClipTable, ColoursOfFewCellsStillGetEveryEntry) {
    const int width = 256, height = 9;
    Colours frame;
    for (int y = 0; y < height; ++y)
        for (int v = 0; v < width; ++v) {
            int dg = y % 3 - 1, db = y / 3 - 1;
            frame.push_back(platform::PackRgb(static_cast<BYTE>(v), static_cast<BYTE>(std::clamp(v + dg, 0, 255)),
                                              static_cast<BYTE>(std::clamp(v + db, 0, 255))));
        }
    platform::ClipTable table = TableOfClip({frame}, width, height);
    std::set<std::uint32_t> distinct;
    for (int i = 10; i < 246; ++i) distinct.insert(ColourOf(table.entries[i]));
    EXPECT_GT(distinct.size(), 230u);
    EXPECT_LE(WorstChannelError(table, frame), 2);
}

namespace {

// The key and the colours one step from it in each channel, as many pixels each, then a spread of
// spread colours, none of them near the key, one pixel each.
Colours AroundTheKey(std::uint32_t key, int spread, int width, int height) {
    Colours frame;
    const int steps[7][3] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < width * height; ++i) {
        if (i < spread) {
            const std::uint32_t c = (static_cast<std::uint32_t>(i) * 0x010307u * 37u) & 0x7F7F7F;
            frame.push_back(c == key ? c ^ 1 : c);
            continue;
        }
        const int* step = steps[i % 7];
        frame.push_back(platform::PackRgb(static_cast<BYTE>(std::clamp(platform::RedOf(key) + step[0], 0, 255)),
                                          static_cast<BYTE>(std::clamp(platform::GreenOf(key) + step[1], 0, 255)),
                                          static_cast<BYTE>(std::clamp(platform::BlueOf(key) + step[2], 0, 255))));
    }
    return frame;
}

}  // namespace

// The key colour gets an entry of its own, the static entry of its colour where there is one, and no
// other entry holds its colour or takes its pixels: on the exact path (few colours, entries left over
// in black) and on the quantised one, where the neighbours of the key have the key as their mean.
TEST(ClipTable, TheKeysEntryIsTheKeysAlone) {
    const int width = 64, height = 64;
    struct Case {
        const char* name;
        std::uint32_t key;
        int spread;  // colours far from the key
        bool staticColours;
        int keyEntry;
    };
    const Case cases[] = {
        {"few colours", 0xBA7FE1, 4, true, 10},
        {"many colours", 0xBA7FE1, 2000, true, 10},
        {"the static white, many colours", 0xFFFFFF, 2000, true, 255},
        {"the static black, few colours", 0x000000, 4, true, 0},
        {"black without statics, few colours", 0x000000, 4, false, 0},
        {"no statics, many colours", 0xBA7FE1, 2000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Colours frame = AroundTheKey(c.key, c.spread, width, height);
        platform::ClipTableChoice choice;
        choice.staticColours = c.staticColours;
        choice.hasKeyColour = true;
        choice.keyColour = c.key;
        platform::ClipTable table = TableOfClip({frame}, width, height, choice);
        ASSERT_EQ(table.keyEntry, c.keyEntry);
        for (int i = 0; i < 256; ++i) {
            if (i == c.keyEntry) EXPECT_EQ(ColourOf(table.entries[i]), c.key);
            else EXPECT_NE(ColourOf(table.entries[i]), c.key) << "entry " << i;
        }
        const auto lookup = platform::LookupForTable(table.entries.data(), 256, table.keyEntry);
        std::size_t keys = 0, intruders = 0;
        for (std::uint32_t colour : frame) {
            bool onKey = platform::MatchColour(*lookup, colour) == c.keyEntry;
            keys += onKey && colour == c.key;
            intruders += onKey && colour != c.key;
        }
        EXPECT_EQ(keys, static_cast<std::size_t>(std::count(frame.begin(), frame.end(), c.key)));
        EXPECT_EQ(intruders, 0u);
    }
}

// A clip of at most 256 colours with its key among them still comes out exact without the statics.
TEST(ClipTable, AKeyInAFullTableStillLeavesTheClipExact) {
    const int width = 32, height = 16;
    const Colours box = BoxOfColours(width, height, 0x000000, 8, 3);
    Colours frame;
    for (std::size_t i = 0; i < box.size(); ++i) frame.push_back(box[i % 256]);  // 256 colours
    platform::ClipTableChoice choice;
    choice.staticColours = false;
    choice.hasKeyColour = true;
    choice.keyColour = frame[(height - 1) * width];
    platform::ClipTable table = TableOfClip({frame}, width, height, choice);
    EXPECT_EQ(table.keyEntry, 0);
    EXPECT_EQ(ExactPixels(table, {frame}), frame.size());
}

// A clip without pixels still gets a table: its statics, its key, black elsewhere.
TEST(ClipTable, AnEmptyCountGivesTheFixedEntries) {
    platform::ClipColourCounter counter;
    platform::ClipTableChoice choice;
    choice.hasKeyColour = true;
    choice.keyColour = 0x123456;
    platform::ClipTable table;
    ASSERT_TRUE(platform::ChooseClipTable(counter, choice, &table));
    EXPECT_EQ(ColourOf(table.entries[10]), 0x123456u);
    EXPECT_EQ(ColourOf(table.entries[255]), 0xFFFFFFu);
    EXPECT_EQ(ColourOf(table.entries[100]), 0u);
}

namespace {

using platform::quantiser::Centre;
using platform::quantiser::Point;

// Lloyd's passes as the book has them: every point measured against every centre, ties to the centre
// it had; the means summed in the points' order.
void PlainMeans(const std::vector<Point>& points, std::vector<Centre>& centres, std::vector<int>& assigned, int passes) {
    for (int pass = 0; pass <= passes; ++pass) {
        std::size_t changed = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            int best = assigned[i];
            double best2 = platform::quantiser::Distance2(points[i], centres[static_cast<std::size_t>(best)]);
            for (std::size_t j = 0; j < centres.size(); ++j) {
                const double d = platform::quantiser::Distance2(points[i], centres[j]);
                if (d < best2) best2 = d, best = static_cast<int>(j);
            }
            changed += best != assigned[i];
            assigned[i] = best;
        }
        if (pass == passes || (pass > 0 && changed == 0)) break;
        std::vector<Point> sums(centres.size(), Point{0, 0, 0, 0});
        for (std::size_t i = 0; i < points.size(); ++i) {
            Point& s = sums[static_cast<std::size_t>(assigned[i])];
            s.r += points[i].r * points[i].weight, s.g += points[i].g * points[i].weight;
            s.b += points[i].b * points[i].weight, s.weight += points[i].weight;
        }
        for (std::size_t j = 0; j < centres.size(); ++j)
            if (!centres[j].held && sums[j].weight > 0)
                centres[j] = {sums[j].r / sums[j].weight, sums[j].g / sums[j].weight, sums[j].b / sums[j].weight, false};
    }
}

}  // namespace

// The table's k-means cuts its searches short (by the centres' neighbour lists, or by bounds carried
// from pass to pass): it must end with the same centres and assignments, to the bit, as passes that
// measure everything. Clusters of points a little apart make centres that move less and less; more
// centres than a neighbour list holds make searches that look at every centre; held centres never
// move; passes that end at the means leave the same centres.
TEST(ClipTable, KMeansEndsAsPlainKMeans) {
    struct Case {
        int points, clusters, centres, held, passes;
        double spread;
    };
    const Case cases[] = {
        {200, 4, 3, 0, 8, 30.0},     {500, 12, 10, 2, 8, 20.0},   {3000, 60, 40, 20, 20, 12.0},
        {3000, 300, 236, 20, 20, 6.0}, {2000, 8, 100, 0, 50, 40.0}, {50, 50, 1, 0, 8, 10.0},
    };
    std::mt19937 random(32);
    for (const Case& c : cases) {
        std::uniform_real_distribution<double> anywhere(0.0, 255.0), weight(1.0, 100.0);
        std::normal_distribution<double> near(0.0, c.spread);
        std::vector<Point> middles(static_cast<std::size_t>(c.clusters));
        for (Point& m : middles) m = {anywhere(random), anywhere(random), anywhere(random), 0};
        std::vector<Point> points;
        for (int i = 0; i < c.points; ++i) {
            const Point& m = middles[static_cast<std::size_t>(i % c.clusters)];
            points.push_back({m.r + near(random), m.g + near(random), m.b + near(random), weight(random)});
        }
        std::vector<Centre> centres;
        for (int j = 0; j < c.centres; ++j)
            centres.push_back({anywhere(random), anywhere(random), anywhere(random), j < c.held});
        std::vector<int> assigned(points.size());
        for (int& a : assigned) a = static_cast<int>(random() % static_cast<unsigned>(c.centres));

        std::vector<Centre> plainCentres = centres;
        std::vector<int> plainAssigned = assigned;
        PlainMeans(points, plainCentres, plainAssigned, c.passes);
        // Ending at the means leaves the same centres; only the last assignment is left out.
        std::vector<Centre> atMeans = centres;
        std::vector<int> atMeansAssigned = assigned;
        platform::quantiser::RefineByMeans(points, atMeans, atMeansAssigned, c.passes, false);
        platform::quantiser::RefineByMeans(points, centres, assigned, c.passes);
        SCOPED_TRACE(::testing::Message() << c.points << " points, " << c.centres << " centres");
        EXPECT_EQ(assigned, plainAssigned);
        for (std::size_t j = 0; j < centres.size(); ++j) {
            EXPECT_EQ(centres[j].r, plainCentres[j].r) << j;
            EXPECT_EQ(centres[j].g, plainCentres[j].g) << j;
            EXPECT_EQ(centres[j].b, plainCentres[j].b) << j;
            EXPECT_EQ(atMeans[j].r, plainCentres[j].r) << j;
            EXPECT_EQ(atMeans[j].g, plainCentres[j].g) << j;
            EXPECT_EQ(atMeans[j].b, plainCentres[j].b) << j;
        }
    }
}

namespace {

double WeightedError(const std::vector<Point>& points, const std::vector<Centre>& centres, const std::vector<int>& assigned) {
    double total = 0;
    for (std::size_t i = 0; i < points.size(); ++i) total += points[i].weight * platform::quantiser::Distance2(points[i], centres[static_cast<std::size_t>(assigned[i])]);
    return total;
}

}  // namespace

// k-means stuck where two centres share one tight cluster and one centre sits between two clusters far
// apart: moving the idle centre splits the wide cluster, each of the three then has its own centre, and
// a held centre never moves. From random starts the moves never raise the total error, and they end
// at a plain k-means fixed point.
TEST(ClipTable, CentreMovesLeaveLocalMinimum) {
    std::vector<Point> points;
    std::mt19937 random(7);
    std::normal_distribution<double> near(0.0, 2.0);
    const double middles[3][3] = {{40, 40, 40}, {200, 60, 60}, {60, 200, 60}};
    for (int i = 0; i < 300; ++i) {
        const double* m = middles[i % 3];
        points.push_back({m[0] + near(random), m[1] + near(random), m[2] + near(random), 1.0});
    }
    std::vector<Centre> centres = {{0, 0, 255, true}, {39, 40, 40, false}, {41, 40, 40, false}, {130, 130, 60, false}};
    std::vector<int> assigned(points.size(), 1);
    platform::quantiser::RefineByMeans(points, centres, assigned, 8);
    const double stuck = WeightedError(points, centres, assigned);
    platform::quantiser::MoveCentresOutOfMinima(points, centres, assigned, 3, 8, 4);
    EXPECT_LT(WeightedError(points, centres, assigned), stuck / 20);
    EXPECT_EQ(centres[0].r, 0.0);
    EXPECT_EQ(centres[0].b, 255.0);
    EXPECT_TRUE(centres[0].held);
    std::set<int> used(assigned.begin(), assigned.end());
    EXPECT_EQ(used, (std::set<int>{1, 2, 3}));

    for (int trial = 0; trial < 4; ++trial) {
        std::uniform_real_distribution<double> anywhere(0.0, 255.0), weight(1.0, 50.0);
        std::vector<Point> scattered;
        for (int i = 0; i < 2000; ++i) scattered.push_back({anywhere(random), anywhere(random), anywhere(random), weight(random)});
        std::vector<Centre> many;
        for (int j = 0; j < 40; ++j) many.push_back({anywhere(random), anywhere(random), anywhere(random), j < 5});
        std::vector<int> at(scattered.size(), 0);
        platform::quantiser::RefineByMeans(scattered, many, at, 8);
        const double before = WeightedError(scattered, many, at);
        platform::quantiser::MoveCentresOutOfMinima(scattered, many, at, 4, 4, 8);
        EXPECT_LE(WeightedError(scattered, many, at), before) << trial;
        std::vector<Centre> plain = many;
        std::vector<int> plainAt = at;
        PlainMeans(scattered, plain, plainAt, 0);
        EXPECT_EQ(at, plainAt) << "every point at its nearest centre, trial " << trial;
    }
}

// Cuts across the principal axis find tight clusters apart (one part each, its centre at the cluster's
// weighted mean, numbered from first), stop when the points have fewer places than parts wanted, and
// cut a long thin cluster across its length, not along a channel.
TEST(ClipTable, PrincipalCutsPartClusters) {
    std::mt19937 random(11);
    std::normal_distribution<double> near(0.0, 1.5);
    std::uniform_real_distribution<double> weight(1.0, 20.0);
    const double middles[5][3] = {{20, 30, 40}, {200, 40, 60}, {60, 210, 30}, {90, 90, 220}, {230, 230, 230}};
    std::vector<Point> points;
    for (int i = 0; i < 500; ++i) {
        const double* m = middles[i % 5];
        points.push_back({m[0] + near(random), m[1] + near(random), m[2] + near(random), weight(random)});
    }
    std::vector<int> assigned(points.size(), -1);
    const std::vector<Centre> centres = platform::quantiser::PrincipalCuts(points, 5, 20, assigned);
    ASSERT_EQ(centres.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        const int part = assigned[static_cast<std::size_t>(k)];
        ASSERT_GE(part, 20);
        ASSERT_LT(part, 25);
        double w = 0, r = 0;
        for (std::size_t i = static_cast<std::size_t>(k); i < points.size(); i += 5) {
            EXPECT_EQ(assigned[i], part) << "cluster " << k << " in one part";
            w += points[i].weight, r += points[i].weight * points[i].r;
        }
        EXPECT_NEAR(centres[static_cast<std::size_t>(part - 20)].r, r / w, 1e-9);
        for (int other = 0; other < k; ++other) EXPECT_NE(assigned[static_cast<std::size_t>(other)], part);
    }

    // Three places, ten parts wanted: three parts, each place whole in one.
    std::vector<Point> few;
    for (int i = 0; i < 30; ++i) few.push_back({double(i % 3) * 50, 10, 10, 1});
    std::vector<int> at(few.size(), -1);
    EXPECT_EQ(platform::quantiser::PrincipalCuts(few, 10, 0, at).size(), 3u);
    for (std::size_t i = 3; i < few.size(); ++i) EXPECT_EQ(at[i], at[i % 3]);
    EXPECT_EQ(std::set<int>(at.begin(), at.end()), (std::set<int>{0, 1, 2}));

    // A diagonal line from black to white: two parts split at its middle, the centres at a quarter and
    // three quarters along it.
    std::vector<Point> line;
    for (int i = 0; i < 256; ++i) line.push_back({double(i), double(i), double(i), 1});
    std::vector<int> half(line.size(), -1);
    const std::vector<Centre> two = platform::quantiser::PrincipalCuts(line, 2, 0, half);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(std::min(two[0].g, two[1].g), 63.5, 1.0);
    EXPECT_NEAR(std::max(two[0].b, two[1].b), 191.5, 1.0);
    EXPECT_NE(half.front(), half.back());
}
