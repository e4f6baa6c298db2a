// The clip's own colour table through the whole save: exact clips of few colours, the static entries,
// the key colour's entry, the fixed table on request, and a clip too large for an AVI file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "avi/writing/write_avi_clip.h"
#include "platform/graphics/colour_table.h"
#include "tests/avi/avi_test_support.h"

using namespace avitest;

namespace {

// Twelve flat colours, none of them in the fixed table, in blocks that move from frame to frame.
const char* const kTwelveColours = R"(
import sys
from PIL import Image
colours = [(17, 34, 51), (200, 10, 90), (90, 200, 10), (10, 90, 200), (250, 240, 20), (33, 33, 33),
           (140, 70, 210), (70, 210, 140), (210, 140, 70), (5, 250, 130), (130, 5, 250), (250, 130, 5)]
for t in range(3):
    im = Image.new('RGB', (48, 32))
    im.putdata([colours[(x // 4 + (y // 4) * 3 + t) % 12] for y in range(32) for x in range(48)])
    im.save('%s/f%d.bmp' % (sys.argv[1], t))
)";

// 236 colours, none of them static, spread over two 24-bit frames: as many as the free entries.
const char* const kFreeEntriesFull = R"(
import sys
from PIL import Image
colours = [(i, 255 - i, (5 * i + 3) % 256) for i in range(236)]
for t in range(2):
    im = Image.new('RGB', (48, 10))
    im.putdata([colours[(p * (1 + 6 * t)) % 236] for p in range(480)])
    im.save('%s/f%d.bmp' % (sys.argv[1], t))
)";

// Two 8-bit frames that share one table of 256 colours, some of them static, every entry used.
const char* const kSharedTableOf256 = R"(
import sys
from PIL import Image
table = [(0, 0, 0), (255, 255, 255), (128, 0, 0)] + [(i, (i * 7) % 256, (i * 13 + 1) % 256) for i in range(3, 256)]
flat = [c for colour in table for c in colour]
for t in range(2):
    im = Image.new('P', (32, 16))
    im.putpalette(flat)
    im.putdata([(p * (1 + 2 * t) + t) % 256 for p in range(512)])
    im.save('%s/f%d.bmp' % (sys.argv[1], t))
)";

// A 1-bit frame whose first stored pixel (bottom left) is black.
const char* const kTwoColoursFirstPixelBlack = R"(
import sys
from PIL import Image
im = Image.new('1', (20, 8))
im.putdata([(x + y) % 3 == 0 and 255 or 0 for y in range(8) for x in range(20)])
im.putpixel((0, 7), 0)
im.save('%s/f0.bmp' % sys.argv[1])
)";

// Three frames of thousands of colours, with colours a step away from the key (the bottom-left pixel)
// and the key itself scattered over them.
const char* const kManyColoursNearTheKey = R"(
import sys
from PIL import Image
key = (101, 151, 201)
for t in range(3):
    im = Image.new('RGB', (64, 48))
    im.putdata([((x * 4 + t * 9) % 256, (y * 5 + x) % 256, (x * y + t * 31) % 256) for y in range(48) for x in range(64)])
    for i in range(40):
        step = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (-1, 0, 0), (0, -1, 0), (0, 0, -1), (0, 0, 0), (2, 2, 2)][i % 8]
        im.putpixel(((i * 7) % 64, (i * 11 + t) % 48), tuple(k + s for k, s in zip(key, step)))
    im.putpixel((0, 0), key)
    im.save('%s/f%d.bmp' % (sys.argv[1], t))
)";

std::vector<std::string> FramePaths(const TempFolder& folder, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) paths.push_back(folder.Path("f" + std::to_string(i) + ".bmp"));
    return paths;
}

// The source files as FFmpeg decodes them, one after the other.
Bytes SourceRgb(const std::vector<std::string>& paths) {
    Bytes rgb;
    for (const std::string& path : paths) {
        Bytes frame = DecodeToRgb(path);
        rgb.insert(rgb.end(), frame.begin(), frame.end());
    }
    return rgb;
}

std::uint32_t RgbAt(const Bytes& rgb, std::size_t pixel) {
    return std::uint32_t{rgb[3 * pixel]} << 16 | std::uint32_t{rgb[3 * pixel + 1]} << 8 | rgb[3 * pixel + 2];
}

std::uint32_t ColourOf(const RGBQUAD& entry) {
    return std::uint32_t{entry.rgbRed} << 16 | std::uint32_t{entry.rgbGreen} << 8 | entry.rgbBlue;
}

struct ExactCase {
    const char* name;
    const char* script;
    int frames;
    bool staticColours;
    bool keepKeyColour;
};

