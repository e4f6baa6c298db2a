// The bitmap decoder on valid headers followed by random bytes: it never reads outside the file and
// never invents pixels; an uncompressed image whose rows are all there decodes whatever the bytes are.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/image/bmp_decoder.h"
#include "tests/support/little_endian.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::Put16;
using testsupport::Put32;

constexpr std::int32_t kWidth = 13;  // odd, so that every depth pads its rows
constexpr std::int32_t kHeight = 7;

struct HeaderKind {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t compression;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    std::uint32_t tableBytes;   // colour table or masks between the header and the pixels
};

std::uint64_t RowBytes(const HeaderKind& kind) { return (std::uint64_t{kWidth} * kind.bitCount + 31) / 32 * 4; }

// A file header and a 40-byte info header that say what they should, then body as the rest of the file.
Bytes FileWithBody(const HeaderKind& kind, const Bytes& body) {
    Bytes b;
    std::uint32_t offBits = 14 + 40 + kind.tableBytes;
    b.push_back('B'), b.push_back('M');
    Put32(b, 14 + 40 + static_cast<std::uint32_t>(body.size()));  // bfSize
    Put32(b, 0);                                                   // two reserved words
    Put32(b, offBits);                                             // bfOffBits
    Put32(b, 40);                                                  // biSize
    Put32(b, kWidth);                                              // biWidth
    Put32(b, kHeight);                                             // biHeight
    Put16(b, 1);                                                   // biPlanes
    Put16(b, kind.bitCount);                                       // biBitCount
    Put32(b, kind.compression);                                    // biCompression
    Put32(b, 0);                                                   // biSizeImage: left for the decoder to work out
    Put32(b, 0), Put32(b, 0);                                      // resolutions
    Put32(b, 0);                                                   // biClrUsed: the full table of the depth
    Put32(b, 0);                                                   // biClrImportant
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

class BmpRandomBody : public testing::TestWithParam<HeaderKind> {};

}  // namespace

TEST_P(BmpRandomBody, IsRefusedOrDecodedAtItsDeclaredSize) {
    const HeaderKind& kind = GetParam();
    // The padding of the last row holds no pixel, so a file may end without it.
    const std::uint64_t lastRowPixels = (std::uint64_t{kWidth} * kind.bitCount + 7) / 8;
    const std::uint64_t needed = kind.tableBytes + RowBytes(kind) * (kHeight - 1) + lastRowPixels;
    std::mt19937 random(kind.bitCount * 7 + kind.compression);
    int decoded = 0;
    for (int trial = 0; trial < 400; ++trial) {
        // Lengths near the limit are where an off-by-one hides.
        std::size_t length = trial % 4 == 0 ? needed - 2 + trial / 4 % 4 : random() % (2 * needed + 1);
        Bytes body(length);
        for (std::uint8_t& byte : body) byte = static_cast<std::uint8_t>(random());
        Bytes file = FileWithBody(kind, body);
        // An exact-size copy, so that AddressSanitizer sees any read past the end.
        std::vector<std::uint8_t> exact(file.begin(), file.end());
        platform::bmp::DecodedImage image;
        std::string reason;
        bool ok = platform::bmp::DecodeBmp(exact.data(), exact.size(), {}, image, &reason);
        if (!ok) {
            EXPECT_TRUE(image.pixels.empty()) << "trial " << trial;
            EXPECT_FALSE(reason.empty()) << "refused without a reason, trial " << trial;
            // Uncompressed files are refused only for what is missing, and say so.
            if (kind.compression == 0) {
                EXPECT_EQ(reason.rfind("is cut short: it ends at byte ", 0), 0u) << reason;
            }
        } else {
            ++decoded;
            EXPECT_EQ(image.width, kWidth);
            EXPECT_EQ(image.height, kHeight);
            EXPECT_EQ(image.pixels.size(), std::size_t{kWidth} * kHeight);
        }
        if (kind.compression == 0) {
            // Every byte is a valid pixel or table entry: only a missing row is a reason to refuse.
            EXPECT_EQ(ok, body.size() >= needed) << "trial " << trial << ", " << body.size() << " bytes";
        } else {
            EXPECT_TRUE(!ok || body.size() > kind.tableBytes) << "pixels out of nothing, trial " << trial;
        }
    }
    if (kind.compression == 0) {
        EXPECT_GT(decoded, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, BmpRandomBody,
    testing::Values(HeaderKind{"Mono", 1, 0, 8}, HeaderKind{"Sixteen", 4, 0, 64}, HeaderKind{"Palette", 8, 0, 1024},
                    HeaderKind{"Rgb555", 16, 0, 0}, HeaderKind{"Rgb", 24, 0, 0}, HeaderKind{"Rgbx", 32, 0, 0},
                    HeaderKind{"Rle8", 8, 1, 1024}, HeaderKind{"Rle4", 4, 2, 64},
                    HeaderKind{"Bitfields16", 16, 3, 12}, HeaderKind{"Bitfields32", 32, 3, 12}),
    [](const auto& info) { return std::string(info.param.name); });
