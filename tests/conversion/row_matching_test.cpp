// The 8-bit conversion through a palette whose lookup was built for some colours only: every pixel
// gets the exact nearest entry, wherever in a row the colours of cells not built fall, from words
// and from a file's stored rows alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "image_files.h"
#include "platform/graphics/colour_lookup.h"
#include "platform/graphics/colour_table.h"
#include "platform/graphics/gdi.h"
#include "platform/image/load_image.h"

using namespace testing_images;

namespace {

constexpr std::uint32_t kBuilt = 0x808080;  // the one colour the lookup is built for

// A bitmap file of the given depth (16 bits of 5-5-5, 24 or 32 bits), bottom-up, of the picture's words.
void WriteBmp(const std::filesystem::path& path, int width, int height, int bits, const std::vector<std::uint32_t>& words) {
    const int bytesPerPixel = bits / 8, stride = (width * bytesPerPixel + 3) / 4 * 4;
    std::vector<std::uint8_t> file(54 + static_cast<std::size_t>(stride) * height, 0);
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size()), 4), put(10, 54, 4), put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4), put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2), put(28, static_cast<std::uint32_t>(bits), 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t w = words[static_cast<std::size_t>(y) * width + x];
            put(54 + static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x) * bytesPerPixel,
                bits == 16 ? (w >> 19 & 31) << 10 | (w >> 11 & 31) << 5 | (w >> 3 & 31) : w, bytesPerPixel);
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
}

// The bitmap's rows at 8 bits through the palette, top row first, without the filler.
std::vector<BYTE> Convert(HBITMAP bitmap, HPALETTE palette) {
    const int width = bitmap->width, height = bitmap->height, stride = (width + 3) / 4 * 4;
    std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    info->bmiHeader = {40, width, -height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> rows(static_cast<std::size_t>(stride) * height);
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE original = SelectPalette(dc, palette, FALSE);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), rows.data(), info, DIB_RGB_COLORS), height);
    SelectPalette(dc, original, FALSE);
    DeleteDC(dc);
    std::vector<BYTE> pixels;
    for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), &rows[y * stride], &rows[y * stride] + width);
    return pixels;
}

}  // namespace

TEST(RowMatching, ColoursOfCellsNotBuiltAreFoundAnywhereInARow) {
    const auto& table = platform::EightBitColourTable();
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* record = reinterpret_cast<LOGPALETTE*>(storage.data());
    record->palVersion = 0x300, record->palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
        record->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    HPALETTE palette = CreatePalette(record);
    ASSERT_NE(palette, nullptr);
    platform::ColourCells cells;
    cells.set((kBuilt >> 19 & 31) << 10 | (kBuilt >> 11 & 31) << 5 | (kBuilt >> 3 & 31));
    ASSERT_TRUE(platform::BuildPaletteLookup(palette, cells, false));
    const auto full = platform::LookupForTable(table.data(), 256);

    auto folder = FreshFolder();
    // Widths around the conversion's steps of pixels; in row y, the pixels x with (x + y) % 5 == 0 take
    // colours of cells not built, and pixel 0 of the last row too, at the row's start.
    for (int width : {1, 3, 4, 5, 7, 8, 9, 13}) {
        const int height = 6;
        std::vector<std::uint32_t> words;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                words.push_back((x + y) % 5 == 0 || (y == height - 1 && x == 0)
                                    ? 0x13579B + 0x010203 * static_cast<std::uint32_t>(37 * x + 11 * y)
                                    : kBuilt + 0x010000 * static_cast<std::uint32_t>(x % 3));
        for (int bits : {0, 16, 24, 32}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", " << (bits ? std::to_string(bits) + "-bit file" : "words"));
            const auto path = folder / ("frame" + std::to_string(bits) + ".bmp");
            auto make = [&] {
                if (bits == 0) return platform::CreateBitmapFromPixels(width, height, platform::PixelWords(words.begin(), words.end()));
                return static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
            };
            if (bits) WriteBmp(path, width, height, bits, words);
            HBITMAP bitmap = make(), colours = make();
            ASSERT_NE(bitmap, nullptr);
            ASSERT_NE(colours, nullptr);
            std::vector<BYTE> want;
            for (const Rgb& c : PictureOf(colours).pixels)
                want.push_back(platform::MatchColour(*full, platform::PackRgb(static_cast<BYTE>(c.red), static_cast<BYTE>(c.green),
                                                                              static_cast<BYTE>(c.blue))));
            EXPECT_EQ(Convert(bitmap, palette), want);
            DeleteObject(bitmap);
            DeleteObject(colours);
        }
    }
    DeleteObject(palette);
    std::filesystem::remove_all(folder);
}
