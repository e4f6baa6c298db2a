// LoadImageA around the decoder: the flags it honours, and paths that are no bitmap file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/graphics/gdi_objects.h"
#include "platform/win32.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A 2 x 1 picture at 4 bits: red then blue, stored from the left.
void WriteTwoPixelFile(const fs::path& path) {
    // The rows start at byte 62 because 14 bytes of file header, 40 of info header and two 4-byte
    // colours come first. Colours are stored blue, green, red, 0, so 0, 0, 255, 0 is red. At 4
    // bits the high half of a byte is the left pixel: 0x01 gives index 0, then index 1, and three
    // zero bytes pad the row to four.
    const unsigned char file[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,  // file header, rows at 62
        40, 0, 0, 0,                                      // biSize
        2, 0, 0, 0, 1, 0, 0, 0,                           // 2 x 1
        1, 0, 4, 0,                                       // planes, 4 bits
        0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // BI_RGB, image size, resolutions
        2, 0, 0, 0, 0, 0, 0, 0,                           // two colours
        0, 0, 255, 0, 255, 0, 0, 0,                       // red, blue
        0x01, 0, 0, 0,                                    // indices 0, 1
    };
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before a test loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof file);
}

// A width and height of 0 ask for the picture's own size. The caller owns the bitmap and releases
// it with DeleteObject.
HBITMAP Load(const fs::path& path, UINT flags, int width = 0, int height = 0) {
    return static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, width, height, flags));
}

class LoadImage : public testing::Test {
protected:
    void SetUp() override {
        // An empty folder would turn the paths below into names relative to the working directory;
        // a fatal failure here also keeps the test body from running.
        ASSERT_FALSE(folder.empty()) << "no folder for the test";
        WriteTwoPixelFile(folder / "two.bmp");
    }
    // Must stay above folder: members are initialised in order of declaration, and folder takes
    // its value from temp.
    testsupport::TempFolder temp{"reelsmith-load"};
    const fs::path folder = temp.path();
};

TEST_F(LoadImage, ReadsTheFileAtItsOwnSize) {
    HBITMAP bitmap = Load(folder / "two.bmp", LR_LOADFROMFILE);
    ASSERT_NE(bitmap, nullptr);
    // The loader may keep the picture as indices or file rows, so the words have to be produced
    // before pixels is compared.
    ASSERT_TRUE(platform::EnsurePixelWords(*bitmap));
    EXPECT_EQ(bitmap->pixels, (platform::PixelWords{0xFF0000, 0x0000FF}));
    DeleteObject(bitmap);
}

// The first stored index is 0, so entry 0 turns from red to white, while the second pixel's entry
// 1 stays blue.
TEST_F(LoadImage, TransparentTurnsTheFirstPixelsEntryWhite) {
    HBITMAP bitmap = Load(folder / "two.bmp", LR_LOADFROMFILE | LR_LOADTRANSPARENT);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_TRUE(platform::EnsurePixelWords(*bitmap));
    EXPECT_EQ(bitmap->pixels, (platform::PixelWords{0xFFFFFF, 0x0000FF}));
    DeleteObject(bitmap);
}

TEST_F(LoadImage, AskedSizeScalesThePicture) {
    HBITMAP bitmap = Load(folder / "two.bmp", LR_LOADFROMFILE, 4, 2);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 4);
    EXPECT_EQ(bitmap->height, 2);
    DeleteObject(bitmap);
}

