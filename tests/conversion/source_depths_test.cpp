// Bitmap files of every depth, written by ImageMagick in colours that the table holds, load and
// convert to 8-bit frames that keep every pixel's colour exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "avi/writing/bitmap_to_packed_dib.h"
#include "image_files.h"
#include "platform/graphics/colour_table.h"

using namespace testing_images;

namespace {

struct SourceDepth {
    int bits;
    std::string options;       // how ImageMagick is asked for that depth
    std::vector<int> entries;  // indices of the 8-bit table that the picture uses
};

void PrintTo(const SourceDepth& c, std::ostream* out) { *out << c.bits << " bits"; }

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

// The eight corners of the colour cube: the colours that 5 bits a channel hold exactly.
const std::vector<int> kCorners = {0, 249, 250, 251, 252, 253, 254, 255};
// The sixteen colours of a 4-bit display, all static colours of the 8-bit table.
const std::vector<int> kSixteen = {0, 1, 2, 3, 4, 5, 6, 7, 248, 249, 250, 251, 252, 253, 254, 255};

class SourceDepths : public testing::TestWithParam<SourceDepth> {};

}  // namespace

TEST_P(SourceDepths, ConvertExactly) {
    const auto& table = platform::EightBitColourTable();
    const SourceDepth& c = GetParam();
    Picture source{23, 13, {}};
    for (int i = 0; i < 23 * 13; ++i) {
        const RGBQUAD& e = table[c.entries[(i * 7 + i / 23) % c.entries.size()]];
        source.pixels.push_back({e.rgbRed, e.rgbGreen, e.rgbBlue});
    }
    auto folder = FreshFolder();
    WritePpm(folder / "source.ppm", source);
    std::string command = "convert " + (folder / "source.ppm").string() + " " + c.options + (folder / "frame.bmp").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(folder / "frame.bmp", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 30u);
    ASSERT_EQ(static_cast<unsigned char>(bytes[28]), c.bits) << "ImageMagick wrote another depth";

    auto bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, (folder / "frame.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bitmap, nullptr);
    HGLOBAL handle = BitmapToPackedDib(bitmap, 8);
    auto* block = static_cast<const BYTE*>(GlobalLock(handle));
    const auto& header = *reinterpret_cast<const BITMAPINFOHEADER*>(block);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biClrUsed, 256u);
    const auto* colours = reinterpret_cast<const RGBQUAD*>(block + 40);
    const BYTE* rows = block + 1064;
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 23; ++x) {
            const RGBQUAD& e = colours[rows[(12 - y) * 24 + x]];
            ASSERT_EQ((Rgb{e.rgbRed, e.rgbGreen, e.rgbBlue}), source.pixels[y * 23 + x]) << x << "," << y;
        }
    GlobalUnlock(handle);
    GlobalFree(handle);
    DeleteObject(bitmap);
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Files, SourceDepths,
                         testing::Values(SourceDepth{1, "-type Bilevel BMP3:", {0, 255}},
                                         SourceDepth{4, "-type Palette BMP3:", kSixteen},
                                         SourceDepth{8, "-type Palette BMP3:", Range(0, 256)},
                                         SourceDepth{16, "-define bmp:subtype=RGB555 BMP:", kCorners},
                                         SourceDepth{24, "-type TrueColor BMP3:", Range(0, 256)},
                                         SourceDepth{32, "-alpha set -type TrueColorAlpha BMP:", Range(0, 256)}));
