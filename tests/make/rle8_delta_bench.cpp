// Benchmark of RLE8 delta frames: for a few clips, the bytes of their frames and of the whole file when
// every frame is a key frame and when each frame after the first is a delta wherever that is smaller,
// and how fast both encode. Not a test, run by hand:
//   rle8_delta_bench [FOLDER]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/avifile/rle8_encoder.h"
#include "tests/avi/avi_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Clip {
    const char* name;
    int width;
    int height;
    std::vector<Bytes> frames;  // stored order, rows padded to the stride
    std::size_t Stride() const { return (static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }
};

void Fill(Clip& clip, Bytes& rows, int left, int top, int right, int bottom, std::uint8_t index) {
    for (int y = std::max(top, 0); y < std::min(bottom, clip.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, clip.width); ++x)
            rows[static_cast<std::size_t>(clip.height - 1 - y) * clip.Stride() + x] = index;
}

// A sheet of paper flying in an arc from one folder to another over a white window, 30 frames of
// 272 x 60: the kind of animation the animation control plays, about 180 pixels changing a frame.
Clip FlyingPaper() {
    Clip clip{"flying paper 272x60", 272, 60, {}};
    Bytes background(clip.Stride() * clip.height, 15);
    for (int left : {10, 222}) {
        Fill(clip, background, left, 20, left + 40, 50, 0);
        Fill(clip, background, left + 1, 21, left + 39, 49, 11);
    }
    for (int t = 0; t < 30; ++t) {
        Bytes rows = background;
        const int x = 40 + 6 * t, y = 10 + (t - 15) * (t - 15) / 12;
        Fill(clip, rows, x, y, x + 16, y + 12, 0);
        Fill(clip, rows, x + 1, y + 1, x + 15, y + 11, 15);
        for (int line = 0; line < 4; ++line) Fill(clip, rows, x + 3, y + 3 + 2 * line, x + 13, y + 4 + 2 * line, 8);
        clip.frames.push_back(std::move(rows));
    }
    return clip;
}

// A ball rolling over a still picture of fine detail, 60 frames of 640 x 480.
Clip RollingBall() {
    Clip clip{"ball over detail 640x480", 640, 480, {}};
    Bytes background(clip.Stride() * clip.height);
    for (int y = 0; y < clip.height; ++y)
        for (int x = 0; x < clip.width; ++x)
            background[static_cast<std::size_t>(y) * clip.Stride() + x] =
                static_cast<std::uint8_t>(16 + ((x * 7 + y * 3) ^ (x / 5 * y / 9)) % 200);
    for (int t = 0; t < 60; ++t) {
        Bytes rows = background;
        const int cx = 40 + 9 * t, cy = 240;
        for (int y = cy - 30; y < cy + 30; ++y)
            for (int x = cx - 30; x < cx + 30; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 900) Fill(clip, rows, x, y, x + 1, y + 1, 250);
        clip.frames.push_back(std::move(rows));
    }
    return clip;
}

// Noise that changes everywhere, 20 frames of 320 x 240: no delta pays.
Clip Noise() {
    Clip clip{"noise 320x240", 320, 240, {}};
    std::uint32_t state = 1;
    for (int t = 0; t < 20; ++t) {
        Bytes rows(clip.Stride() * clip.height);
        for (auto& index : rows) index = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        clip.frames.push_back(std::move(rows));
    }
    return clip;
}

// The frames' codes: all key frames, or deltas wherever they are smaller than the key frame.
std::vector<Bytes> Encode(const Clip& clip, bool deltas, std::vector<bool>* keys) {
    std::vector<Bytes> codes;
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
        Bytes key, delta;
        platform::avifile::EncodeRle8Frame(clip.frames[i].data(), clip.width, clip.height, clip.Stride(), key);
        if (deltas && i > 0) {
            platform::avifile::EncodeRle8DeltaFrame(clip.frames[i].data(), clip.frames[i - 1].data(), clip.width,
                                                    clip.height, clip.Stride(), delta);
        }
        const bool isKey = delta.empty() || delta.size() >= key.size();
        keys->push_back(isKey);
        codes.push_back(isKey ? std::move(key) : std::move(delta));
    }
    return codes;
}

std::size_t WrittenBytes(const Clip& clip, const std::vector<Bytes>& codes, const std::vector<bool>& keys,
                         const std::string& path) {
    std::vector<avitest::EncodedFrame> frames;
    for (std::size_t i = 0; i < codes.size(); ++i)
        frames.push_back({codes[i].data(), codes[i].size(), keys[i] ? AVIIF_KEYFRAME : 0u});
    HRESULT result = avitest::WriteRle8Clip(path, clip.width, clip.height, frames, 15);
    std::size_t bytes = result == 0 ? avitest::ReadWholeFile(path).size() : 0;
    std::remove(path.c_str());
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = std::string(argc > 1 ? argv[1] : ".") + "/rle8-delta-bench.avi";
    std::printf("%-26s %6s %12s %12s %11s %7s %9s\n", "clip", "frames", "frame bytes", "file bytes", "key frames",
                "MB/s", "ms/frame");
    for (const Clip& clip : {FlyingPaper(), RollingBall(), Noise()}) {
        for (bool deltas : {false, true}) {
            std::vector<bool> keys;
            auto start = std::chrono::steady_clock::now();
            std::vector<Bytes> codes = Encode(clip, deltas, &keys);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::size_t frameBytes = 0, keyFrames = 0;
            for (std::size_t i = 0; i < codes.size(); ++i) {
                frameBytes += codes[i].size();
                keyFrames += keys[i];
            }
            const double pixels = static_cast<double>(clip.width) * clip.height * static_cast<double>(codes.size());
            std::printf("%-26s %6zu %12zu %12zu %11zu %7.0f %9.3f  %s\n", clip.name, codes.size(), frameBytes,
                        WrittenBytes(clip, codes, keys, path), keyFrames, pixels / seconds / 1e6,
                        1000 * seconds / static_cast<double>(codes.size()),
                        deltas ? "deltas where smaller" : "key frames only");
        }
    }
    return 0;
}
