// Dithering of the 8-bit conversion: colours of the table stay exact, others come out right on
// average, and diffusion gives the same rows however the frame is asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/base/row_bands.h"
#include "platform/graphics/colour_table.h"
#include "platform/graphics/gdi_objects.h"

namespace {

using platform::DitherMode;

struct Mode {
    const char* name;
    DitherMode mode;
};
const Mode kModes[] = {{"none", DitherMode::kNone}, {"ordered", DitherMode::kOrdered}, {"diffuse", DitherMode::kDiffuse}};

HBITMAP FlatBitmap(int width, int height, std::uint32_t colour) {
    return platform::CreateBitmapFromPixels(width, height, platform::PixelWords(static_cast<std::size_t>(width) * height, colour));
}

// The bitmap's lines [first, first + lines) at 8 bits, bottom-up, through the palette (null: the fixed
// table): each row's pixels, without the filler.
std::vector<BYTE> Convert(HBITMAP bitmap, DitherMode mode, int first = 0, int lines = -1, HPALETTE palette = nullptr) {
    const int width = bitmap->width, height = bitmap->height, stride = (width + 3) / 4 * 4;
    if (lines < 0) lines = height;
    std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    info->bmiHeader = {40, width, height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> rows(static_cast<std::size_t>(stride) * lines);
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE original = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
    platform::SetDitherMode(dc, mode);
    EXPECT_EQ(GetDIBits(dc, bitmap, static_cast<UINT>(first), static_cast<UINT>(lines), rows.data(), info, DIB_RGB_COLORS), lines);
    if (original) SelectPalette(dc, original, FALSE);
    DeleteDC(dc);
    std::vector<BYTE> pixels;
    for (int y = 0; y < lines; ++y) pixels.insert(pixels.end(), &rows[y * stride], &rows[y * stride] + width);
    return pixels;
}

}  // namespace

// A flat colour of the table has no error to spread: every mode gives its entry everywhere.
TEST(Dithering, KeepsAColourOfTheTableExact) {
    const auto& table = platform::EightBitColourTable();
    for (const Mode& m : kModes)
        for (int entry : {0, 9, 47, 130, 255}) {
            SCOPED_TRACE(m.name);
            const RGBQUAD& e = table[entry];
            HBITMAP bitmap = FlatBitmap(33, 70, platform::PackRgb(e.rgbRed, e.rgbGreen, e.rgbBlue));
            std::vector<BYTE> pixels = Convert(bitmap, m.mode);
            EXPECT_EQ(std::count(pixels.begin(), pixels.end(), entry), 33 * 70) << entry;
            DeleteObject(bitmap);
        }
}

// Colours between the entries come out as one entry without dithering; dithered, the picture's
// average comes near the colour again.
TEST(Dithering, MixesEntriesToTheColourOnAverage) {
    const auto& table = platform::EightBitColourTable();
    for (std::uint32_t colour : {0x000019u, 0x407090u, 0xE0C020u}) {
        HBITMAP bitmap = FlatBitmap(64, 64, colour);
        double plainError = 0;
        for (const Mode& m : kModes) {
            SCOPED_TRACE(m.name);
            std::vector<BYTE> pixels = Convert(bitmap, m.mode);
            double red = 0, green = 0, blue = 0;
            for (BYTE index : pixels) red += table[index].rgbRed, green += table[index].rgbGreen, blue += table[index].rgbBlue;
            const double n = static_cast<double>(pixels.size());
            double error = std::hypot(red / n - platform::RedOf(colour), green / n - platform::GreenOf(colour),
                                      blue / n - platform::BlueOf(colour));
            if (m.mode == DitherMode::kNone) {
                plainError = error;
                EXPECT_GT(plainError, 8) << std::hex << colour;
                continue;
            }
            EXPECT_LT(error, plainError / 2) << std::hex << colour;
            EXPECT_LT(error, 6) << std::hex << colour;
        }
        DeleteObject(bitmap);
    }
}

// Through a palette, a table chosen for the picture's colours, ordered dithering adds only a small
// share of the error: a grey four levels from one entry and twelve from the next keeps its entry (the
// whole error would mix in the far one), and one midway between them mixes the two.
TEST(Dithering, OrderedDitheringThroughAPaletteMixesOnlyNearEntries) {
    LOGPALETTE record{kLogPaletteVersion, 1, {{0, 0, 0, 0}}};
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
    *palette = record;
    palette->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) palette->palPalEntry[i] = PALETTEENTRY{0, 0, 0, 0};
    palette->palPalEntry[1] = PALETTEENTRY{0x40, 0x40, 0x40, 0};
    palette->palPalEntry[2] = PALETTEENTRY{0x50, 0x50, 0x50, 0};
    HPALETTE handle = CreatePalette(palette);
    ASSERT_NE(handle, nullptr);
    struct Case {
        std::uint32_t colour;
        bool mixed;
    };
    for (const Case& c : {Case{0x444444, false}, Case{0x484848, true}}) {
        SCOPED_TRACE(c.colour);
        HBITMAP bitmap = FlatBitmap(16, 16, c.colour);
        std::vector<BYTE> pixels = Convert(bitmap, DitherMode::kOrdered, 0, -1, handle);
        const auto near = std::count(pixels.begin(), pixels.end(), 1), far = std::count(pixels.begin(), pixels.end(), 2);
        EXPECT_EQ(near + far, 256);
        EXPECT_EQ(far > 0 && near > 0, c.mixed) << near << " / " << far;
        DeleteObject(bitmap);
    }
    DeleteObject(handle);
}

