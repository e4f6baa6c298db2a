// The decoder on small files written field by field: what must be refused, and the first pixel that
// LR_LOADTRANSPARENT takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/bmp_decoder.h"
#include "tests/support/little_endian.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::Put16;
using testsupport::Put32;

struct Header {
    std::int32_t width = 2;
    std::int32_t height = 2;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 2;
    std::uint32_t offBits = 0;  // 0: right behind the colour table
};

// A file with a 40-byte header, the given colour table (0x00RRGGBB) and pixel bytes.
Bytes File(const Header& h, const std::vector<std::uint32_t>& table, const Bytes& pixels) {
    Bytes b;
    std::uint32_t offBits = h.offBits ? h.offBits : 14 + 40 + 4 * static_cast<std::uint32_t>(table.size());
    b.push_back('B'), b.push_back('M');
    Put32(b, offBits + static_cast<std::uint32_t>(pixels.size()));  // bfSize
    Put32(b, 0);                                                   // two reserved words
    Put32(b, offBits);                                             // bfOffBits
    Put32(b, 40);                                                  // biSize
    Put32(b, static_cast<std::uint32_t>(h.width));                 // biWidth
    Put32(b, static_cast<std::uint32_t>(h.height));                // biHeight
    Put16(b, 1);                                                   // biPlanes
    Put16(b, h.bitCount);                                          // biBitCount
    Put32(b, h.compression);                                       // biCompression
    Put32(b, static_cast<std::uint32_t>(pixels.size()));           // biSizeImage
    Put32(b, 0), Put32(b, 0);                                      // resolutions
    Put32(b, h.coloursUsed);                                       // biClrUsed
    Put32(b, 0);                                                   // biClrImportant
    for (std::uint32_t c : table) Put32(b, c);                     // blue, green, red, 0
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

bool Decodes(const Bytes& file, platform::bmp::DecodedImage& image, bool transparent = false,
             std::string* reason = nullptr) {
    platform::bmp::DecodeOptions options;
    options.replaceFirstPixelColour = transparent;
    options.replacementColour = 0xFFFFFF;
    return platform::bmp::DecodeBmp(file.data(), file.size(), options, image, reason);
}

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// Two rows of two 8-bit pixels, each row padded to four bytes.
const Bytes kRows = {0, 1, 0, 0, /* second stored row */ 1, 1, 0, 0};

}  // namespace

TEST(BmpEdgeCases, SmallFileDecodesBottomUp) {
    platform::bmp::DecodedImage image;
    ASSERT_TRUE(Decodes(File({}, {kRed, kBlue}, kRows), image));
    EXPECT_EQ(image.pixels, (platform::PixelWords{kBlue, kBlue, kRed, kBlue}));
}

struct RefusedCase {
    const char* what;
    Header header;
    std::vector<std::uint32_t> table;
    Bytes pixels;
    const char* reason;  // what the user is told, after the file's name
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.what; }

class BmpRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(BmpRefused, GivesNothingAndSaysWhy) {
    platform::bmp::DecodedImage image;
    std::string reason;
    EXPECT_FALSE(Decodes(File(GetParam().header, GetParam().table, GetParam().pixels), image, false, &reason));
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, BmpRefused,
    testing::Values(
        RefusedCase{"index beyond the table", {.coloursUsed = 1}, {kRed}, kRows,
                    "is damaged: its pixels use colour 1 of a table of 1"},
        RefusedCase{"colour count of 2^31 and no room", {.coloursUsed = 0x80000000u, .offBits = 14 + 40}, {}, kRows,
                    "is damaged: it leaves no room for its colour table"},
        RefusedCase{"rows missing", {}, {kRed, kBlue}, {0, 1, 0, 0}, "is cut short: it ends at byte 66 of 68"},
        RefusedCase{"pixel offset past the end", {.offBits = 0xFFFFFFF0u}, {kRed, kBlue}, kRows,
                    "is cut short: it ends at byte 70 of 4294967286"},
        RefusedCase{"pixel offset inside the header", {.offBits = 20}, {kRed, kBlue}, kRows,
                    "is damaged: its pixels start at byte 20, inside its headers"},
        RefusedCase{"100000 x 100000 pixels", {.width = 100000, .height = 100000}, {kRed, kBlue}, kRows,
                    "is 100000 x 100000 pixels, more than this program takes"},
        RefusedCase{"height of INT32_MIN", {.height = INT32_MIN}, {kRed, kBlue}, kRows,
                    "is damaged: it is 2 x -2147483648 pixels"},
        // Rows of two 8-bit pixels are stored in four bytes: runs may fill the padding, not go beyond.
        RefusedCase{"RLE8 run past the row", {.compression = 1}, {kRed, kBlue}, {5, 1, 0, 1},
                    "is damaged: its compressed rows run past the picture's edge"},
        RefusedCase{"RLE8 rows past the image", {.compression = 1}, {kRed, kBlue}, {2, 1, 0, 0, 2, 1, 0, 0, 2, 1},
                    "is damaged: its compressed rows run past the picture's edge"},
        RefusedCase{"RLE8 move past the image", {.compression = 1}, {kRed, kBlue}, {0, 2, 0, 2, 0, 1},
                    "is damaged: its compressed rows run past the picture's edge"},
        RefusedCase{"RLE8 move past the row", {.compression = 1}, {kRed, kBlue}, {0, 2, 5, 0, 0, 1},
                    "is damaged: its compressed rows run past the picture's edge"},
        RefusedCase{"RLE8 absolute block cut short", {.compression = 1}, {kRed, kBlue}, {0, 0, 0, 3, 1},
                    "is cut short: it ends at byte 67, inside its compressed rows"},
        RefusedCase{"RLE8 without its end, rows missing", {.compression = 1}, {kRed, kBlue}, {2, 1, 0, 0},
                    "is cut short: it ends at byte 66, inside its compressed rows"},
        RefusedCase{"RLE4 at 8 bits", {.compression = 2}, {kRed, kBlue}, {2, 1, 0, 1},
                    "uses compression 2 with 8 bits per pixel, which do not go together"},
        RefusedCase{"RLE8 top-down", {.height = -2, .compression = 1}, {kRed, kBlue}, {0, 1},
                    "is damaged: its compressed rows are stored top-down, which the format does not allow"},
        RefusedCase{"depth 0", {.bitCount = 0}, {kRed, kBlue}, kRows,
                    "has 0 bits per pixel, a depth that bitmaps do not have"},
        RefusedCase{"bitfields at 8 bits", {.compression = 3}, {kRed, kBlue}, kRows,
                    "uses compression 3 with 8 bits per pixel, which do not go together"},
        RefusedCase{"JPEG inside", {.compression = 4}, {kRed, kBlue}, kRows,
                    "uses a compression this program does not read (4)"},
        // Found by the fuzzer: a depth of 0 passed the table of allowed depths and divided by zero.
        RefusedCase{"fuzzer depth 0 with bitfields", {.bitCount = 0, .compression = 3}, {kRed, kBlue}, kRows,
                    "has 0 bits per pixel, a depth that bitmaps do not have"},
        RefusedCase{"fuzzer depth 0 with RLE8", {.bitCount = 0, .compression = 1}, {kRed, kBlue}, {0, 1},
                    "has 0 bits per pixel, a depth that bitmaps do not have"}),
    [](const testing::TestParamInfo<RefusedCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(BmpEdgeCases, RleMovesLeaveIndexZeroAndMayEndEarly) {
    platform::bmp::DecodedImage image;
    // Bottom row: move one right, one pixel of 1, end of line; top row: end of bitmap at once.
    ASSERT_TRUE(Decodes(File({.compression = 1}, {kRed, kBlue}, {0, 2, 1, 0, 1, 1, 0, 0, 0, 1}), image));
    EXPECT_EQ(image.pixels, (platform::PixelWords{kRed, kRed, kRed, kBlue}));
}

// ImageMagick's encoder runs each row on into its padding: those pixels are dropped.
TEST(BmpEdgeCases, RleRunsIntoTheRowPaddingAreDropped) {
    platform::bmp::DecodedImage image;
    ASSERT_TRUE(Decodes(File({.compression = 1}, {kRed, kBlue}, {4, 1, 0, 0, 0, 4, 0, 1, 1, 1, 0, 1}), image));
    EXPECT_EQ(image.pixels, (platform::PixelWords{kRed, kBlue, kBlue, kBlue}));
}

// The first pixel stored in the file is the bottom-left one for bottom-up rows and the top-left one
// for top-down rows; its colour-table entry becomes the window colour wherever it is used.
TEST(BmpEdgeCases, TransparencyTakesTheEntryOfTheFirstStoredPixel) {
    const Bytes rows = {2, 1, 0, 0, /* second stored row */ 0, 2, 0, 0};
    platform::bmp::DecodedImage image;
    // Bottom-up: the first stored pixel (index 2) is the bottom-left one, not the top-left (index 0).
    ASSERT_TRUE(Decodes(File({.coloursUsed = 3}, {kRed, kBlue, kGreen}, rows), image, true));
    EXPECT_EQ(image.pixels, (platform::PixelWords{kRed, 0xFFFFFF, 0xFFFFFF, kBlue}));
    ASSERT_TRUE(Decodes(File({.height = -2, .coloursUsed = 3}, {kRed, kBlue, kGreen}, rows), image, true));
    EXPECT_EQ(image.pixels, (platform::PixelWords{0xFFFFFF, kBlue, kRed, 0xFFFFFF}));
}

TEST(BmpEdgeCases, TransparencyLeavesDirectColourAlone) {
    platform::bmp::DecodedImage image;
    const Bytes rows = {0, 0, 255, 255, 0, 0, 0, 0};  // one row of red, blue (BGR), padded
    ASSERT_TRUE(Decodes(File({.width = 2, .height = 1, .bitCount = 24, .coloursUsed = 0}, {}, rows), image, true));
    EXPECT_EQ(image.pixels, (platform::PixelWords{kRed, kBlue}));
}

TEST(BmpEdgeCases, CapOnPixelBytesIsHonoured) {
    platform::bmp::DecodeOptions options;
    options.maxPixelBytes = 15;  // four pixels need 16
    platform::bmp::DecodedImage image;
    Bytes file = File({}, {kRed, kBlue}, kRows);
    EXPECT_FALSE(platform::bmp::DecodeBmp(file.data(), file.size(), options, image));
    options.maxPixelBytes = 16;
    EXPECT_TRUE(platform::bmp::DecodeBmp(file.data(), file.size(), options, image));
}

// 32-bit words go straight through only when the masks are exactly blue, green and red from the low
// byte up; masks that share some of those places (green here) still take each channel from its own.
TEST(BmpEdgeCases, ThirtyTwoBitMasksInOtherOrdersAreApplied) {
    platform::bmp::DecodedImage image;
    const Bytes rows = {0x11, 0x22, 0x33, 0x44, /* second pixel */ 0xFF, 0x00, 0x80, 0x00};
    const Header header{.width = 2, .height = 1, .bitCount = 32, .compression = 3, .coloursUsed = 0};
    // The masks stand where a colour table would: red in the low byte, green, blue in the third.
    ASSERT_TRUE(Decodes(File(header, {0x0000FF, 0x00FF00, 0xFF0000}, rows), image));
    EXPECT_EQ(image.pixels, (platform::PixelWords{0x112233, 0xFF0080}));
    ASSERT_TRUE(Decodes(File(header, {0xFF0000, 0x00FF00, 0x0000FF}, rows), image));
    EXPECT_EQ(image.pixels, (platform::PixelWords{0x332211, 0x8000FF}));
}

// A 32-bit picture carries its opacity only when some pixel is neither opaque nor, with every other,
// of alpha 0; an alpha of more than 8 bits is read through its scale, where a small value reads 0.
struct OpacityCase {
    const char* what;
    std::vector<std::uint32_t> masks;  // red, green, blue, alpha
    std::vector<std::uint32_t> words;  // two rows of two pixels, bottom row first
    std::vector<std::uint8_t> alpha;   // top row first; empty: the picture is opaque
};

void PrintTo(const OpacityCase& c, std::ostream* out) { *out << c.what; }

class BmpOpacity : public testing::TestWithParam<OpacityCase> {};

TEST_P(BmpOpacity, IsCarriedOnlyWhereSomePixelIsSeeThrough) {
    const OpacityCase& c = GetParam();
    Bytes rows;
    for (std::uint32_t word : c.words) Put32(rows, word);
    const Header header{.width = 2, .height = 2, .bitCount = 32, .compression = 6, .coloursUsed = 0};
    platform::bmp::DecodedImage image;
    ASSERT_TRUE(Decodes(File(header, c.masks, rows), image));
    EXPECT_EQ(image.alpha, c.alpha);
}

const std::vector<std::uint32_t> kByteMasks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};

INSTANTIATE_TEST_SUITE_P(
    ThirtyTwoBit, BmpOpacity,
    testing::Values(
        OpacityCase{"AlphaZeroEverywhere", kByteMasks, {0x112233, 0x445566, 0x778899, 0xAABBCC}, {}},
        OpacityCase{"OpaqueEverywhere", kByteMasks, {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC}, {}},
        OpacityCase{"ClearAndOpaque", kByteMasks, {0x00112233, 0xFF445566, 0xFF778899, 0xFFAABBCC}, {255, 255, 0, 255}},
        OpacityCase{"OneHalfInTheTopRow", kByteMasks, {0xFF112233, 0xFF445566, 0xFF778899, 0x80AABBCC}, {255, 128, 255, 255}},
        OpacityCase{"FourBitAlphaOpaque", {0xFF0000, 0xFF00, 0xFF, 0xF0000000}, {0xF0112233, 0xF0445566, 0xF0778899, 0xF0AABBCC}, {}},
        OpacityCase{"FourBitAlphaSeeThrough", {0xFF0000, 0xFF00, 0xFF, 0xF0000000}, {0xF0112233, 0x70445566, 0xF0778899, 0xF0AABBCC}, {255, 255, 255, 119}},
        // 1 of 1023 reads 0, and so does every pixel: no opacity, though the bits are not all clear.
        OpacityCase{"TenBitAlphaReadingZero", {0xFF, 0xFF00, 0x3F0000, 0xFFC00000}, {0x00400000, 0x00400000, 0x00400000, 0x00400000}, {}},
        OpacityCase{"TenBitAlphaSeeThrough", {0xFF, 0xFF00, 0x3F0000, 0xFFC00000}, {0xFFC00000, 0x80000000, 0xFFC00000, 0xFFC00000}, {255, 255, 255, 127}}),
    [](const testing::TestParamInfo<OpacityCase>& info) { return std::string(info.param.what); });
