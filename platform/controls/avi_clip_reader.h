// The animation control's own reader of small AVI clips: uncompressed 8-bit and RLE8 video, one picture per frame.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/avifile/avi_clip_layout.h"
#include "platform/graphics/gdi.h"

namespace platform {

// Limits checked before anything is allocated: the control plays small clips, not films.
constexpr int kMaxClipDimension = 4096;
constexpr std::size_t kMaxClipFrames = 10000;
constexpr std::size_t kMaxClipPixelBytes = std::size_t{64} << 20;  // decoded indices of all frames together
constexpr std::size_t kMaxClipFileBytes = std::size_t{128} << 20;
// Frame times outside this range are clamped: faster than 100 frames per second only burns processor time.
constexpr DWORD kMinMicroSecPerFrame = 10000;
constexpr DWORD kMaxMicroSecPerFrame = 10000000;
// What the control reads of a stream header: fccType up to dwRate.
constexpr std::uint32_t kClipStreamHeaderBytesRead = 28;

using ClipPalette = std::array<RGBQUAD, 256>;  // entries beyond the file's colour count are black

struct AviClip {
    struct Frame {
        std::size_t pixelOffset;  // into pixels; a dropped frame shares the one before
        std::size_t palette;      // into palettes
    };

    int width = 0;
    int height = 0;
    DWORD microSecPerFrame = 0;
    std::vector<ClipPalette> palettes;  // the format's, then one more per palette change
    std::vector<Frame> frames;
    std::vector<BYTE> pixels;  // width x height colour indices per decoded frame, top row first

    const BYTE* FramePixels(std::size_t frame) const { return pixels.data() + frames[frame].pixelOffset; }
    const ClipPalette& FramePalette(std::size_t frame) const { return palettes[frames[frame].palette]; }
    RGBQUAD PixelColour(std::size_t frame, int x, int y) const {
        return FramePalette(frame)[FramePixels(frame)[static_cast<std::size_t>(y) * width + x]];
    }
};

// Reads a whole clip from a buffer. A damaged tail (a cut, sizes that run past the end, a broken index)
// is ignored: every whole frame before it is read. Frames without a picture (zero-length or cut short)
// keep their time slot and show the picture before them, or the first picture when none came before.
// Returns false, leaving clip untouched, for anything that is not an AVI whose first stream is 8-bit
// uncompressed or RLE8 video with at least one picture.
bool ReadAviClip(const BYTE* data, std::size_t size, AviClip& clip);

// Whether the control reads a stream header: a video stream's, of kClipStreamHeaderBytesRead at least.
bool StreamHeaderPlays(const avifile::ClipStreamFacts& stream);
// Whether the control plays frames of this format: a whole header, 8-bit, uncompressed or RLE8
// (bottom-up), 1 to kMaxClipDimension pixels a side.
bool FormatPlays(const avifile::ClipStreamFacts& format);
// Whether the control reads a header or format that a later one of the first stream list replaced.
bool ReplacedChunkPlays(const avifile::ClipReplacedChunk& chunk);

}  // namespace platform
