// A packed frame converted through a logical palette: the palette is the colour table written, its
// exact colours map to their own entries, its reserved entry takes only its own colour, palettes
// live and die like other objects of the graphics service, and frames convert on several threads at
// once through one palette.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "avi/writing/bitmap_to_packed_dib.h"
#include "platform/graphics/gdi_objects.h"

namespace {

// A palette of the given colours (0x00RRGGBB); the entry reserved, if any, is flagged PC_RESERVED.
HPALETTE MakePalette(const std::vector<std::uint32_t>& colours, int reserved = -1) {
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + colours.size() * sizeof(PALETTEENTRY));
    auto* record = reinterpret_cast<LOGPALETTE*>(storage.data());
    record->palVersion = kLogPaletteVersion;
    record->palNumEntries = static_cast<WORD>(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        record->palPalEntry[i] = {platform::RedOf(colours[i]), platform::GreenOf(colours[i]),
                                  platform::BlueOf(colours[i]),
                                  static_cast<BYTE>(static_cast<int>(i) == reserved ? PC_RESERVED : 0)};
    }
    return CreatePalette(record);
}

HBITMAP MakeRow(const std::vector<std::uint32_t>& pixels) {
    return platform::CreateBitmapFromPixels(static_cast<int>(pixels.size()), 1, platform::PixelWords(pixels.begin(),
                                                                                                       pixels.end()));
}

// The indices of the one-row bitmap converted through the palette, and the colour table written.
struct Converted {
    std::vector<BYTE> indices;
    std::vector<std::uint32_t> table;
};

Converted ConvertThrough(HPALETTE palette, const std::vector<std::uint32_t>& pixels) {
    HBITMAP bitmap = MakeRow(pixels);
    HGLOBAL block = BitmapToPackedDib(bitmap, 8, palette);
    DeleteObject(bitmap);
    Converted converted;
    if (!block) return converted;
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    for (int i = 0; i < 256; ++i) {
        const BYTE* entry = bytes + 40 + 4 * i;
        converted.table.push_back(platform::PackRgb(entry[2], entry[1], entry[0]));
    }
    converted.indices.assign(bytes + 1064, bytes + 1064 + pixels.size());
    GlobalUnlock(block);
    GlobalFree(block);
    return converted;
}

}  // namespace

TEST(PaletteConversion, ThePaletteIsTheTableAndEachPixelTakesItsNearestEntry) {
    HPALETTE palette = MakePalette({0x102030, 0xF0E0D0, 0x808080, 0x00FF00});
    ASSERT_NE(palette, nullptr);
    Converted c = ConvertThrough(palette, {0xF0E0D0, 0x102030, 0x00FF00, 0x808080, 0x7A8585, 0x10FF10, 0xFFFFFF});
    EXPECT_EQ(c.indices, (std::vector<BYTE>{1, 0, 3, 2, 2, 3, 1}));
    ASSERT_EQ(c.table.size(), 256u);
    EXPECT_EQ(std::vector<std::uint32_t>(c.table.begin(), c.table.begin() + 4),
              (std::vector<std::uint32_t>{0x102030, 0xF0E0D0, 0x808080, 0x00FF00}));
    EXPECT_EQ(c.table[4], 0u) << "entries behind the palette's are black";
    EXPECT_TRUE(DeleteObject(palette));
}

TEST(PaletteConversion, TheReservedEntryTakesOnlyItsOwnColour) {
    // Entry 1 is reserved for (100, 150, 200); colours a step from it go to the others.
    HPALETTE palette = MakePalette({0x000000, 0x6496C8, 0xFFFFFF, 0x6090D0}, 1);
    Converted c = ConvertThrough(palette, {0x6496C8, 0x6596C8, 0x6495C8, 0x6496C9, 0x6496C8, 0x64A0C8});
    EXPECT_EQ(c.indices, (std::vector<BYTE>{1, 3, 3, 3, 1, 3}));
    DeleteObject(palette);
}

TEST(PaletteObjects, AreMadeFromValidRecordsAndDeletedOnlyWhenNoContextHoldsThem) {
    EXPECT_EQ(MakePalette({}), nullptr) << "no entries";
    EXPECT_EQ(MakePalette(std::vector<std::uint32_t>(257, 0)), nullptr) << "more than 256";
    LOGPALETTE wrongVersion = {0x200, 1, {{1, 2, 3, 0}}};
    EXPECT_EQ(CreatePalette(&wrongVersion), nullptr);

    HPALETTE palette = MakePalette(std::vector<std::uint32_t>(256, 0x123456));
    ASSERT_NE(palette, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE original = SelectPalette(dc, palette, FALSE);
    EXPECT_EQ(original, platform::DefaultPalette());
    EXPECT_EQ(RealizePalette(dc), 256u);
    EXPECT_FALSE(DeleteObject(palette)) << "a selected palette stays";
    EXPECT_EQ(SelectPalette(dc, original, FALSE), palette);
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_EQ(SelectPalette(dc, palette, FALSE), nullptr) << "a deleted palette is no palette";
    DeleteDC(dc);
}

namespace {

// A frame of many colours, different for every seed.
HBITMAP NoisyFrame(int width, int height, std::uint32_t seed) {
    platform::PixelWords words(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < words.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        words[i] = seed >> 8;
    }
    return platform::CreateBitmapFromPixels(width, height, std::move(words));
}

std::vector<BYTE> PackedBytes(HGLOBAL block) {
    if (!block) return {};
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    std::vector<BYTE> copy(bytes, bytes + GlobalSize(block));
    GlobalUnlock(block);
    GlobalFree(block);
    return copy;
}

// Makes, converts and deletes a frame: what one thread of a save does with each of its frames.
std::vector<BYTE> ConvertOneFrame(HPALETTE palette, std::uint32_t seed) {
    HBITMAP bitmap = NoisyFrame(61, 23, seed);
    std::vector<BYTE> bytes = PackedBytes(BitmapToPackedDib(bitmap, 8, palette));
    EXPECT_TRUE(DeleteObject(bitmap));
    return bytes;
}

}  // namespace

// Frames made, converted through one palette (each in a context of its own) and deleted on eight
// threads at once give what they give one after the other, and the palette is free again after.
TEST(PaletteConversion, FramesConvertOnSeveralThreadsAtOnceThroughOnePalette) {
    std::vector<std::uint32_t> colours;
    for (std::uint32_t i = 0; i < 256; ++i) colours.push_back(i * 0x010507u * 13u & 0xFFFFFF);
    HPALETTE palette = MakePalette(colours, 10);
    ASSERT_NE(palette, nullptr);
    constexpr int kThreads = 8, kFramesEach = 12;
    // Together first, so that the threads also meet over the palette's lookup, which the first
    // conversion through it builds.
    std::vector<std::vector<BYTE>> together(kThreads * kFramesEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int frame = t; frame < kThreads * kFramesEach; frame += kThreads)
                together[frame] = ConvertOneFrame(palette, frame);
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<std::vector<BYTE>> alone;
    for (int frame = 0; frame < kThreads * kFramesEach; ++frame) alone.push_back(ConvertOneFrame(palette, frame));
    for (std::size_t frame = 0; frame < alone.size(); ++frame) {
        ASSERT_FALSE(alone[frame].empty());
        EXPECT_TRUE(together[frame] == alone[frame]) << "frame " << frame;
    }
    EXPECT_TRUE(DeleteObject(palette)) << "no context holds the palette any more";
}