// Through a palette the mix follows the 16 x 16 blue-noise pattern: no grid of four pixels repeats
// across the picture, as Bayer's pattern would, and every 8 x 8 corner of the tile holds the far entry
// in about the share of the whole.
TEST(Dithering, OrderedDitheringThroughAPaletteSpreadsTheMixEvenlyWithoutAGrid) {
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
    palette->palVersion = kLogPaletteVersion;
    palette->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) palette->palPalEntry[i] = PALETTEENTRY{0, 0, 0, 0};
    palette->palPalEntry[1] = PALETTEENTRY{0x40, 0x40, 0x40, 0};
    palette->palPalEntry[2] = PALETTEENTRY{0x50, 0x50, 0x50, 0};
    HPALETTE handle = CreatePalette(palette);
    HBITMAP bitmap = FlatBitmap(16, 16, 0x484848);
    std::vector<BYTE> pixels = Convert(bitmap, DitherMode::kOrdered, 0, -1, handle);
    const auto far = std::count(pixels.begin(), pixels.end(), 2);
    ASSERT_GT(far, 0);
    ASSERT_LT(far, 256);
    int unlikeFourOn = 0;
    for (int i = 0; i + 4 < 256; ++i) unlikeFourOn += (i % 16 < 12) && pixels[i] != pixels[i + 4];
    EXPECT_GT(unlikeFourOn, 0);
    for (int corner = 0; corner < 4; ++corner) {
        int farHere = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) farHere += pixels[(corner / 2 * 8 + y) * 16 + corner % 2 * 8 + x] == 2;
        EXPECT_NEAR(farHere, far / 4.0, 4) << "corner " << corner;
    }
    DeleteObject(bitmap);
    DeleteObject(handle);
}

// Diffusion runs down fixed groups of rows: the result is the same on one core as on several, and the
// lines of a partial request are those of the whole frame.
TEST(Dithering, DiffusionDoesNotDependOnHowTheFrameIsAskedFor) {
    const int width = 301, height = 290;
    platform::PixelWords words;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            words.push_back(platform::PackRgb(static_cast<BYTE>(x * 255 / width), static_cast<BYTE>(y * 255 / height),
                                              static_cast<BYTE>((x * y) % 251)));
    HBITMAP bitmap = platform::CreateBitmapFromPixels(width, height, std::move(words));
    std::vector<BYTE> whole = Convert(bitmap, DitherMode::kDiffuse);
    platform::UseBandHelpers(false);
    std::vector<BYTE> alone = Convert(bitmap, DitherMode::kDiffuse);
    platform::UseBandHelpers(true);
    EXPECT_TRUE(whole == alone);
    const int first = 70, lines = 100;
    std::vector<BYTE> part = Convert(bitmap, DitherMode::kDiffuse, first, lines);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + first * width));
    DeleteObject(bitmap);
}

// A palette whose entry 1 is kept for the key colour, grey 100, between greys 96 and 110: dithering
// a grey near 100 adds up errors that reach 100 exactly, which must still take another entry. Only
// the key's own pixels land on its entry, in every mode.
TEST(Dithering, LeavesTheKeysEntryToTheKeyColourAlone) {
    const BYTE greys[4] = {96, 100, 110, 0};
    LOGPALETTE* record = static_cast<LOGPALETTE*>(std::malloc(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY)));
    record->palVersion = kLogPaletteVersion;
    record->palNumEntries = 4;
    for (int i = 0; i < 4; ++i)
        record->palPalEntry[i] = {greys[i], greys[i], greys[i], static_cast<BYTE>(i == 1 ? PC_RESERVED : 0)};
    HPALETTE palette = CreatePalette(record);
    std::free(record);
    ASSERT_NE(palette, nullptr);
    const int width = 40, height = 30;
    platform::PixelWords words;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int grey = (x * 7 + y) % 11 == 0 ? 100 : 97 + (x + y) % 7;  // 97 to 103, the key here and there
            words.push_back(platform::PackRgb(BYTE(grey), BYTE(grey), BYTE(grey)));
        }
    std::vector<bool> isKey;  // in the rows' order: bottom-up
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) isKey.push_back(words[static_cast<std::size_t>(y) * width + x] == 0x646464);
    HBITMAP bitmap = platform::CreateBitmapFromPixels(width, height, std::move(words));
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        std::vector<BYTE> pixels = Convert(bitmap, m.mode, 0, -1, palette);
        std::size_t keys = 0, intruders = 0, keysElsewhere = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            keys += isKey[i] && pixels[i] == 1;
            keysElsewhere += isKey[i] && pixels[i] != 1;
            intruders += !isKey[i] && pixels[i] == 1;
        }
        EXPECT_GT(keys, 0u);
        EXPECT_EQ(keysElsewhere, 0u);
        EXPECT_EQ(intruders, 0u);
    }
    DeleteObject(bitmap);
    EXPECT_TRUE(DeleteObject(palette));
}
