// BitmapToPackedDib: the block's layout for the worked sizes, exact colours kept exactly, the rows
// read back by Pillow, and no block when memory runs out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "avi/writing/bitmap_to_packed_dib.h"
#include "image_files.h"
#include "platform/graphics/colour_table.h"

using namespace testing_images;

namespace {

// A converted block while it is locked. The offsets hold for a 40-byte header with the colour
// table straight after it, so table() points at colours only for depths that have a table (1, 4
// and 8 bits); at 16 and more the pixel rows start there.
struct Block {
    HGLOBAL handle;
    const BYTE* bytes;
    const BITMAPINFOHEADER& header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(bytes); }
    const RGBQUAD* table() const { return reinterpret_cast<const RGBQUAD*>(bytes + 40); }
};

// The block stays locked so that bytes remains valid until Free. When the conversion gives no
// block, bytes is null as well, so a test must check handle before it calls header() or table().
Block Convert(HBITMAP bitmap, DWORD depth) {
    HGLOBAL handle = BitmapToPackedDib(bitmap, depth);
    return {handle, handle ? static_cast<const BYTE*>(GlobalLock(handle)) : nullptr};
}

// Undoes the lock from Convert before releasing the memory; bytes and all that was read through it
// by reference dangle afterwards.
void Free(Block& block) {
    GlobalUnlock(block.handle);
    GlobalFree(block.handle);
}

Picture Plain(int width, int height, Rgb colour) { return {width, height, std::vector<Rgb>(width * height, colour)}; }

// One size with its expected layout. The stride is the row's bits rounded up to whole 4-byte
// units, and blockSize is 40 + 4 * colours + stride * height: 33 x 10 at 8 bits has 33 bytes a
// row, so stride 36, and 40 + 1024 + 360 = 1424.
struct WorkedSize {
    int width, height;
    DWORD depth;
    DWORD stride, colours;
    SIZE_T blockSize;
};

// GoogleTest finds this overload by the argument's type and uses it to name the case in its
// output, instead of dumping the struct's bytes.
void PrintTo(const WorkedSize& c, std::ostream* out) { *out << c.width << "x" << c.height << " at " << c.depth << " bits"; }

class PackedDibSizes : public testing::TestWithParam<WorkedSize> {};

}  // namespace

TEST_P(PackedDibSizes, LayoutFollowsWidthAndDepth) {
    const WorkedSize& c = GetParam();
    HBITMAP bitmap = MakeBitmap(Plain(c.width, c.height, {255, 255, 255}));
    Block block = Convert(bitmap, c.depth);
    ASSERT_NE(block.handle, nullptr);
    EXPECT_EQ(GlobalSize(block.handle), c.blockSize);
    const BITMAPINFOHEADER& h = block.header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.depth);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biSizeImage, c.stride * c.height);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, c.colours) << "the conversion leaves 0 there: the count must be written again";
    EXPECT_EQ(h.biClrImportant, 0u);
    // Ties the fields to each other: a reader finds the rows by skipping the header and biClrUsed
    // entries. For 5 x 2 at 4 bits that is 40 + 64 + 8 = 112.
    EXPECT_EQ(40 + 4 * h.biClrUsed + h.biSizeImage, c.blockSize);
    Free(block);
    DeleteObject(bitmap);
}

// Depths above 8 store colours directly, hence 0 colours and no table; 10 pixels at 24 bits take
// 30 bytes, padded to 32.
INSTANTIATE_TEST_SUITE_P(WorkedSizes, PackedDibSizes,
                         testing::Values(WorkedSize{32, 32, 8, 32, 256, 2088},  // the embedded clip's frames
                                         WorkedSize{33, 10, 8, 36, 256, 1064 + 360},
                                         WorkedSize{1, 1, 8, 4, 256, 1068},
                                         WorkedSize{10, 3, 24, 32, 0, 40 + 96},
                                         WorkedSize{3, 2, 1, 4, 2, 40 + 8 + 8},
                                         WorkedSize{5, 2, 4, 4, 16, 40 + 64 + 8},
                                         WorkedSize{3, 1, 16, 8, 0, 48},
                                         WorkedSize{3, 1, 32, 12, 0, 52}));

// Every colour of the table, drawn in a 24-bit source, comes back as that very entry; the padding
// bytes of each row stay zero.
TEST(PackedDib, ColoursOfTheTableConvertExactly) {
    const auto& table = platform::EightBitColourTable();
    Picture source{17, 16, {}};  // 272 pixels: every entry once, then the statics again
    for (int i = 0; i < 272; ++i) {
        // Indices past 255 start again at the low statics, then jump to the high ones: 265 gives
        // entry 9, 266 gives 246 and the last, 271, gives 251.
        const RGBQUAD& e = table[i < 256 ? i : (i - 256 < 10 ? i - 256 : 246 + (i - 266))];
        source.pixels.push_back({e.rgbRed, e.rgbGreen, e.rgbBlue});
    }
    HBITMAP bitmap = MakeBitmap(source);
    Block block = Convert(bitmap, 8);
    // 1064 is the 40-byte header plus 256 table entries of 4 bytes.
    const BYTE* rows = block.bytes + 1064;
    for (int y = 0; y < 16; ++y) {
        const BYTE* row = rows + (15 - y) * 20;  // bottom-up, stride 20
        for (int x = 0; x < 17; ++x) {
            const RGBQUAD& entry = block.table()[row[x]];
            const Rgb& want = source.pixels[y * 17 + x];
            // Looks the index up in the block's own table, so a wrong index and a wrongly written
            // table both show. The extra parentheses keep the commas inside the braces from
            // splitting the macro's arguments.
            ASSERT_EQ((Rgb{entry.rgbRed, entry.rgbGreen, entry.rgbBlue}), want) << "pixel " << x << "," << y;
        }
        EXPECT_EQ(row[17] | row[18] | row[19], 0);
    }
    Free(block);
    DeleteObject(bitmap);
}

