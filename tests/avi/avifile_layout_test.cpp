// The files the AVI library writes: the byte layout of the save's clips, and what FFmpeg reads in them.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/avi/avi_test_support.h"

using namespace avitest;

namespace {

Bytes EmbeddedClip() {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, "CUSTAVI", "AVI");
    if (!found) return {};
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    return Bytes(data, data + SizeofResource(module, found));
}

// The embedded clip's frames as packed bitmaps: its format followed by each frame's rows.
std::vector<PackedFrame> FramesOfClip(const Bytes& clip) {
    std::vector<PackedFrame> frames;
    for (int i = 0; i < 5; ++i) {
        PackedFrame frame{Bytes(clip.begin() + 172, clip.begin() + 172 + 1064), 32, 32};
        std::size_t rows = 4096 + 1032 * i + 8;
        frame.block.insert(frame.block.end(), clip.begin() + rows, clip.begin() + rows + 1024);
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace

TEST(AviLayout, FiveClipFramesAtRateSixGiveTheEmbeddedClipByteForByte) {
    Bytes clip = EmbeddedClip();
    ASSERT_EQ(clip.size(), 9728u);
    TempFolder folder;
    std::string path = folder.Path("rings.avi");
    ASSERT_EQ(WriteClip(path, FramesOfClip(clip), 6), 0);

    Bytes written = ReadWholeFile(path);
    ASSERT_EQ(written.size(), 9344u);
    // Every byte matches but dwMaxBytesPerSec (offset 36), which the library sets to the data rate of
    // the largest chunk with its head: 1032 bytes 6 times a second. The clip holds 4096 there.
    EXPECT_EQ(U32At(written, 36), 6192u);
    EXPECT_EQ(U32At(clip, 36), 4096u);
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (i >= 36 && i < 40) continue;
        ASSERT_EQ(written[i], clip[i]) << "first difference at offset " << i;
    }
}

TEST(AviLayout, HeadersFollowTheFirstFrameOf33By10) {
    TempFolder folder;
    std::string path = folder.Path("wide.avi");
    // The later frame is smaller: the headers still describe the first.
    ASSERT_EQ(WriteClip(path, {MakeTestFrame(33, 10, 0), MakeTestFrame(5, 2, 1)}, 12), 0);
    Bytes file = ReadWholeFile(path);

    EXPECT_EQ(U32At(file, 0), MakeFourCC('R', 'I', 'F', 'F'));
    EXPECT_EQ(U32At(file, 4), file.size() - 8);
    EXPECT_EQ(U32At(file, 24), MakeFourCC('a', 'v', 'i', 'h'));
    EXPECT_EQ(U32At(file, 32), 83333u);   // dwMicroSecPerFrame, rounded to the nearest
    EXPECT_EQ(U32At(file, 44), 0x810u);   // dwFlags
    EXPECT_EQ(U32At(file, 48), 2u);       // dwTotalFrames
    EXPECT_EQ(U32At(file, 60), 360u);     // dwSuggestedBufferSize
    EXPECT_EQ(U32At(file, 64), 33u);      // dwWidth
    EXPECT_EQ(U32At(file, 68), 10u);      // dwHeight
    EXPECT_EQ(U32At(file, 100), MakeFourCC('s', 't', 'r', 'h'));
    EXPECT_EQ(U32At(file, 128), 1u);      // dwScale
    EXPECT_EQ(U32At(file, 132), 12u);     // dwRate
    EXPECT_EQ(U32At(file, 140), 2u);      // dwLength
    EXPECT_EQ(U32At(file, 144), 360u);    // dwSuggestedBufferSize
    EXPECT_EQ(U16At(file, 156), 0);       // rcFrame
    EXPECT_EQ(U16At(file, 158), 0);
    EXPECT_EQ(U16At(file, 160), 33);
    EXPECT_EQ(U16At(file, 162), 10);
    EXPECT_EQ(U32At(file, 168), 1064u);   // strf size
    EXPECT_EQ(U32At(file, 172 + 4), 33u); // biWidth
    EXPECT_EQ(U32At(file, 4096), MakeFourCC('0', '0', 'd', 'b'));
    EXPECT_EQ(U32At(file, 4100), 360u);
    EXPECT_EQ(U32At(file, 4096 + 368 + 4), 16u);  // the second frame keeps its own size
    std::size_t index = 4096 + 368 + 8 + 16;
    EXPECT_EQ(U32At(file, index), MakeFourCC('i', 'd', 'x', '1'));
    EXPECT_EQ(U32At(file, index + 4), 32u);
    EXPECT_EQ(U32At(file, index + 8 + 16 + 8), 4u + 368u);  // second entry's offset from "movi"
}

struct FrameCountCase {
    int frames;
    DWORD rate;
    LONG width;
    LONG height;
};

class AviFrameCounts : public testing::TestWithParam<FrameCountCase> {};

TEST_P(AviFrameCounts, FfmpegReadsEveryFrameWithItsPixelsAndColours) {
    const FrameCountCase& c = GetParam();
    std::vector<PackedFrame> frames;
    Bytes expected;
    for (int t = 0; t < c.frames; ++t) {
        frames.push_back(MakeTestFrame(c.width, c.height, t));
        Bytes rgb = ExpandToRgb(frames.back().block.data());
        expected.insert(expected.end(), rgb.begin(), rgb.end());
    }
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    ASSERT_EQ(WriteClip(path, frames, c.rate), 0);

    ProbedStream probed = Probe(path);
    EXPECT_EQ(probed.streams, 1);
    EXPECT_EQ(probed.codec, "rawvideo");
    EXPECT_EQ(probed.pixelFormat, "pal8");
    EXPECT_EQ(probed.width, c.width);
    EXPECT_EQ(probed.height, c.height);
    EXPECT_EQ(probed.frameRate, std::to_string(c.rate) + "/1");
    EXPECT_EQ(probed.frames, c.frames);
    Bytes decoded = DecodeToRgb(path);
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected) << "decoded pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Counts, AviFrameCounts,
                         testing::Values(FrameCountCase{1, 1, 32, 32}, FrameCountCase{64, 6, 13, 7},
                                         FrameCountCase{65, 25, 33, 10}, FrameCountCase{300, 30, 64, 48}),
                         [](const auto& info) { return std::to_string(info.param.frames) + "Frames"; });
