// Reads RIFF AVI clips for the animation control: the layout of the first stream, then its frames decoded.
#include "platform/controls/avi_clip_reader.h"

#include <cstdint>
#include <cstring>

#include "platform/avifile/avi_clip_layout.h"
#include "platform/avifile/avi_format.h"
#include "platform/base/byte_cursor.h"
#include "platform/image/rle_decoder.h"

namespace platform {

namespace {

namespace avi = avifile;

// The frame time of a clip whose headers give no rate at all: 25 frames a second, as FFmpeg reads such a
// clip, so that the media window plays it at the same speed.
constexpr DWORD kDefaultMicroSecPerFrame = 40000;

// The headers the control needs whole: the first header list, its main header and the first stream's
// header and format. Later stream lists are not read.
bool HeadersPlay(const avi::ClipLayout& layout) {
    if (!layout.haveHeaderList || layout.headerListCut || layout.playedHeadersDamaged) return false;
    if (layout.mainHeaders == 0 || layout.shortMainHeader || layout.streams.empty()) return false;
    if (layout.replacedChunkCount > avi::kMaxReplacedChunks) return false;
    for (const avi::ClipReplacedChunk& chunk : layout.replacedChunks) {
        if (!ReplacedChunkPlays(chunk)) return false;
    }
    return StreamHeaderPlays(layout.streams[0]) && FormatPlays(layout.streams[0]);
}

// The stream's rate (dwRate / dwScale frames per second) wins over the main header's frame time.
DWORD FrameTime(const avi::ClipLayout& layout) {
    const avi::ClipStreamFacts& stream = layout.streams[0];
    std::uint64_t micros = 0;
    if (stream.scale != 0 && stream.rate != 0)
        micros = std::uint64_t{1000000} * stream.scale / stream.rate;
    else
        micros = layout.microSecPerFrame;
    if (micros == 0) micros = kDefaultMicroSecPerFrame;
    if (micros < kMinMicroSecPerFrame) micros = kMinMicroSecPerFrame;
    if (micros > kMaxMicroSecPerFrame) micros = kMaxMicroSecPerFrame;
    return static_cast<DWORD>(micros);
}

RGBQUAD Quad(std::uint32_t colour) {
    return RGBQUAD{static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour >> 16), 0};
}

void ApplyPaletteChange(const avi::ClipPaletteChange& change, ClipPalette& palette) {
    for (std::size_t i = 0; i < change.entries.size(); ++i) palette[change.first + i] = Quad(change.entries[i]);
}

// Rows of an uncompressed frame are padded to 4 bytes; the chunk must hold them all.
bool CopyUncompressedFrame(const BYTE* data, std::size_t size, const avi::ClipStreamFacts& format, BYTE* canvas) {
    const auto width = static_cast<std::size_t>(format.width);
    const auto stride = static_cast<std::size_t>(DibStride(width, kFrameBitsPerPixel));
    const auto height = static_cast<std::size_t>(format.height < 0 ? -format.height : format.height);
    if (size / stride < height) return false;
    const bool bottomUp = format.height > 0;
    for (std::size_t row = 0; row < height; ++row) {
        std::size_t sourceRow = bottomUp ? height - 1 - row : row;
        std::memcpy(canvas + row * width, data + sourceRow * stride, width);
    }
    return true;
}

class FrameDecoding {
public:
    FrameDecoding(const avi::ClipLayout& layout, const BYTE* file, AviClip& clip)
        : layout_(layout), format_(layout.streams[0]), file_(file), clip_(clip) {}