class ExactClip : public testing::TestWithParam<ExactCase> {};

}  // namespace

TEST_P(ExactClip, ComesOutExactlyAsItsFiles) {
    const ExactCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(RunPillowScript(c.script, folder.path()));
    std::vector<std::string> frames = FramePaths(folder, c.frames);
    AviSaveOptions options;
    options.staticColours = c.staticColours;
    options.keepKeyColour = c.keepKeyColour;
    std::string out = folder.Path("out.avi");
    AviClipFailure failure;
    ASSERT_TRUE(WriteAviClip(frames, options, out, nullptr, &failure)) << failure.reason;

    Bytes source = SourceRgb(frames);
    Bytes decoded = DecodeToRgb(out);
    ASSERT_EQ(decoded.size(), source.size());
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < source.size() / 3; ++p) wrong += RgbAt(source, p) != RgbAt(decoded, p);
    EXPECT_EQ(wrong, 0u) << "of " << source.size() / 3 << " pixels";
}

INSTANTIATE_TEST_SUITE_P(
    FewColours, ExactClip,
    testing::Values(ExactCase{"TwelveColoursOfNoFixedTable", kTwelveColours, 3, true, false},
                    ExactCase{"AsManyColoursAsTheFreeEntries", kFreeEntriesFull, 2, true, false},
                    ExactCase{"SharedTableOf256WithoutStaticColours", kSharedTableOf256, 2, false, true},
                    ExactCase{"TwoColoursKeepingTheKeyColour", kTwoColoursFirstPixelBlack, 1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the Save command gives a paletted frame: its first pixel's entry takes the window colour (white),
// so a black-and-white frame with a black first pixel comes out white.
TEST(ClipColours, TheLoadersTransparencyRuleGivesTheFirstPixelsEntryTheWindowColour) {
    TempFolder folder;
    ASSERT_TRUE(RunPillowScript(kTwoColoursFirstPixelBlack, folder.path()));
    std::string out = folder.Path("out.avi");
    ASSERT_TRUE(WriteAviClip(FramePaths(folder, 1), AviSaveOptions{}, out, nullptr, nullptr));
    Bytes decoded = DecodeToRgb(out);
    ASSERT_EQ(decoded.size(), 20u * 8 * 3);
    EXPECT_EQ(decoded, Bytes(decoded.size(), 255));
}

TEST(ClipColours, StaticEntriesKeepTheirColoursAndOnlyTheKeyColourLandsOnTheKeysEntry) {
    TempFolder folder;
    ASSERT_TRUE(RunPillowScript(kManyColoursNearTheKey, folder.path()));
    std::vector<std::string> frames = FramePaths(folder, 3);
    Bytes source = SourceRgb(frames);
    const std::uint32_t key = 0x6597C9;  // (101, 151, 201)
    const auto& fixed = platform::EightBitColourTable();
    std::size_t keyPixels = 0;
    for (std::size_t p = 0; p < source.size() / 3; ++p) keyPixels += RgbAt(source, p) == key;

    for (bool staticColours : {true, false}) {
        SCOPED_TRACE(staticColours ? "static colours kept" : "static colours given up");
        AviSaveOptions options;
        options.staticColours = staticColours;
        std::string out = folder.Path("out.avi");
        ASSERT_TRUE(WriteAviClip(frames, options, out, nullptr, nullptr));
        std::vector<IndexedFrame> decoded = DecodeToIndices(out, 64, 48);
        ASSERT_EQ(decoded.size(), 3u);

        const BYTE keyEntry = decoded[0].indices[0];  // top left, the pixel the animation control keys on
        EXPECT_EQ(decoded[0].palette[keyEntry], key);
        std::size_t onKeyEntry = 0, otherColoursOnIt = 0;
        for (std::size_t t = 0; t < decoded.size(); ++t) {
            for (std::size_t p = 0; p < 64 * 48; ++p) {
                if (decoded[t].indices[p] != keyEntry) continue;
                ++onKeyEntry;
                otherColoursOnIt += RgbAt(source, t * 64 * 48 + p) != key;
            }
        }
        EXPECT_EQ(onKeyEntry, keyPixels) << "every pixel of the key colour is on its entry";
        EXPECT_EQ(otherColoursOnIt, 0u);
        if (!staticColours) continue;
        for (int i : {0, 5, 9, 246, 250, 255}) EXPECT_EQ(decoded[0].palette[i], ColourOf(fixed[i])) << "entry " << i;
    }
}

TEST(ClipColours, TheFixedTableIsTheDisplaysTableAndTheClipsOwnIsNot) {
    TempFolder folder;
    ASSERT_TRUE(RunPillowScript(kTwelveColours, folder.path()));
    std::vector<std::uint32_t> fixed;
    for (const RGBQUAD& entry : platform::EightBitColourTable()) fixed.push_back(ColourOf(entry));
    for (ClipColours colours : {ClipColours::kFixed, ClipColours::kClip}) {
        AviSaveOptions options;
        options.colours = colours;
        std::string out = folder.Path("out.avi");
        ASSERT_TRUE(WriteAviClip(FramePaths(folder, 3), options, out, nullptr, nullptr));
        std::vector<IndexedFrame> decoded = DecodeToIndices(out, 48, 32);
        ASSERT_EQ(decoded.size(), 3u);
        EXPECT_EQ(decoded[2].palette == fixed, colours == ClipColours::kFixed);
    }
}

// The size cap is known from the first frame: the other frames are never read (they do not exist).
TEST(ClipColours, AClipTooLargeForAnAviFileIsRefusedAfterTheFirstFrame) {
    TempFolder folder;
    MakeBitmapFiles({{folder.Path("hd.bmp"), 1920, 1080, 0}});
    // A frame of 1920 x 1080 takes 2073600 bytes, its chunk head 8 and its index entry 16: 1035 frames
    // fit below 2 GiB after the 4096 bytes of headers and the index's chunk head.
    std::vector<std::string> frames = {folder.Path("hd.bmp")};
    frames.resize(1036, folder.Path("missing.bmp"));
    for (ClipColours colours : {ClipColours::kClip, ClipColours::kFixed}) {
        AviSaveOptions options;
        options.colours = colours;
        AviClipFailure failure;
        EXPECT_FALSE(WriteAviClip(frames, options, folder.Path("out.avi"), nullptr, &failure));
        EXPECT_EQ(failure.file, folder.Path("out.avi"));
        EXPECT_EQ(failure.reason,
                  "would be too large for an AVI file: at most 1035 frames of 1920 x 1080 fit, not 1036");
        EXPECT_EQ(access(folder.Path("out.avi").c_str(), F_OK), -1);
    }
}

namespace {

// Three pictures of 13 x 7 pixels written as bitmap files of 1, 2, 4 and 8 bits a pixel with one
// colour table, by a writer of its own (which also writes 2-bit files): for each depth and each row
// order, "<case>p<t>.bmp" in uncompressed rows of that depth and "<case>e<t>.bmp" as run-length 8-bit
// rows, which the loader unpacks to an index a pixel. A row of 13 pixels ends in a byte that it
// shares with its padding at every depth below 8. The tables below 8 bits have every value of the
// depth, but for the 4-bit case "d4short" of five colours, the last of which only its last column has;
// the 8-bit table has sixteen colours; the top-left and bottom-left pixels are alike, so that the
// first pixel stored is the same in either row order (and in the first picture not index 0).
const char* const kOneTableAtEveryDepth = R"(
import struct, sys
def bmp(path, depth, table, rows, top_down):
    width, height = len(rows[0]), len(rows)
    stride = (width * depth + 31) // 32 * 4
    data = b''
    for row in (rows if top_down else rows[::-1]):
        bits = 0
        for x, index in enumerate(row):
            bits |= index << (stride * 8 - depth * (x + 1))
        data += bits.to_bytes(stride, 'big')
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in table)
    offset = 14 + 40 + len(palette)
    head = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, width, -height if top_down else height, 1, depth, 0, len(data),
                       2835, 2835, len(table), 0)
    open(path, 'wb').write(head + info + palette + data)
def rle8(path, table, rows):
    data = b''
    for row in rows[::-1]:
        data += b''.join(bytes((1, index)) for index in row) + bytes((0, 0))
    data += bytes((0, 1))
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in table)
    offset = 14 + 40 + len(palette)
    head = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, len(rows[0]), len(rows), 1, 8, 1, len(data), 2835, 2835, len(table), 0)
    open(path, 'wb').write(head + info + palette + data)
