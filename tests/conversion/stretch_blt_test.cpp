// Scaling between bitmaps with StretchBlt: exact small cases, and ImageMagick as the reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image_files.h"
#include "platform/win32.h"

using namespace testing_images;

namespace {

// Scales the whole of a picture to width x height through two contexts, as the save does.
Picture Stretch(const Picture& source, int width, int height, int mode) {
    HBITMAP from = MakeBitmap(source);
    HBITMAP to = CreateCompatibleBitmap(nullptr, width, height);
    HDC fromDc = CreateCompatibleDC(nullptr);
    HDC toDc = CreateCompatibleDC(nullptr);
    // The previous objects are kept so that they can be selected again below. A bitmap that is
    // still selected can't be deleted, as RefusesWhatItCannotDraw shows.
    HGDIOBJ oldFrom = SelectObject(fromDc, from);
    HGDIOBJ oldTo = SelectObject(toDc, to);
    // The mode belongs to the context drawn into, not to the source.
    SetStretchBltMode(toDc, mode);
    EXPECT_TRUE(StretchBlt(toDc, 0, 0, width, height, fromDc, 0, 0, source.width, source.height, SRCCOPY));
    SelectObject(fromDc, oldFrom);
    SelectObject(toDc, oldTo);
    DeleteDC(fromDc);
    DeleteDC(toDc);
    Picture result = PictureOf(to);
    DeleteObject(from);
    DeleteObject(to);
    return result;
}

// Levels run row by row from the top, and there should be width * height of them.
Picture Grey(int width, int height, std::vector<int> levels) {
    Picture picture{width, height, {}};
    for (int v : levels) picture.pixels.push_back({v, v, v});
    return picture;
}

// A picture with detail in every channel, different from one pixel to the next.
Picture Busy(int width, int height) {
    // Blue goes negative once x * 9 exceeds 255 + y * 23, as at x = 36, y = 0, where it is -69.
    // MakeBitmap and WritePpm both reduce that to the byte 187, so the two scalers see the same
    // picture. A direct comparison with these pixels needs a small width, such as the 9 used
    // below.
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back({(x * 37 + y * 11) % 256, (x * x + 3 * y * y) % 256, (255 - x * 9 + y * 23) % 256});
    return picture;
}

// Indexes both lists by the length of the first, so callers assert equal sizes beforehand. Two
// empty pictures would count as equal.
int LargestDifference(const Picture& a, const Picture& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        largest = std::max({largest, std::abs(a.pixels[i].red - b.pixels[i].red),
                            std::abs(a.pixels[i].green - b.pixels[i].green),
                            std::abs(a.pixels[i].blue - b.pixels[i].blue)});
    }
    return largest;
}

Picture ScaledByImageMagick(const Picture& source, const std::string& operation) {
    auto folder = FreshFolder();
    WritePpm(folder / "in.ppm", source);
    std::string command = "convert " + (folder / "in.ppm").string() + " " + operation + " " + (folder / "out.ppm").string();
    // EXPECT lets the function go on after a failed command, so the folder is still removed. The
    // unreadable output then comes back as an empty picture, which the caller's size check
    // reports.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Picture result = ReadPpm(folder / "out.ppm");
    std::filesystem::remove_all(folder);
    return result;
}

}  // namespace

// Each target pixel covers a 2x2 block: (0 + 100 + 20 + 60) / 4 = 45 and (200 + 40 + 0 + 80) / 4 =
// 80.
TEST(StretchBlt, HalftoneShrinkAveragesTheCoveredPixels) {
    Picture source = Grey(4, 2, {0, 100, 200, 40,  //
                                 20, 60, 0, 80});
    EXPECT_EQ(Stretch(source, 2, 1, HALFTONE).pixels, Grey(2, 1, {45, 80}).pixels);
}

// The target centres fall at -0.25, 0.25, 0.75 and 1.25 in source pixels. The outer two are held
// at the edge pixels; the inner ones give 63.75 and 191.25, rounded to 64 and 191.
TEST(StretchBlt, HalftoneEnlargeInterpolatesBetweenCentres) {
    EXPECT_EQ(Stretch(Grey(2, 1, {0, 255}), 4, 1, HALFTONE).pixels, Grey(4, 1, {0, 64, 191, 255}).pixels);
}

TEST(StretchBlt, SameSizeCopiesExactlyInEveryMode) {
    Picture source = Busy(9, 7);
    EXPECT_EQ(Stretch(source, 9, 7, HALFTONE).pixels, source.pixels);
    EXPECT_EQ(Stretch(source, 9, 7, COLORONCOLOR).pixels, source.pixels);
}