// The block behind a 14-byte file header is a bitmap file: Pillow must see the source picture.
TEST(PackedDib, PillowReadsTheBlockAsTheSourcePicture) {
    const auto& table = platform::EightBitColourTable();
    Picture source{7, 5, {}};
    for (int i = 0; i < 35; ++i) {
        // 41 is odd and so shares no factor with 256: the 35 pixels use 35 different entries, such
        // as 31 for i = 7 (287 - 256).
        const RGBQUAD& e = table[(i * 41) % 256];
        source.pixels.push_back({e.rgbRed, e.rgbGreen, e.rgbBlue});
    }
    HBITMAP bitmap = MakeBitmap(source);
    Block block = Convert(bitmap, 8);
    auto folder = FreshFolder();
    {
        // The inner scope closes the stream, and so flushes the file, before Python opens it.
        std::ofstream file(folder / "frame.bmp", std::ios::binary);
        // For this 7 x 5 picture the rows take 8 * 5 = 40 bytes, so the size is 14 + 1064 + 40 =
        // 1118 and the pixels start at 1078. Both numbers are written as they lie in memory, which
        // suits the format on a little-endian machine.
        DWORD size = static_cast<DWORD>(14 + GlobalSize(block.handle)), offset = 14 + 1064;
        file.write("BM", 2).write(reinterpret_cast<const char*>(&size), 4).write("\0\0\0\0", 4);
        file.write(reinterpret_cast<const char*>(&offset), 4);
        file.write(reinterpret_cast<const char*>(block.bytes), static_cast<std::streamsize>(GlobalSize(block.handle)));
    }
    std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                          "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\" " +
                          (folder / "frame.bmp").string() + " " + (folder / "frame.ppm").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadPpm(folder / "frame.ppm").pixels, source.pixels);
    std::filesystem::remove_all(folder);
    Free(block);
    DeleteObject(bitmap);
}

TEST(PackedDib, NoMemoryGivesNoBlock) {
    HBITMAP bitmap = MakeBitmap(Plain(4, 4, {1, 2, 3}));
    // Counted before the failing call, so that a block taken and left behind on the error path
    // would show as a difference.
    std::size_t before = platform::LiveGlobalBlocks();
    platform::FailGlobalAllocForTesting(1);
    EXPECT_EQ(BitmapToPackedDib(bitmap, 8), nullptr);
    platform::FailGlobalAllocForTesting(0);
    EXPECT_EQ(platform::LiveGlobalBlocks(), before);
    DeleteObject(bitmap);
}

// What GetDIBits writes at each depth for one row of black, white, red and a mid grey.
struct DepthCase {
    WORD depth;
    std::vector<BYTE> row;  // one stride
};

void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.depth << " bits"; }

class GetDIBitsDepths : public testing::TestWithParam<DepthCase> {};

TEST_P(GetDIBitsDepths, WritesTheRowAtThatDepth) {
    HBITMAP bitmap = MakeBitmap({4, 1, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {128, 128, 128}}});
    struct {
        BITMAPINFOHEADER header;
        // Room for the largest table, since GetDIBits also fills in the colours after the header
        // at 8 bits and below.
        RGBQUAD colours[256];
    } info{};
    info.header = {40, 4, 1, 1, GetParam().depth, BI_RGB, 0, 0, 0, 0, 0};
    // Filled with a non-zero value so that padding bytes which GetDIBits leaves unwritten would
    // differ from the expected zeros.
    std::vector<BYTE> rows(GetParam().row.size(), 0xEE);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, 1, rows.data(), reinterpret_cast<LPBITMAPINFO>(&info), DIB_RGB_COLORS), 1);
    DeleteDC(dc);
    EXPECT_EQ(rows, GetParam().row);
    DeleteObject(bitmap);
}

// Below 8 bits the leftmost pixel takes the highest bits: at 4 bits, entries 0, 15, 9 and 8 pack
// into 0x0F, 0x98. At 16 bits each channel keeps its top five bits, low byte first: grey 128
// becomes 16 in all three, 0x4210, stored as 0x10, 0x42. At 24 and 32 bits blue comes first, so
// red is 0, 0, 255.
INSTANTIATE_TEST_SUITE_P(Depths, GetDIBitsDepths,
                         testing::Values(DepthCase{1, {0b0101'0000, 0, 0, 0}},  // grey nearer white, red nearer black
                                         DepthCase{4, {0x0F, 0x98, 0, 0}},
                                         DepthCase{8, {0, 255, 249, 248}},
                                         DepthCase{16, {0, 0, 0xFF, 0x7F, 0x00, 0x7C, 0x10, 0x42}},
                                         DepthCase{24, {0, 0, 0, 255, 255, 255, 0, 0, 255, 128, 128, 128}},
                                         DepthCase{32, {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 128, 128, 128, 0}}));