    bool Decode() {
        const std::size_t frameBytes = static_cast<std::size_t>(clip_.width) * static_cast<std::size_t>(clip_.height);
        std::size_t decoded = 0;
        for (const avi::ClipFrameChunk& frame : layout_.frames) decoded += frame.size > 0;
        if (decoded == 0 || layout_.frameCount > kMaxClipFrames) return false;
        if (decoded > kMaxClipPixelBytes / frameBytes) return false;
        ClipPalette table{};
        for (std::uint32_t i = 0; i < format_.tableEntries; ++i) table[i] = Quad(format_.colours[i]);
        clip_.palettes.assign(1, table);
        clip_.frames.reserve(layout_.frames.size());
        clip_.pixels.reserve(decoded * frameBytes);
        canvas_.assign(frameBytes, 0);  // RLE frames only change what differs from the frame before
        for (std::size_t i = 0; i < layout_.frames.size(); ++i) {
            if (!ApplyChangesBefore(i) || !DecodeFrame(layout_.frames[i])) return false;
        }
        return ApplyChangesBefore(SIZE_MAX) && !clip_.pixels.empty();
    }

private:
    // The palette changes that stand before the frame: those in a row share one palette.
    bool ApplyChangesBefore(std::size_t frame) {
        bool changed = false;
        while (nextChange_ < layout_.paletteChanges.size() && layout_.paletteChanges[nextChange_].slot <= frame) {
            const avi::ClipPaletteChange& change = layout_.paletteChanges[nextChange_++];
            if (!change.usable()) return false;
            if (!changed) clip_.palettes.push_back(clip_.palettes.back());
            ApplyPaletteChange(change, clip_.palettes.back());
            changed = true;
        }
        return true;
    }

    bool DecodeFrame(const avi::ClipFrameChunk& frame) {
        const BYTE* data = file_ + frame.head + avi::kChunkHeadBytes;
        const std::size_t palette = clip_.palettes.size() - 1;
        bool isPicture = false;
        if (frame.size > 0 && format_.compression == BI_RLE8) {
            ByteCursor code(data, frame.size);
            if (!DecodeRle(code, BI_RLE8, clip_.width, clip_.height, RleInput::kClipFrame, canvas_.data())) return false;
            isPicture = true;
        } else if (frame.size > 0) {
            isPicture = CopyUncompressedFrame(data, frame.size, format_, canvas_.data());
        }
        if (!isPicture) {
            // A dropped frame, or an uncompressed one cut short as the media window drops it: the picture
            // before stands for it, and before the first picture the first picture does (it goes at 0).
            clip_.frames.push_back(AviClip::Frame{clip_.frames.empty() ? 0 : clip_.frames.back().pixelOffset, palette});
            return true;
        }
        clip_.frames.push_back(AviClip::Frame{clip_.pixels.size(), palette});
        clip_.pixels.insert(clip_.pixels.end(), canvas_.begin(), canvas_.end());
        return true;
    }

    const avi::ClipLayout& layout_;
    const avi::ClipStreamFacts& format_;
    const BYTE* file_;
    AviClip& clip_;
    std::vector<BYTE> canvas_;
    std::size_t nextChange_ = 0;
};

}  // namespace

bool StreamHeaderPlays(const avifile::ClipStreamFacts& stream) {
    return stream.haveHeader && stream.headerBytes >= kClipStreamHeaderBytesRead && stream.type == streamtypeVIDEO;
}

bool FormatPlays(const avifile::ClipStreamFacts& format) {
    if (!format.haveFormat || format.bitCount != kFrameBitsPerPixel) return false;
    if (format.compression != BI_RGB && format.compression != BI_RLE8) return false;
    if (format.height < 0 && format.compression == BI_RLE8) return false;  // RLE pictures are always bottom-up
    const std::int64_t height = format.height < 0 ? -format.height : format.height;
    return format.width >= 1 && format.width <= kMaxClipDimension && height >= 1 && height <= kMaxClipDimension;
}

bool ReplacedChunkPlays(const avifile::ClipReplacedChunk& chunk) {
    return chunk.isFormat ? FormatPlays(chunk.stream) : StreamHeaderPlays(chunk.stream);
}

bool ReadAviClip(const BYTE* data, std::size_t size, AviClip& clip) {
    if (!data || size > kMaxClipFileBytes) return false;
    avi::BufferBytes bytes(data, size);
    const avi::ClipLayout layout = avi::ReadClipLayout(bytes);
    if (!layout.isAvi || !HeadersPlay(layout) || !layout.haveMovie) return false;
    if (layout.frameCount + layout.paletteChangeCount > 2 * kMaxClipFrames) return false;
    const avi::ClipStreamFacts& format = layout.streams[0];
    AviClip result;
    result.microSecPerFrame = FrameTime(layout);
    result.width = static_cast<int>(format.width);
    result.height = static_cast<int>(format.height < 0 ? -format.height : format.height);
    if (!FrameDecoding(layout, data, result).Decode()) return false;
    clip = std::move(result);
    return true;
}

}  // namespace platform
