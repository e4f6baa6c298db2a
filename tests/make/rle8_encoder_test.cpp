// The RLE8 encoder: exact codes for tiny pictures and tiny changes, and every picture and every delta
// decoded by the animation control's own decoder to the indices it came from, each row no longer than
// its literal form.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "platform/avifile/rle8_encoder.h"
#include "platform/image/rle_decoder.h"

using platform::avifile::EncodeRle8DeltaFrame;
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

// Stored order (bottom row first) to the decoder's canvas order (top row first), and back.
Bytes Flipped(const Bytes& rows, int width, int height) {
    Bytes flipped;
    for (int y = height - 1; y >= 0; --y) {
        flipped.insert(flipped.end(), rows.begin() + static_cast<std::ptrdiff_t>(y) * width,
                       rows.begin() + static_cast<std::ptrdiff_t>(y + 1) * width);
    }
    return flipped;
}

// Decodes over underneath (stored order; a key frame's canvas holds 0xEE, which no picture must keep).
Bytes DecodeToStoredOrder(const Bytes& code, int width, int height, const Bytes& underneath = {}) {
    Bytes canvas = underneath.empty() ? Bytes(static_cast<std::size_t>(width) * height, 0xEE)
                                      : Flipped(underneath, width, height);
    platform::ByteCursor cursor(code.data(), code.size());
    if (!platform::DecodeRle(cursor, BI_RLE8, width, height, platform::RleInput::kClipFrame, canvas.data())) return {};
    return Flipped(canvas, width, height);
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
        {"three repeats stay in the literal", {1, 4, 4, 4, 2, 3}, 6, 1, {0, 6, 1, 4, 4, 4, 2, 3, 0, 1}},
        // As runs 8 bytes, as an absolute run 10 (7 indices and a pad byte).
        {"short runs instead of an absolute run", {1, 4, 4, 4, 2, 2, 9}, 7, 1, {1, 1, 3, 4, 2, 2, 1, 9, 0, 1}},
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

namespace {

// A picture in stored order whose pixel (x, y), y counted from the bottom, is paint(x, y).
template <typename Paint>
Bytes Painted(int width, int height, Paint paint) {
    Bytes rows(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rows[static_cast<std::size_t>(y) * width + x] = paint(x, y);
    return rows;
}

struct Change {
    int x;
    int y;  // from the bottom
    std::uint8_t index;
};

Bytes Changed(Bytes rows, int width, const std::vector<Change>& changes) {
    for (const Change& c : changes) rows[static_cast<std::size_t>(c.y) * width + c.x] = c.index;
    return rows;
}

Bytes EncodeDelta(const Bytes& rows, const Bytes& previous, int width, int height) {
    Bytes out;
    std::size_t appended = EncodeRle8DeltaFrame(rows.data(), previous.data(), width, height,
                                                static_cast<std::size_t>(width), out);
    EXPECT_EQ(appended, out.size());
    return out;
}

struct DeltaCase {
    const char* name;
    int width;
    int height;
    Bytes previous;
    std::vector<Change> changes;
    Bytes code;
};

Bytes Flat(int width, int height, std::uint8_t index) { return Bytes(static_cast<std::size_t>(width) * height, index); }

}  // namespace

TEST(Rle8DeltaEncoder, GivesTheShortCodesOfTinyChanges) {
    const Bytes ramp = Painted(20, 1, [](int x, int) { return static_cast<std::uint8_t>(x); });
    const DeltaCase cases[] = {
        {"nothing changed", 5, 2, Flat(5, 2, 3), {}, {0, 1}},
        {"one pixel: a move and a run", 9, 1, Flat(9, 1, 0), {{5, 0, 7}}, {0, 2, 5, 0, 1, 7, 0, 1}},
        {"up and to the right: one move", 4, 3, Flat(4, 3, 0), {{2, 2, 7}}, {0, 2, 2, 2, 1, 7, 0, 1}},
        {"to the left on a later row: an end of line, then a move", 9, 2, Flat(9, 2, 0), {{3, 0, 7}, {1, 1, 8}},
         {0, 2, 3, 0, 1, 7, 0, 0, 0, 2, 1, 0, 1, 8, 0, 1}},
        {"a later row from its start: an end of line alone", 5, 3, Flat(5, 3, 0),
         {{0, 1, 6}, {1, 1, 6}, {2, 1, 6}, {3, 1, 6}, {4, 1, 6}}, {0, 0, 5, 6, 0, 1}},
        {"a short gap is written with the stretch", 13, 1, Flat(13, 1, 0), {{1, 0, 7}, {4, 0, 8}},
         {0, 2, 1, 0, 0, 4, 7, 0, 0, 8, 0, 1}},
        {"a long gap of one colour is written as its run", 20, 1, Flat(20, 1, 0), {{1, 0, 7}, {12, 0, 8}},
         {0, 2, 1, 0, 1, 7, 10, 0, 1, 8, 0, 1}},
        {"a long gap of many colours is moved over", 20, 1, ramp, {{1, 0, 200}, {12, 0, 201}},
         {0, 2, 1, 0, 1, 200, 0, 2, 10, 0, 1, 201, 0, 1}},
        {"beyond 255 columns and rows: moves in steps", 300, 300, Flat(300, 300, 0), {{299, 299, 7}},
         {0, 2, 255, 255, 0, 2, 44, 44, 1, 7, 0, 1}},
        // Eight bytes, as long as the stored row: FFmpeg would take them for uncompressed rows.
        {"as long as the uncompressed rows", 8, 1, Flat(8, 1, 0), {{5, 0, 7}}, {0, 2, 5, 0, 1, 7, 0, 1, 0, 1}},
    };
    for (const DeltaCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rows = Changed(c.previous, c.width, c.changes);
        Bytes code = EncodeDelta(rows, c.previous, c.width, c.height);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(DecodeToStoredOrder(code, c.width, c.height, c.previous), rows);
    }
}

namespace {

// A drawn scene: bands and a frame-like box, with a sprite of a few colours that moves with t.
Bytes SpriteScene(int width, int height, int t) {
    Bytes rows = Painted(width, height, [&](int x, int y) {
        std::uint8_t background = static_cast<std::uint8_t>(10 + y / 8);
        bool box = x >= width / 4 && x < width / 2 && y >= height / 4 && y < 3 * height / 4;
        return box ? static_cast<std::uint8_t>(x == width / 4 ? 0 : 200) : background;
    });
    const int left = (5 * t) % width, bottom = (3 * t) % height;
    for (int y = bottom; y < std::min(height, bottom + 12); ++y) {
        for (int x = left; x < std::min(width, left + 16); ++x) {
            const int index = (y - bottom) % 3 == 0 ? 1 : 2 + (x - left) / 5;
            rows[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(index);
        }
    }
    return rows;
}

}  // namespace

// Each scene is a run of frames: a key frame, then every frame as a delta decoded over the one before,
// as a player decodes them.
TEST(Rle8DeltaEncoder, EveryDeltaDecodesOverTheFrameBeforeToItsIndices) {
    std::mt19937 random(29);
    struct Scene {
        const char* name;
        int width;
        int height;
        std::function<Bytes(int t)> frame;
    };
    auto sparse = [&](int width, int height, int changes) {
        return [&random, width, height, changes, rows = Bytes()](int t) mutable {
            if (t == 0) {
                rows = Painted(width, height, [](int x, int y) { return std::uint8_t((x / 7 + y / 5) % 4); });
            }
            for (int i = 0; i < changes; ++i)
                rows[random() % rows.size()] = static_cast<std::uint8_t>(random());
            return rows;
        };
    };
    const Scene scenes[] = {
        {"a sprite over drawn art", 272, 60, [](int t) { return SpriteScene(272, 60, t); }},
        {"a sprite at an odd width", 97, 61, [](int t) { return SpriteScene(97, 61, 7 * t); }},
        {"scattered pixels", 640, 40, sparse(640, 40, 300)},
        {"a few pixels in a tall picture", 300, 700, sparse(300, 700, 5)},
        {"a few pixels in a wide picture", 1500, 3, sparse(1500, 3, 4)},
        {"the right edge and the top row", 33, 20,
         [](int t) {
             return Painted(33, 20, [t](int x, int y) { return std::uint8_t(x == 32 || y == 19 ? t : 5); });
         }},
        {"noise everywhere", 255, 9,
         [&random](int) {
             return Painted(255, 9, [&random](int, int) { return static_cast<std::uint8_t>(random()); });
         }},
        {"one pixel", 1, 1, [](int t) { return Bytes{static_cast<std::uint8_t>(t / 2)}; }},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const int width = scene.width, height = scene.height;
        Bytes shown = scene.frame(0);
        shown = DecodeToStoredOrder(Encode(shown, width, height), width, height);
        for (int t = 1; t < 8; ++t) {
            SCOPED_TRACE("frame " + std::to_string(t));
            Bytes rows = scene.frame(t);
            Bytes code = EncodeDelta(rows, shown, width, height);
            shown = DecodeToStoredOrder(code, width, height, shown);
            ASSERT_EQ(shown, rows);
        }
    }
}

TEST(Rle8DeltaEncoder, AFrameThatChangedEverywhereIsItsKeyFrameAndPaddingIsNoChange) {
    // Two rows of 3 indices padded to 4 bytes; only the padding differs from the frame before.
    const Bytes before = {1, 1, 1, 0xAB, 2, 3, 4, 0xCD};
    const Bytes padded = {1, 1, 1, 0x00, 2, 3, 4, 0xFF};
    Bytes out = {0x55};
    EXPECT_EQ(EncodeRle8DeltaFrame(padded.data(), before.data(), 3, 2, 4, out), 2u);
    EXPECT_EQ(out, (Bytes{0x55, 0, 1}));

    Bytes rows = SpriteScene(90, 30, 2);
    Bytes inverted = rows;
    for (auto& index : inverted) index ^= 0x80;
    EXPECT_EQ(EncodeDelta(rows, inverted, 90, 30), Encode(rows, 90, 30));
}
