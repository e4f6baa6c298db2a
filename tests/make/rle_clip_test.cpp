// reelsmith-make --rle: the animation control's reader and FFmpeg's decoder both see exactly the frames
// of the uncompressed clip, and the file says what its frames are and how large the largest one is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/controls/avi_clip_reader.h"
#include "tests/avi/avi_test_support.h"
#include "tests/make/make_run.h"

using namespace avitest;
using maketest::RunMake;

namespace {

// Drawn art by ImageMagick: flat shapes that move from frame to frame.
void DrawFrames(const TempFolder& folder, int width, int height, int count) {
    for (int i = 0; i < count; ++i) {
        std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                              " xc:white -fill red -draw 'rectangle " + std::to_string(3 * i) + ",2 " +
                              std::to_string(3 * i + width / 3) + "," + std::to_string(height / 2) +
                              "' -fill navy -draw 'circle " + std::to_string(width / 2) + "," +
                              std::to_string(height / 2) + " " + std::to_string(width / 2 + 5 + i) + "," +
                              std::to_string(height / 2 + 5) + "' -type TrueColor BMP3:" +
                              Quoted(folder.Path("d" + std::to_string(i) + ".bmp"));
        int status = 0;
        RunCommand(command, &status);
        ASSERT_EQ(status, 0) << command;
    }
}

std::size_t ChunkData(const Bytes& clip, const char* id) {
    auto at = std::search(clip.begin(), clip.end(), id, id + 4);
    EXPECT_NE(at, clip.end()) << id;
    return static_cast<std::size_t>(at - clip.begin()) + 8;
}

platform::AviClip ReadWithTheControl(const std::string& path) {
    Bytes bytes = ReadWholeFile(path);
    platform::AviClip clip;
    EXPECT_TRUE(platform::ReadAviClip(bytes.data(), bytes.size(), clip)) << path;
    return clip;
}

void ExpectSameFrames(const platform::AviClip& rle, const platform::AviClip& plain) {
    ASSERT_EQ(rle.frames.size(), plain.frames.size());
    EXPECT_EQ(rle.width, plain.width);
    EXPECT_EQ(rle.height, plain.height);
    EXPECT_EQ(rle.microSecPerFrame, plain.microSecPerFrame);
    const std::size_t frameBytes = static_cast<std::size_t>(plain.width) * plain.height;
    for (std::size_t i = 0; i < plain.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(std::memcmp(rle.FramePixels(i), plain.FramePixels(i), frameBytes), 0);
        EXPECT_EQ(std::memcmp(rle.FramePalette(i).data(), plain.FramePalette(i).data(), sizeof(platform::ClipPalette)),
                  0);
    }
}

struct RleCase {
    const char* name;
    int width;
    int height;
    bool drawn;  // drawn art, or a picture of a different colour in every pixel
};

class RleClip : public testing::TestWithParam<RleCase> {
protected:
    TempFolder folder;
};

}  // namespace

TEST_P(RleClip, PlaysTheFramesOfTheUncompressedClip) {
    const RleCase& c = GetParam();
    const int count = 4;
    std::string frames;
    if (c.drawn) {
        DrawFrames(folder, c.width, c.height, count);
    } else {
        std::vector<BitmapFile> files;
        for (int i = 0; i < count; ++i) files.push_back({folder.Path("d" + std::to_string(i) + ".bmp"), c.width, c.height, i});
        MakeBitmapFiles(files);
    }
    for (int i = 0; i < count; ++i) frames += " d" + std::to_string(i) + ".bmp";
    ASSERT_EQ(RunMake(folder, "-r 5 -o plain.avi" + frames).status, 0);
    auto run = RunMake(folder, "-r 5 --rle -o rle.avi" + frames);
    ASSERT_EQ(run.status, 0) << run.err;

    ExpectSameFrames(ReadWithTheControl(folder.Path("rle.avi")), ReadWithTheControl(folder.Path("plain.avi")));
    ProbedStream probed = Probe(folder.Path("rle.avi"));
    EXPECT_EQ(probed.codec, "msrle");
    EXPECT_EQ(probed.frames, count);
    Bytes decoded = DecodeToRgb(folder.Path("rle.avi"));
    EXPECT_EQ(decoded.size(), std::size_t{3} * c.width * c.height * count);
    EXPECT_TRUE(decoded == DecodeToRgb(folder.Path("plain.avi"))) << "FFmpeg decodes other pixels";

    // The format and the headers: RLE8, every frame a key frame in a '00dc' chunk, sizes after the largest.
    Bytes clip = ReadWholeFile(folder.Path("rle.avi"));
    std::size_t format = ChunkData(clip, "strf");
    EXPECT_EQ(U32At(clip, format + 16), 1u) << "biCompression";
    std::size_t index = ChunkData(clip, "idx1");
    DWORD largest = 0;
    for (int i = 0; i < count; ++i) {
        std::size_t entry = index + 16 * i;
        EXPECT_EQ(std::memcmp(&clip[entry], "00dc", 4), 0);
        EXPECT_EQ(U32At(clip, entry + 4), 0x10u);
        largest = std::max(largest, U32At(clip, entry + 12));
    }
    EXPECT_EQ(U32At(clip, format + 20), largest) << "biSizeImage";
    EXPECT_EQ(U32At(clip, ChunkData(clip, "strh") + 36), largest) << "the stream's dwSuggestedBufferSize";
    EXPECT_EQ(U32At(clip, ChunkData(clip, "avih") + 28), largest) << "the main header's dwSuggestedBufferSize";
    const DWORD stride = (static_cast<DWORD>(c.width) + 3) & ~3u;
    if (c.drawn) {
        EXPECT_LT(clip.size() * 4, ReadWholeFile(folder.Path("plain.avi")).size()) << "drawn art takes a quarter or less";
    } else {
        EXPECT_LE(largest, c.height * (stride + 2 * (c.width / 254 + 2))) << "no row beyond its literal form";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RleClip,
                         testing::Values(RleCase{"DrawnOddWidth", 97, 61, true},
                                         RleCase{"DrawnRowsBeyondOneRun", 600, 40, true},
                                         RleCase{"Noise", 300, 20, false}, RleCase{"OnePixel", 1, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });
