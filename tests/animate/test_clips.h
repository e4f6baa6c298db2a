// Small AVI clips written by the tests, chunk by chunk, so that every field can be made to lie.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/avifile/avi_format.h"
#include "platform/graphics/gdi.h"

namespace animate_test {

using Bytes = std::vector<std::uint8_t>;

struct Colour {
    std::uint8_t red, green, blue;
};

// What goes into a clip; the defaults give a valid 4 x 3 uncompressed clip of two frames at 6 frames a second.
struct ClipDescription {
    std::int32_t width = 4;
    std::int32_t height = 3;  // negative: rows stored top-down
    std::uint32_t compression = BI_RGB;  // or BI_RLE8, or anything else to be refused
    std::uint16_t bitCount = 8;
    std::uint32_t colourCount = 0;  // biClrUsed as written; palette.size() entries are stored
    std::vector<Colour> palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::uint32_t microSecPerFrame = 166667;
    std::uint32_t scale = 1;
    std::uint32_t rate = 6;
    std::string streamType = "vids";
    // Chunks of "movi" in order: an id ("00db", "00dc", "00pc", anything) and its body.
    std::vector<std::pair<std::string, Bytes>> movie;
    bool index = true;
};

class ChunkWriter {
public:
    Bytes bytes;

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { u8(v & 0xFF), u8(v >> 8); }
    void u32(std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void fourcc(const std::string& code) { bytes.insert(bytes.end(), code.begin(), code.begin() + 4); }
    void raw(const Bytes& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }

    // Starts a chunk with a placeholder size; End pads it to even length and patches the size.
    std::size_t Begin(const std::string& id) {
        fourcc(id);
        u32(0);
        return bytes.size();
    }
    void End(std::size_t start) {
        std::uint32_t size = static_cast<std::uint32_t>(bytes.size() - start);
        std::memcpy(&bytes[start - 4], &size, 4);
        if (size & 1) u8(0);
    }
};

// The stored rows of one uncompressed frame: each row padded to 4 bytes, in the order the height's sign says.
inline Bytes StoredFrame(const ClipDescription& description, const std::vector<std::uint8_t>& topDownIndices) {
    std::size_t width = static_cast<std::size_t>(description.width);
    std::size_t height = static_cast<std::size_t>(description.height < 0 ? -description.height : description.height);
    std::size_t stride = (width + 3) & ~std::size_t{3};
    Bytes out(stride * height, 0);
    for (std::size_t row = 0; row < height; ++row) {
        std::size_t stored = description.height > 0 ? height - 1 - row : row;
        std::memcpy(&out[stored * stride], &topDownIndices[row * width], width);
    }
    return out;
}

// The frames of a clip: its chunks without the palette changes.
inline std::uint32_t FrameCount(const ClipDescription& description) {
    std::uint32_t frames = 0;
    for (const auto& chunk : description.movie) frames += chunk.first.compare(2, 2, "pc") != 0;
    return frames;
}

inline Bytes WriteClip(const ClipDescription& description) {
    ChunkWriter w;
    std::size_t riff = w.Begin("RIFF");
    w.fourcc("AVI ");
    std::size_t hdrl = w.Begin("LIST");
    w.fourcc("hdrl");
    std::size_t avih = w.Begin("avih");
    w.u32(description.microSecPerFrame);  // dwMicroSecPerFrame
    w.u32(0);                      // dwMaxBytesPerSec
    w.u32(0);                      // dwPaddingGranularity
    w.u32(description.index ? platform::avifile::AVIF_HASINDEX : 0);  // dwFlags
    w.u32(FrameCount(description));       // dwTotalFrames
    w.u32(0);                      // dwInitialFrames
    w.u32(1);                      // dwStreams
    w.u32(0);                      // dwSuggestedBufferSize
    w.u32(static_cast<std::uint32_t>(description.width));   // dwWidth
    w.u32(static_cast<std::uint32_t>(description.height));  // dwHeight
    for (int i = 0; i < 4; ++i) w.u32(0);            // dwReserved
    w.End(avih);
    std::size_t strl = w.Begin("LIST");
    w.fourcc("strl");
    std::size_t strh = w.Begin("strh");
    w.fourcc(description.streamType);  // fccType
    w.u32(0);                   // fccHandler
    w.u32(0);                   // dwFlags
    w.u16(0);                   // wPriority
    w.u16(0);                   // wLanguage
    w.u32(0);                   // dwInitialFrames
    w.u32(description.scale);          // dwScale
    w.u32(description.rate);           // dwRate
    w.u32(0);                   // dwStart
    w.u32(FrameCount(description));    // dwLength
    w.u32(0);                   // dwSuggestedBufferSize
    w.u32(0);                   // dwQuality
    w.u32(0);                   // dwSampleSize
    w.u16(0), w.u16(0), w.u16(static_cast<std::uint16_t>(description.width)), w.u16(static_cast<std::uint16_t>(description.height));
    w.End(strh);
    std::size_t strf = w.Begin("strf");
    w.u32(40);                                   // biSize
    w.u32(static_cast<std::uint32_t>(description.width));   // biWidth
    w.u32(static_cast<std::uint32_t>(description.height));  // biHeight
    w.u16(1);                                    // biPlanes
    w.u16(description.bitCount);                        // biBitCount
    w.u32(description.compression);                     // biCompression
    w.u32(0);                                    // biSizeImage
    w.u32(0);                                    // biXPelsPerMeter
    w.u32(0);                                    // biYPelsPerMeter
    w.u32(description.colourCount);                     // biClrUsed
    w.u32(0);                                    // biClrImportant
    for (const Colour& c : description.palette) w.u8(c.blue), w.u8(c.green), w.u8(c.red), w.u8(0);
    w.End(strf);
    w.End(strl);
    w.End(hdrl);

    std::size_t movi = w.Begin("LIST");
    std::size_t moviForm = w.bytes.size();
    w.fourcc("movi");
    std::vector<std::pair<std::size_t, std::size_t>> entries;  // offset from "movi", length
    for (const auto& [id, body] : description.movie) {
        entries.emplace_back(w.bytes.size() - moviForm, body.size());
        std::size_t chunk = w.Begin(id);
        w.raw(body);
        w.End(chunk);
    }
    w.End(movi);
    if (description.index) {
        std::size_t idx1 = w.Begin("idx1");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            w.fourcc(description.movie[i].first);                        // ckid
            w.u32(AVIIF_KEYFRAME);                                // dwFlags
            w.u32(static_cast<std::uint32_t>(entries[i].first));  // dwChunkOffset
            w.u32(static_cast<std::uint32_t>(entries[i].second)); // dwChunkLength
        }
        w.End(idx1);
    }
    w.End(riff);
    return w.bytes;
}

// Where a chunk's header starts (its fourcc), searching from the start; npos when absent.
inline std::size_t FindChunk(const Bytes& clip, const std::string& id, std::size_t from = 0) {
    for (std::size_t i = from; i + 4 <= clip.size(); ++i)
        if (std::memcmp(&clip[i], id.data(), 4) == 0) return i;
    return std::string::npos;
}

// Little-endian fields written over a clip's bytes.
inline void Put32(Bytes& clip, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) clip[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void Put16(Bytes& clip, std::size_t offset, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) clip[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace animate_test