// The copy is stretched with averaging (0 keeps a side); the picture itself stays as it was, also when
// the copy is refused.
TEST_F(LoadImage, CopyImageStretchesACopyAtTheAskedSize) {
    HBITMAP bitmap = Load(folder / "two.bmp", LR_LOADFROMFILE);
    ASSERT_NE(bitmap, nullptr);
    // Height 0 keeps the single row, so 2 x 1 becomes 4 x 1.
    auto copy = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 4, 0, LR_DEFAULTCOLOR));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(platform::EnsurePixelWords(*copy));
    EXPECT_EQ(copy->width, 4);
    EXPECT_EQ(copy->height, 1);
    EXPECT_EQ(copy->pixels.front(), 0xFF0000u);
    EXPECT_EQ(copy->pixels.back(), 0x0000FFu);
    EXPECT_NE(copy->pixels[1], 0xFF0000u) << "the inner pixels blend red into blue";
    DeleteObject(copy);

    // Three refusals, each for one reason: a type other than bitmap, a flag that belongs to
    // loading from a file, and no source.
    EXPECT_EQ(CopyImage(bitmap, 1 /* an icon */, 4, 2, LR_DEFAULTCOLOR), nullptr);
    EXPECT_EQ(CopyImage(bitmap, IMAGE_BITMAP, 4, 2, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(CopyImage(nullptr, IMAGE_BITMAP, 4, 2, LR_DEFAULTCOLOR), nullptr);
    ASSERT_TRUE(platform::EnsurePixelWords(*bitmap));
    EXPECT_EQ(bitmap->pixels, (platform::PixelWords{0xFF0000, 0x0000FF}));
    DeleteObject(bitmap);
}

struct RefusedPath {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* path;    // in the test's folder, unless it starts with '/'
    const char* reason;  // the loader's reason, after the file's name
};

// Takes the parameter through WithParamInterface because LoadImage already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class LoadImageRefusal : public LoadImage, public testing::WithParamInterface<RefusedPath> {
protected:
    void SetUp() override {
        LoadImage::SetUp();
        // Files of other kinds written by ImageMagick, under bitmap names; a 16 x 16 32-bit bitmap
        // (1078 bytes) cut at byte 566.
        std::string at = folder.string() + "/";
        // The steps are joined by && so that one failing step makes the whole command fail. The
        // cut at 566 leaves 54 bytes of headers and 512 of pixels, which is 8 of the 16 rows at 64
        // bytes each.
        std::string commands = "convert -size 4x4 xc:red PNG:" + at + "png.bmp && convert -size 4x4 xc:red JPEG:" + at +
                               "jpeg.bmp && convert -size 4x4 xc:red GIF:" + at + "gif.bmp && convert -size 4x4 xc:red TIFF:" +
                               at + "tiff.bmp && convert -size 16x16 xc:red -type TrueColorAlpha -define bmp3:alpha=true BMP3:" + at + "whole.bmp && head -c 566 " +
                               at + "whole.bmp > " + at + "cut.bmp";
        ASSERT_EQ(std::system(commands.c_str()), 0);
        std::ofstream(folder / "text.bmp") << "frame list for the clip\n";
        std::ofstream(folder / "empty.bmp");
        // The owner may read and write the pipe, so its refusal comes from the kind of file and
        // not from its permissions.
        ASSERT_EQ(mkfifo((folder / "pipe.bmp").c_str(), 0600), 0);
        std::ofstream(folder / "private.bmp") << "x";
        // Taken away only after the byte is written, since a file of mode 0 could not be opened
        // for writing by an ordinary user.
        chmod((folder / "private.bmp").c_str(), 0);
    }
};

}  // namespace

TEST_P(LoadImageRefusal, GivesNullWithTheReason) {
    const RefusedPath& c = GetParam();
    if (std::string(c.name) == "NoPermission" && geteuid() == 0) GTEST_SKIP() << "the superuser reads any file";
    // A path such as /dev/null is used as it stands; "." joined to the folder names the folder
    // itself.
    std::string path = c.path[0] == '/' ? c.path : (folder / c.path).string();
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    // Read straight after the failed load, before another load can replace the reason.
    EXPECT_STREQ(platform::LastImageLoadFailure(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LoadImageRefusal,
    testing::Values(RefusedPath{"Png", "png.bmp", "is not a bitmap (it starts like a PNG image)"},
                    RefusedPath{"Jpeg", "jpeg.bmp", "is not a bitmap (it starts like a JPEG image)"},
                    RefusedPath{"Gif", "gif.bmp", "is not a bitmap (it starts like a GIF image)"},
                    RefusedPath{"Tiff", "tiff.bmp", "is not a bitmap (it starts like a TIFF image)"},
                    RefusedPath{"Text", "text.bmp", "is not a bitmap (it starts like a text file)"},
                    RefusedPath{"Empty", "empty.bmp", "is empty"},
                    RefusedPath{"CutShort", "cut.bmp", "is cut short: it ends at byte 566 of 1078"},
                    RefusedPath{"Missing", "missing.bmp", "does not exist"},
                    RefusedPath{"Folder", ".", "is a folder, not a bitmap file"},
                    RefusedPath{"Fifo", "pipe.bmp", "is not a regular file"},
                    RefusedPath{"Device", "/dev/null", "is not a regular file"},
                    RefusedPath{"NoPermission", "private.bmp", "cannot be opened (permission denied)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadImage, RefusesWhatIsNoBitmapFile) {
    EXPECT_EQ(Load(folder / "missing.bmp", LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(Load(folder, LR_LOADFROMFILE), nullptr) << "a folder";
    // This fixture's SetUp writes only two.bmp, so the test makes its own pipe.
    ASSERT_EQ(mkfifo((folder / "pipe.bmp").c_str(), 0600), 0);
    EXPECT_EQ(Load(folder / "pipe.bmp", LR_LOADFROMFILE), nullptr) << "a pipe, refused without waiting for a writer";
    // The same file loads in the tests above, so here the missing LR_LOADFROMFILE alone causes the
    // refusal, and in the next check the image type alone.
    EXPECT_EQ(Load(folder / "two.bmp", 0), nullptr) << "only files are loaded";
    EXPECT_EQ(LoadImageA(nullptr, (folder / "two.bmp").c_str(), 1 /* an icon */, 0, 0, LR_LOADFROMFILE), nullptr);
}