colours = [(17, 34, 51), (200, 10, 90), (90, 200, 10), (10, 90, 200), (250, 240, 20), (33, 33, 33),
           (140, 70, 210), (70, 210, 140), (210, 140, 70), (5, 250, 130), (130, 5, 250), (250, 130, 5),
           (1, 2, 3), (99, 98, 97), (160, 161, 7), (7, 161, 160)]
for name, depth, count in (('d1', 1, 2), ('d2', 2, 4), ('d4', 4, 16), ('d4short', 4, 5), ('d8', 8, 16)):
    for order, top_down in (('bu', False), ('td', True)):
        for t in range(3):
            rows = [[(x * 3 + y * 5 + t + 1) % count for x in range(13)] for y in range(7)]
            if name == 'd4short':  # its last colour only in the last column, in the byte shared with the padding
                rows = [[(x * 3 + y * 5 + t + 1) % 4 if x < 12 else 4 for x in range(13)] for y in range(7)]
            rows[-1][0] = rows[0][0]  # the first pixel stored, whichever the row order
            bmp('%s/%s%sp%d.bmp' % (sys.argv[1], name, order, t), depth, colours[:count], rows, top_down)
            rle8('%s/%s%se%d.bmp' % (sys.argv[1], name, order, t), colours[:count], rows)
