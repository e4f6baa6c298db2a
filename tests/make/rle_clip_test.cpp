// RLE8 clips: reelsmith-make --rle, whose frames the animation control's reader and FFmpeg's decoder both
// see exactly as those of the uncompressed clip, with a file that says what its frames are and how large
// the largest one is; and clips of delta frames written through the AVI library, which both decode to
// exactly their frames, with the index flagging the key frames alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/avifile/rle8_encoder.h"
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

    // The format and the headers: RLE8, the first frame a key frame, every frame in a '00dc' chunk, sizes
    // after the largest.
    Bytes clip = ReadWholeFile(folder.Path("rle.avi"));
    std::size_t format = ChunkData(clip, "strf");
    EXPECT_EQ(U32At(clip, format + 16), 1u) << "biCompression";
    std::size_t index = ChunkData(clip, "idx1");
    DWORD largest = 0;
    for (int i = 0; i < count; ++i) {
        std::size_t entry = index + 16 * i;
        EXPECT_EQ(std::memcmp(&clip[entry], "00dc", 4), 0);
        if (i == 0) EXPECT_EQ(U32At(clip, entry + 4), 0x10u) << "the first frame is a key frame";
        else EXPECT_EQ(U32At(clip, entry + 4) & ~0x10u, 0u);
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

namespace {

// The frames of a delta clip in stored order, each row padded to its stride with bytes that change from
// frame to frame (padding is no picture).
struct DeltaClip {
    int width;
    int height;
    std::vector<Bytes> frames;
    std::size_t Stride() const { return (static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }
    std::uint8_t& At(std::size_t frame, int x, int y) { return frames[frame][y * Stride() + x]; }
};

constexpr int kDeltaFrames = 10;
constexpr int kKeyFrameEvery = 5;

// Bands and a box, and a sprite of 10 x 8 that reaches the right edge and the top row; frame 4 repeats
// frame 3 (a delta of no change) and in frame 7 every pixel changes.
DeltaClip SpriteAtTheEdges(int width, int height) {
    DeltaClip clip{width, height, {}};
    for (int t = 0; t < kDeltaFrames; ++t) {
        clip.frames.emplace_back(clip.Stride() * height, static_cast<std::uint8_t>(0xA0 + t));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool box = x >= 8 && x < 30 && y >= 10 && y < 30;
                clip.At(t, x, y) = static_cast<std::uint8_t>(box ? 40 : 10 + y / 6);
            }
        const int step = t == 4 ? 3 : t;
        const int left = std::min(step * 7, width - 10), bottom = std::min(step * 5, height - 8);
        for (int y = bottom; y < bottom + 8; ++y)
            for (int x = left; x < left + 10; ++x) {
                clip.At(t, x, y) = static_cast<std::uint8_t>(y == bottom ? 1 : 2 + x % 3);
            }
        if (t == 7) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) clip.At(t, x, y) ^= 0x80;
        }
    }
    return clip;
}

// A few pixels far apart change in every frame: moves of more than 255 columns and rows.
DeltaClip ScatteredPixels(int width, int height) {
    DeltaClip clip{width, height, {}};
    std::mt19937 random(41);
    Bytes rows(clip.Stride() * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rows[y * clip.Stride() + x] = static_cast<std::uint8_t>((x / 9 + y / 7) % 5);
    for (int t = 0; t < kDeltaFrames; ++t) {
        for (int i = 0; t > 0 && i < 6; ++i) {
            int x = static_cast<int>(random() % width), y = static_cast<int>(random() % height);
            rows[y * clip.Stride() + x] = static_cast<std::uint8_t>(random());
        }
        rows[clip.Stride() - 1] = static_cast<std::uint8_t>(t);  // the padding of the bottom row
        clip.frames.push_back(rows);
    }
    return clip;
}

// Writes the clip as the save writes RLE8 frames: a key frame every kKeyFrameEvery frames and deltas
// between them, flagged accordingly.
HRESULT WriteDeltaClip(const std::string& path, const DeltaClip& clip, std::vector<std::size_t>* frameBytes) {
    std::vector<Bytes> codes(clip.frames.size());
    std::vector<EncodedFrame> frames;
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
        const bool key = i % kKeyFrameEvery == 0;
        if (key) {
            platform::avifile::EncodeRle8Frame(clip.frames[i].data(), clip.width, clip.height, clip.Stride(), codes[i]);
        } else {
            platform::avifile::EncodeRle8DeltaFrame(clip.frames[i].data(), clip.frames[i - 1].data(), clip.width,
                                                    clip.height, clip.Stride(), codes[i]);
        }
        frameBytes->push_back(codes[i].size());
        frames.push_back({codes[i].data(), codes[i].size(), key ? AVIIF_KEYFRAME : 0});
    }
    return WriteRle8Clip(path, clip.width, clip.height, frames, 5);
}

// A frame's indices as a player shows them: top row first, without the padding.
Bytes Shown(const DeltaClip& clip, std::size_t frame) {
    Bytes indices;
    for (int y = clip.height - 1; y >= 0; --y) {
        const auto row = clip.frames[frame].begin() + static_cast<std::ptrdiff_t>(y * clip.Stride());
        indices.insert(indices.end(), row, row + clip.width);
    }
    return indices;
}

struct DeltaCase {
    const char* name;
    DeltaClip (*make)(int width, int height);
    int width;  // 64: FFmpeg's rows are exactly that long, so a move past the last pixel is refused
    int height;
};

class RleDeltaClip : public testing::TestWithParam<DeltaCase> {
protected:
    TempFolder folder;
};

}  // namespace

TEST_P(RleDeltaClip, BothDecodersShowEveryFrameAndTheIndexFlagsTheKeyFrames) {
    const DeltaCase& c = GetParam();
    const DeltaClip clip = c.make(c.width, c.height);
    const std::string path = folder.Path("delta.avi");
    std::vector<std::size_t> frameBytes;
    ASSERT_EQ(WriteDeltaClip(path, clip, &frameBytes), 0);
    if (c.make == SpriteAtTheEdges) {
        EXPECT_EQ(frameBytes[4], 2u) << "a frame that repeats the one before";
    }

    Bytes file = ReadWholeFile(path);
    std::size_t index = ChunkData(file, "idx1");
    std::string packetFlags;
    for (int i = 0; i < kDeltaFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(std::memcmp(&file[index + 16 * i], "00dc", 4), 0);
        EXPECT_EQ(U32At(file, index + 16 * i + 4), i % kKeyFrameEvery == 0 ? 0x10u : 0u);
        packetFlags += i % kKeyFrameEvery == 0 ? "K" : "_";
    }
    std::string probed = RunCommand("ffprobe -v error -show_entries packet=flags -of csv=p=0 " + Quoted(path) +
                                    " | cut -c1 | tr -d '\\n'");
    EXPECT_EQ(probed, packetFlags) << "FFmpeg's view of the key frames";

    int status = -1;
    std::string complaints = RunCommand("ffmpeg -v error -i " + Quoted(path) + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(complaints, "") << "FFmpeg's decoder refused a code";
    std::vector<IndexedFrame> decoded = DecodeToIndices(path, clip.width, clip.height);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(kDeltaFrames));
    platform::AviClip played = ReadWithTheControl(path);
    ASSERT_EQ(played.frames.size(), static_cast<std::size_t>(kDeltaFrames));
    const std::size_t pixels = static_cast<std::size_t>(clip.width) * clip.height;
    for (int i = 0; i < kDeltaFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Bytes shown = Shown(clip, static_cast<std::size_t>(i));
        EXPECT_TRUE(decoded[i].indices == shown) << "FFmpeg decodes other pixels";
        EXPECT_TRUE(Bytes(played.FramePixels(i), played.FramePixels(i) + pixels) == shown)
            << "the animation control decodes other pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, RleDeltaClip,
                         testing::Values(DeltaCase{"SpriteAtTheEdges", SpriteAtTheEdges, 64, 48},
                                         DeltaCase{"SpriteAtAnOddWidth", SpriteAtTheEdges, 37, 21},
                                         DeltaCase{"ScatteredPixels", ScatteredPixels, 600, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// A small sprite over a still background: after the first frame only what changed is stored, which
// makes the clip a fraction of its key-frame form; both players give exactly the uncompressed clip's
// frames, and --key-every puts a whole frame at the interval asked for.
TEST(RleDeltaClip, StoresWhatChangedAndPlaysExactly) {
    TempFolder folder;
    const char* script = R"(
import sys
from PIL import Image, ImageDraw
bg = Image.new('RGB', (272, 60), (192, 192, 192))
d = ImageDraw.Draw(bg)
for i in range(0, 272, 17):
    d.rectangle([i, 40, i + 8, 59], fill=(0, 128, 128))
d.rectangle([10, 20, 40, 38], fill=(255, 255, 0))
for t in range(30):
    im = bg.copy()
    x, y = 45 + t * 6, 24 + t % 5 - 2
    ImageDraw.Draw(im).polygon([(x, y), (x + 12, y - 3), (x + 14, y + 6), (x + 2, y + 9)], fill=(255, 255, 255),
                               outline=(0, 0, 0))
    im.save('%s/f%02d.bmp' % (sys.argv[1], t))
)";
    ASSERT_TRUE(RunPillowScript(script, folder.path()));
    std::string frames;
    for (int t = 0; t < 30; ++t) frames += (t < 10 ? " f0" : " f") + std::to_string(t) + ".bmp";
    ASSERT_EQ(RunMake(folder, "-o plain.avi" + frames).status, 0);
    ASSERT_EQ(RunMake(folder, "--rle --key-every 1 -o keys.avi" + frames).status, 0);
    ASSERT_EQ(RunMake(folder, "--rle -o delta.avi" + frames).status, 0);
    ASSERT_EQ(RunMake(folder, "--rle --key-every 4 -o every4.avi" + frames).status, 0);

    const Bytes plainRgb = DecodeToRgb(folder.Path("plain.avi"));
    const platform::AviClip plain = ReadWithTheControl(folder.Path("plain.avi"));
    for (const char* name : {"keys.avi", "delta.avi", "every4.avi"}) {
        SCOPED_TRACE(name);
        ExpectSameFrames(ReadWithTheControl(folder.Path(name)), plain);
        EXPECT_TRUE(DecodeToRgb(folder.Path(name)) == plainRgb) << "FFmpeg decodes other pixels";
    }
    const std::size_t keys = ReadWholeFile(folder.Path("keys.avi")).size();
    const std::size_t delta = ReadWholeFile(folder.Path("delta.avi")).size();
    EXPECT_LT(delta * 3, keys) << "the changes take less than a third of the whole frames";

    auto keyFlags = [&](const char* name) {
        Bytes clip = ReadWholeFile(folder.Path(name));
        std::size_t index = ChunkData(clip, "idx1");
        std::string flags;
        for (int i = 0; i < 30; ++i) flags += U32At(clip, index + 16 * i + 4) == 0x10 ? 'K' : '.';
        return flags;
    };
    EXPECT_EQ(keyFlags("keys.avi"), std::string(30, 'K'));
    EXPECT_EQ(keyFlags("delta.avi"), "K" + std::string(29, '.'));
    EXPECT_EQ(keyFlags("every4.avi"), "K...K...K...K...K...K...K...K.");
}
