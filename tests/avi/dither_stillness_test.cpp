// Dithering through the whole save: whatever the mode and the coding, a pixel whose source colour did
// not change from one frame to the next shows the same colour in both, as FFmpeg decodes the clip.
#include <gtest/gtest.h>

#include "avi/writing/write_avi_clip.h"
#include "tests/avi/avi_test_support.h"

using namespace avitest;

namespace {

// A still background of thousands of colours, more than a table holds, with a block that moves over it
// from frame to frame: error diffusion carries the block's errors into the still pixels beside it and
// below it.
const char* const kBlockOverStillBackground = R"(
import sys
from PIL import Image
width, height = 96, 72
background = [((x * 5 + y) % 256, (y * 7 + x * 2) % 256, (x * y) % 256) for y in range(height) for x in range(width)]
for t in range(6):
    im = Image.new('RGB', (width, height))
    im.putdata(background)
    for y in range(20, 36):
        for x in range(10 + 12 * t, 26 + 12 * t):
            im.putpixel((x, y), (250 - 9 * t, 40 + 30 * t, 128))
    im.save('%s/f%d.bmp' % (sys.argv[1], t))
)";
constexpr int kFrames = 6;
constexpr std::size_t kPixels = 96 * 72;

struct StillnessCase {
    const char* name;
    platform::DitherMode dither;
    AviFrameCoding coding;
};

class StillPixels : public testing::TestWithParam<StillnessCase> {};

// The pixels that are the same in frames t - 1 and t of the source but differ in the decoded clip.
std::size_t ChangedButStill(const Bytes& source, const Bytes& decoded) {
    auto pixelOf = [](const Bytes& rgb, std::size_t at) { return rgb[3 * at] | rgb[3 * at + 1] << 8 | rgb[3 * at + 2] << 16; };
    std::size_t changed = 0;
    for (std::size_t t = 1; t < kFrames; ++t)
        for (std::size_t p = 0; p < kPixels; ++p) {
            const std::size_t now = t * kPixels + p, before = now - kPixels;
            changed += pixelOf(source, now) == pixelOf(source, before) && pixelOf(decoded, now) != pixelOf(decoded, before);
        }
    return changed;
}

}  // namespace

TEST_P(StillPixels, KeepTheirColourWhileABlockMovesBesideThem) {
    TempFolder folder;
    ASSERT_TRUE(RunPillowScript(kBlockOverStillBackground, folder.path()));
    std::vector<std::string> frames;
    Bytes source;
    for (int t = 0; t < kFrames; ++t) {
        frames.push_back(folder.Path("f" + std::to_string(t) + ".bmp"));
        Bytes rgb = DecodeToRgb(frames.back());
        source.insert(source.end(), rgb.begin(), rgb.end());
    }
    AviSaveOptions options;
    options.dither = GetParam().dither;
    options.coding = GetParam().coding;
    const std::string out = folder.Path("out.avi");
    AviClipFailure failure;
    ASSERT_TRUE(WriteAviClip(frames, options, out, nullptr, &failure)) << failure.reason;
    Bytes decoded = DecodeToRgb(out);
    ASSERT_EQ(decoded.size(), source.size());
    EXPECT_EQ(ChangedButStill(source, decoded), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, StillPixels,
    testing::Values(StillnessCase{"None", platform::DitherMode::kNone, AviFrameCoding::kUncompressed},
                    StillnessCase{"Ordered", platform::DitherMode::kOrdered, AviFrameCoding::kUncompressed},
                    StillnessCase{"Diffused", platform::DitherMode::kDiffuse, AviFrameCoding::kUncompressed},
                    StillnessCase{"DiffusedRle8", platform::DitherMode::kDiffuse, AviFrameCoding::kRle8},
                    StillnessCase{"OrderedRle8", platform::DitherMode::kOrdered, AviFrameCoding::kRle8}),
    [](const auto& info) { return std::string(info.param.name); });
