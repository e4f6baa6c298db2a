// The RLE8 encoder: exact codes for tiny pictures, and every picture decoded by the animation control's
// own decoder to the indices it came from, each row no longer than its literal form.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/avifile/rle8_encoder.h"
#include "platform/image/rle_decoder.h"

using platform::avifile::EncodeRle8Frame;
using platform::avifile::Rle8LiteralRowBytes;
using platform::avifile::Rle8MaxFrameBytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows are given bottom row first, as they are stored and coded.
Bytes Encode(const Bytes& rows, int width, int height) {
    Bytes out;
    std::size_t appended = EncodeRle8Frame(rows.data(), width, height, static_cast<std::size_t>(width), out);
    EXPECT_EQ(appended, out.size());
    return out;
}

// The decoder's canvas is top row first.
Bytes DecodeToStoredOrder(const Bytes& code, int width, int height) {
    Bytes canvas(static_cast<std::size_t>(width) * height, 0xEE);
    platform::ByteCursor cursor(code.data(), code.size());
    if (!platform::DecodeRle(cursor, BI_RLE8, width, height, platform::RleInput::kClipFrame, canvas.data())) return {};
    Bytes stored;
    for (int y = height - 1; y >= 0; --y) {
        stored.insert(stored.end(), canvas.begin() + static_cast<std::ptrdiff_t>(y) * width,
                      canvas.begin() + static_cast<std::ptrdiff_t>(y + 1) * width);
    }
    return stored;
}

// 2 when the code ends in a second end of bitmap, which a frame as long as its uncompressed rows needs.
std::size_t SecondEndOfBitmap(const Bytes& code, int width, int height) {
    std::size_t stored = ((static_cast<std::size_t>(width) + 3) & ~std::size_t{3}) * height;
    bool doubled = code.size() >= 4 && code[code.size() - 4] == 0 && code[code.size() - 3] == 1 &&
                   code[code.size() - 2] == 0 && code[code.size() - 1] == 1;
    if (doubled) {
        EXPECT_EQ(code.size() - 2, stored) << "a second end of bitmap without need";
    }
    EXPECT_NE(code.size(), stored) << "as long as the uncompressed rows";
    return doubled ? 2 : 0;
}

struct ExactCase {
    const char* name;
    Bytes rows;
    int width;
    int height;
    Bytes code;
};

}  // namespace

TEST(Rle8Encoder, GivesTheShortCodesOfTinyPictures) {
    const ExactCase cases[] = {
        {"one run", {5, 5, 5, 5, 5}, 5, 1, {5, 5, 0, 1}},
        {"absolute run, padded", {1, 2, 3}, 3, 1, {0, 3, 1, 2, 3, 0, 0, 1}},
        {"two indices as runs of one", {1, 2}, 2, 1, {1, 1, 1, 2, 0, 1}},
        {"end of line between rows", {7, 7, 7, 7, 7, 8, 8, 8, 8, 8}, 5, 2, {5, 7, 0, 0, 5, 8, 0, 1}},
        {"run after literal", {1, 2, 3, 9, 9, 9, 9}, 7, 1, {0, 3, 1, 2, 3, 0, 4, 9, 0, 1}},
        {"three repeats stay in the literal", {1, 4, 4, 4, 2}, 5, 1, {0, 5, 1, 4, 4, 4, 2, 0, 0, 1}},
        {"index 0 runs", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 9, 1, {9, 0, 0, 1}},
        // Four bytes, as long as the stored row: FFmpeg would take them for uncompressed rows.
        {"one pixel", {9}, 1, 1, {1, 9, 0, 1, 0, 1}},
        {"as long as two stored rows", {7, 7, 8, 8}, 2, 2, {2, 7, 0, 0, 2, 8, 0, 1, 0, 1}},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.rows, c.width, c.height), c.code);
    }
}

TEST(Rle8Encoder, EveryPictureDecodesToItsIndicesAndNoRowOutgrowsItsLiteralForm) {
    std::mt19937 random(17);
    auto noise = [&](int count) {
        Bytes row(static_cast<std::size_t>(count));
        for (auto& index : row) index = static_cast<std::uint8_t>(random());
        return row;
    };
    auto flat = [](int count, std::uint8_t index) { return Bytes(static_cast<std::size_t>(count), index); };
    auto pairs = [](int count) {  // 1 1 2 2 3 3 ...: runs of two, which no run code pays for
        Bytes row(static_cast<std::size_t>(count));
        for (int x = 0; x < count; ++x) row[x] = static_cast<std::uint8_t>(x / 2);
        return row;
    };
    auto threesAndFours = [](int count) {  // a b c d d d d ...: the greedy choice pads every absolute run
        Bytes row(static_cast<std::size_t>(count));
        for (int x = 0; x < count; ++x) row[x] = static_cast<std::uint8_t>(x % 7 < 3 ? x : 3 + x / 7);
        return row;
    };
    auto bands = [&](int count) {  // runs of every length from 1 to 300 at random
        Bytes row;
        while (static_cast<int>(row.size()) < count) {
            Bytes run = flat(1 + static_cast<int>(random() % 300), static_cast<std::uint8_t>(random()));
            row.insert(row.end(), run.begin(), run.end());
        }
        row.resize(static_cast<std::size_t>(count));
        return row;
    };
    struct RowCase {
        const char* name;
        Bytes row;
    };
    std::vector<RowCase> rows;
    for (int width : {1, 2, 3, 4, 253, 254, 255, 256, 257, 508, 509, 511, 640, 1921}) {
        rows.push_back({"noise", noise(width)});
        rows.push_back({"flat", flat(width, 200)});
        rows.push_back({"pairs", pairs(width)});
        rows.push_back({"threes and fours", threesAndFours(width)});
        rows.push_back({"bands", bands(width)});
    }
    for (const RowCase& c : rows) {
        const int width = static_cast<int>(c.row.size());
        SCOPED_TRACE(std::string(c.name) + " of width " + std::to_string(width));
        Bytes code = Encode(c.row, width, 1);
        EXPECT_LE(code.size() - SecondEndOfBitmap(code, width, 1), Rle8LiteralRowBytes(width));
        EXPECT_EQ(DecodeToStoredOrder(code, width, 1), c.row);
    }

    // The rows together, as one picture: line ends and the end of bitmap in their places.
    for (int width : {3, 255, 640}) {
        SCOPED_TRACE(width);
        Bytes picture;
        int height = 0;
        for (const RowCase& c : rows) {
            if (static_cast<int>(c.row.size()) != width) continue;
            picture.insert(picture.end(), c.row.begin(), c.row.end());
            ++height;
        }
        Bytes code = Encode(picture, width, height);
        EXPECT_LE(code.size(), Rle8MaxFrameBytes(width, height));
        EXPECT_EQ(DecodeToStoredOrder(code, width, height), picture);
    }
}

TEST(Rle8Encoder, ReadsRowsAtTheirStrideAndAppendsToWhatIsThere) {
    // Two rows of 3 indices padded to 4 bytes; the padding must not reach the code.
    const Bytes padded = {1, 1, 1, 0xAB, 2, 3, 4, 0xCD};
    Bytes out = {0x55};
    std::size_t appended = EncodeRle8Frame(padded.data(), 3, 2, 4, out);
    EXPECT_EQ(appended, 12u);
    EXPECT_EQ(out, (Bytes{0x55, 3, 1, 0, 0, 0, 3, 2, 3, 4, 0, 0, 1}));
}