# Sixteen 4-bit frames, each with a table of its own: 256 colours, more than a table's free entries,
# so that the pixels' counts choose the clip's colours.
for t in range(16):
    table = [((37 * t + 11 * i) % 256, (91 * i + 5 * t) % 256, (13 * t * i + 7) % 256) for i in range(16)]
    rows = [[(x * 7 + y * 3 + t) % (1 + (x + y + t) % 16) for x in range(13)] for y in range(7)]
    bmp('%s/d4manybup%d.bmp' % (sys.argv[1], t), 4, table, rows, False)
    rle8('%s/d4manybue%d.bmp' % (sys.argv[1], t), table, rows)
)";

std::vector<std::string> CaseFrames(const TempFolder& folder, const std::string& name) {
    std::vector<std::string> paths;
    const int frames = name.rfind("d4many", 0) == 0 ? 16 : 3;
    for (int t = 0; t < frames; ++t) paths.push_back(folder.Path(name + std::to_string(t) + ".bmp"));
    return paths;
}

}  // namespace

// Uncompressed files of 1, 2, 4 and 8 bits are counted and converted from their rows as they stand, a
// byte of pixels at a time: the clip must be the one that the same pictures give from an index a
// pixel, byte for byte, with the loader's first-pixel rule and without it, and exact where it keeps
// the colours and they fit.
TEST(ClipColours, RowsAsTheyStandGiveTheClipOfTheSamePicturesUnpacked) {
    TempFolder folder;
    ASSERT_TRUE(RunPillowScript(kOneTableAtEveryDepth, folder.path()));
    for (const char* name : {"d1bu", "d1td", "d2bu", "d2td", "d4bu", "d4td", "d4shortbu", "d4shorttd", "d8bu", "d8td",
                             "d4manybu"}) {
        SCOPED_TRACE(name);
        for (bool keepKeyColour : {false, true}) {
            AviSaveOptions options;
            options.keepKeyColour = keepKeyColour;
            std::string packed = folder.Path("packed.avi"), unpacked = folder.Path("unpacked.avi");
            AviClipFailure failure;
            ASSERT_TRUE(WriteAviClip(CaseFrames(folder, std::string(name) + "p"), options, packed, nullptr, &failure))
                << failure.reason;
            ASSERT_TRUE(WriteAviClip(CaseFrames(folder, std::string(name) + "e"), options, unpacked, nullptr, &failure))
                << failure.reason;
            EXPECT_EQ(ReadWholeFile(packed), ReadWholeFile(unpacked)) << "keepKeyColour " << keepKeyColour;
            if (keepKeyColour && std::string(name) != "d4manybu") {
                EXPECT_EQ(DecodeToRgb(packed), SourceRgb(CaseFrames(folder, std::string(name) + "e")));
            }
        }
    }
}

// An index beyond a short table is refused from packed rows as from any others, naming the colour.
TEST(ClipColours, PackedRowsWithAnIndexBeyondTheirTableAreRefused) {
    TempFolder folder;
    const char* const kBeyond = R"(
import struct, sys
rows = bytes([0x12, 0x34, 0x70, 0x00]) * 2  # two rows of 5 pixels at 4 bits: indices 1 2 3 4 7
palette = b''.join(bytes((c, c, c, 0)) for c in (0, 60, 120, 180, 240))
offset = 14 + 40 + len(palette)
head = struct.pack('<2sIHHI', b'BM', offset + len(rows), 0, 0, offset)
info = struct.pack('<IiiHHIIiiII', 40, 5, 2, 1, 4, 0, len(rows), 2835, 2835, 5, 0)
open(sys.argv[1] + '/f0.bmp', 'wb').write(head + info + palette + rows)
)";
    ASSERT_TRUE(RunPillowScript(kBeyond, folder.path()));
    AviClipFailure failure;
    EXPECT_FALSE(WriteAviClip(FramePaths(folder, 1), AviSaveOptions{}, folder.Path("out.avi"), nullptr, &failure));
    EXPECT_EQ(failure.file, folder.Path("f0.bmp"));
    EXPECT_EQ(failure.reason, "is damaged: its pixels use colour 7 of a table of 5");
}
