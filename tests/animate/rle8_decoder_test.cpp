// RLE8 frames: runs, absolute runs, deltas and line ends, checked against FFmpeg's decoding; runs that
// leave the picture are refused.
#include <gtest/gtest.h>

#include "platform/controls/avi_clip_reader.h"
#include "platform/controls/rle8_decoder.h"
#include "tests/animate/clip_tools.h"
#include "tests/animate/test_clips.h"

using namespace animate_test;

namespace {

constexpr int kWidth = 6;
constexpr int kHeight = 4;

// A key frame using every code. Rows are coded bottom row first.
const Bytes kKeyFrame = {
    6, 1, 0, 0,                       // bottom row: six of index 1, end of line
    0, 3, 2, 3, 4, 0, 3, 1, 0, 0,     // absolute run 2 3 4 (padded), three of 1, end of line
    2, 4, 0, 0,                       // two of 4, the rest of the row left alone, end of line
    1, 2, 0, 2, 3, 0, 2, 3,           // one 2, skip three columns, two of 3
    0, 1,                             // end of bitmap
};
const Bytes kKeyFramePicture = {
    2, 0, 0, 0, 3, 3,  // top row
    4, 4, 0, 0, 0, 0,
    2, 3, 4, 1, 1, 1,
    1, 1, 1, 1, 1, 1,
};

// A following frame that changes two pixels of the second row from the bottom and one of the top row.
const Bytes kDeltaFrame = {
    0, 2, 2, 1,  // to column 2, one row up
    2, 0,        // two of index 0
    0, 2, 0, 2,  // two rows up, same column: column 4 of the top row
    1, 4,        // one 4
    0, 1,
};
const Bytes kDeltaFramePicture = {
    2, 0, 0, 0, 4, 3,
    4, 4, 0, 0, 0, 0,
    2, 3, 0, 0, 1, 1,
    1, 1, 1, 1, 1, 1,
};

Bytes Decode(const Bytes& code, Bytes canvas = Bytes(kWidth * kHeight, 0), bool* ok = nullptr) {
    bool decoded = platform::DecodeRle8Frame(code.data(), code.size(), canvas.data(), kWidth, kHeight);
    if (ok) *ok = decoded;
    return decoded ? canvas : Bytes{};
}

ClipDescription RleClip() {
    ClipDescription description;
    description.width = kWidth;
    description.height = kHeight;
    description.compression = BI_RLE8;
    description.movie = {{"00dc", kKeyFrame}, {"00dc", kDeltaFrame}};
    return description;
}

}  // namespace

TEST(Rle8Decoder, EveryCodeOfAKeyFrameAndADeltaFrame) {
    Bytes key = Decode(kKeyFrame);
    ASSERT_EQ(key, kKeyFramePicture);
    EXPECT_EQ(Decode(kDeltaFrame, key), kDeltaFramePicture);
}

// The same two frames in a clip of our writing: our reader and FFmpeg's decoder see the same pictures.
TEST(Rle8Decoder, ClipAgreesWithFfmpeg) {
    Bytes bytes = WriteClip(RleClip());
    platform::AviClip clip;
    ASSERT_TRUE(platform::ReadAviClip(bytes.data(), bytes.size(), clip));
    ASSERT_EQ(clip.frames.size(), 2u);
    EXPECT_EQ(Bytes(clip.FramePixels(0), clip.FramePixels(0) + kWidth * kHeight), kKeyFramePicture);
    EXPECT_EQ(Bytes(clip.FramePixels(1), clip.FramePixels(1) + kWidth * kHeight), kDeltaFramePicture);

    TempFolder folder;
    WriteWholeFile(folder.Path("rle.avi"), bytes);
    Bytes reference = DecodeWithFfmpeg(folder, folder.Path("rle.avi"));
    ASSERT_EQ(reference.size(), 2u * kWidth * kHeight * 3);
    for (std::size_t f = 0; f < 2; ++f)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                RGBQUAD ours = clip.PixelColour(f, x, y);
                const BYTE* theirs = &reference[((f * kHeight + y) * kWidth + x) * 3];
                EXPECT_EQ(ours.rgbRed, theirs[0]) << f << ":" << x << "," << y;
                EXPECT_EQ(ours.rgbGreen, theirs[1]) << f << ":" << x << "," << y;
                EXPECT_EQ(ours.rgbBlue, theirs[2]) << f << ":" << x << "," << y;
            }
}

TEST(Rle8Decoder, CodesThatLeaveThePictureAreRefused) {
    struct Case {
        const char* what;
        Bytes code;
    } cases[] = {
        {"run longer than the row", {7, 1, 0, 1}},
        {"run past the row's end", {1, 1, 6, 1, 0, 1}},
        {"absolute run longer than the row", {0, 7, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1}},
        {"absolute run cut short", {0, 5, 1, 2}},
        {"delta past the right edge", {0, 2, 7, 0, 0, 1}},
        {"delta past the top", {0, 2, 0, 5, 0, 1}},
        {"pixel above the top row", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
        {"line end above the top row", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"no end of bitmap", {6, 1}},
        {"half a code at the end", {6, 1, 0}},
        {"nothing at all", {}},
    };
    for (const Case& c : cases) {
        bool ok = true;
        Decode(c.code, Bytes(kWidth * kHeight, 0), &ok);
        EXPECT_FALSE(ok) << c.what;
    }
}

TEST(Rle8Decoder, CodesThatEndExactlyAtTheEdgesAreRead) {
    // Four full rows each closed by a line end that leaves the pen just above the picture; a delta to the
    // right edge.
    Bytes code = {6, 1, 0, 0, 6, 2, 0, 0, 6, 3, 0, 0, 6, 4, 0, 0, 0, 1};
    EXPECT_EQ(Decode(code), (Bytes{4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1}));
    bool ok = false;
    Decode({0, 2, 6, 3, 0, 1}, Bytes(kWidth * kHeight, 0), &ok);
    EXPECT_TRUE(ok);
}

TEST(Rle8Decoder, MalformedFrameRefusesTheWholeClip) {
    ClipDescription description = RleClip();
    description.movie.push_back({"00dc", Bytes{7, 1, 0, 1}});
    Bytes bytes = WriteClip(description);
    platform::AviClip clip;
    EXPECT_FALSE(platform::ReadAviClip(bytes.data(), bytes.size(), clip));
}