TEST(StretchBlt, PlainModeRepeatsPixels) {
    EXPECT_EQ(Stretch(Grey(2, 1, {10, 200}), 4, 1, COLORONCOLOR).pixels, Grey(4, 1, {10, 10, 200, 200}).pixels);
}

TEST(StretchBlt, ShrinkMatchesImageMagicksAreaAverage) {
    Picture source = Busy(37, 23);
    Picture ours = Stretch(source, 10, 7, HALFTONE);
    // The exclamation mark makes ImageMagick take the size literally; otherwise it would keep the
    // proportions and give another size.
    Picture reference = ScaledByImageMagick(source, "-scale 10x7!");
    ASSERT_EQ(reference.pixels.size(), ours.pixels.size());
    // One level of difference is allowed for rounding.
    EXPECT_LE(LargestDifference(ours, reference), 1);
}

TEST(StretchBlt, EnlargeMatchesImageMagicksBilinearResize) {
    Picture source = Busy(6, 5);
    Picture ours = Stretch(source, 25, 13, HALFTONE);
    Picture reference = ScaledByImageMagick(source, "-filter Triangle -resize 25x13!");
    ASSERT_EQ(reference.pixels.size(), ours.pixels.size());
    EXPECT_LE(LargestDifference(ours, reference), 1);
}

TEST(StretchBlt, DrawsOnlyInsideTheTargetBitmap) {
    HBITMAP from = MakeBitmap(Grey(2, 2, {50, 50, 50, 50}));
    HBITMAP to = CreateCompatibleBitmap(nullptr, 3, 3);
    HDC fromDc = CreateCompatibleDC(nullptr), toDc = CreateCompatibleDC(nullptr);
    SelectObject(fromDc, from);
    SelectObject(toDc, to);
    // The 4x4 target starts at (1, 1) of a 3x3 bitmap, so just its top left 2x2 pixels land
    // inside. The first row and column keep the zeros of a new bitmap.
    EXPECT_TRUE(StretchBlt(toDc, 1, 1, 4, 4, fromDc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(PictureOf(to).pixels, Grey(3, 3, {0, 0, 0, 0, 50, 50, 0, 50, 50}).pixels);
    // A target wholly outside still succeeds. Its bottom edge, 4000000000, doesn't fit in a 32-bit
    // int, so the clipping has to cope with sums beyond that range.
    EXPECT_TRUE(StretchBlt(toDc, -2000000000, 2000000000, 2000000000, 2000000000, fromDc, 0, 0, 2, 2, SRCCOPY));
    // The bitmaps are still selected here, so the contexts have to go first.
    DeleteDC(fromDc);
    DeleteDC(toDc);
    DeleteObject(from);
    DeleteObject(to);
}

TEST(StretchBlt, RefusesWhatItCannotDraw) {
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 2, 2);
    HDC dc = CreateCompatibleDC(nullptr), other = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    EXPECT_FALSE(StretchBlt(dc, 0, 0, 2, 2, other, 0, 0, 1, 1, 0x00EE0086));  // not a copy
    EXPECT_FALSE(StretchBlt(dc, 0, 0, -2, 2, other, 0, 0, 1, 1, SRCCOPY));    // mirrored
    // The address of a local variable stands in for a handle that was never issued; the call must
    // report failure.
    EXPECT_FALSE(StretchBlt(dc, 0, 0, 2, 2, reinterpret_cast<HDC>(&bitmap), 0, 0, 1, 1, SRCCOPY));
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap must stay alive";
    // Deleting the context releases the bitmap, so the same DeleteObject call that was refused
    // above now succeeds.
    DeleteDC(dc);
    DeleteDC(other);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap)) << "a deleted handle is no longer known";
}

TEST(GraphicsObjects, CompatibleBitmapIsTrueColourOfItsSize) {
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 33, 10);
    BITMAP record{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof record, &record), static_cast<int>(sizeof record));
    EXPECT_EQ(record.bmWidth, 33);
    EXPECT_EQ(record.bmHeight, 10);
    EXPECT_EQ(record.bmBitsPixel, 32);
    DeleteObject(bitmap);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 10), nullptr);
    // 100000 * 100000 pixels exceed a 32-bit count, and at 4 bytes each need 40 billion bytes, so
    // the size has to be worked out in a wider type before the cap is applied.
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 100000, 100000), nullptr) << "beyond the 1 GiB cap";
}
