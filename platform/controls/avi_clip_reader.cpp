// Reads RIFF AVI clips for the animation control: the headers of the first stream and the frames of "movi".
#include "platform/controls/avi_clip_reader.h"

#include <cstdint>
#include <cstring>

#include "platform/avifile/avi_format.h"
#include "platform/base/byte_cursor.h"
#include "platform/image/rle_decoder.h"

namespace platform {

namespace {

// The RIFF identifiers and sizes, as the library's writer uses them.
using avifile::kAviForm;
using avifile::kBitmapHeaderBytes;
using avifile::kChunkHeadBytes;
using avifile::kCompressedFrameId;
using avifile::kHeaderList;
using avifile::kListId;
using avifile::kMainHeaderId;
using avifile::kMovieList;
using avifile::kPaletteChangeId;
using avifile::kRecordList;
using avifile::kRiffId;
using avifile::kStreamFormatId;
using avifile::kStreamHeaderId;
using avifile::kStreamList;
using avifile::kUncompressedFrameId;

// The frame time of a clip whose headers give no rate at all: 25 frames a second, as FFmpeg reads such a
// clip, so that the media window plays it at the same speed.
constexpr DWORD kDefaultMicroSecPerFrame = 40000;

struct Chunk {
    FOURCC id = 0;
    ByteCursor body{nullptr, 0};
};

// The next chunk of a list; its body is bounded by its size field, which must fit in the list.
bool NextChunk(ByteCursor& list, Chunk& chunk) {
    chunk.id = list.u32();
    DWORD size = list.u32();
    chunk.body = list.sub(size);
    if (!list.ok()) return false;
    if ((size & 1) && list.has(1)) list.skip(1);  // chunks are padded to even length; the last pad may be cut
    return true;
}

// Where a file may be damaged at its tail (cut, or with sizes that run past its end), a chunk is read
// as far as it goes.
enum class ChunkRead {
    Whole,
    Cut,   // its size runs past the list's end: its body is what the list still holds
    None,  // not even a chunk header is left
};

ChunkRead NextChunkOrCut(ByteCursor& list, Chunk& chunk) {
    if (!list.has(kChunkHeadBytes)) return ChunkRead::None;
    chunk.id = list.u32();
    DWORD size = list.u32();
    if (size > list.remaining()) {
        chunk.body = list.sub(list.remaining());
        return ChunkRead::Cut;
    }
    chunk.body = list.sub(size);
    if ((size & 1) && list.has(1)) list.skip(1);
    return ChunkRead::Whole;
}

// What the headers say about the first stream.
struct ClipFormat {
    DWORD mainMicroSecPerFrame = 0;
    DWORD scale = 0;
    DWORD rate = 0;
    bool haveStreamHeader = false;
    bool haveFormat = false;
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    DWORD compression = BI_RGB;
    ClipPalette palette{};
};

// avih: dwMicroSecPerFrame at 0; the rest is not needed, the stream format has the frame size.
bool ReadMainHeader(ByteCursor body, ClipFormat& format) {
    format.mainMicroSecPerFrame = body.u32();
    return body.ok();
}

// strh: fccType 0, fccHandler 4, dwFlags 8, wPriority 12, wLanguage 14, dwInitialFrames 16,
// dwScale 20, dwRate 24.
bool ReadStreamHeader(ByteCursor body, ClipFormat& format) {
    FOURCC type = body.u32();
    body.skip(16);
    format.scale = body.u32();
    format.rate = body.u32();
    format.haveStreamHeader = body.ok();
    return body.ok() && type == streamtypeVIDEO;
}

// The colour table after the header, as many entries as the format's rule gives.
void ReadPalette(ByteCursor& body, DWORD colourCount, ClipPalette& palette) {
    std::size_t count = avifile::FormatColourEntries(body.remaining(), 0, colourCount);
    for (std::size_t i = 0; i < count; ++i) {
        palette[i].rgbBlue = body.u8();
        palette[i].rgbGreen = body.u8();
        palette[i].rgbRed = body.u8();
        palette[i].rgbReserved = 0;
        body.u8();
    }
}

// strf, a BITMAPINFOHEADER: biSize 0, biWidth 4, biHeight 8, biPlanes 12, biBitCount 14,
// biCompression 16, biSizeImage 20, biXPelsPerMeter 24, biYPelsPerMeter 28, biClrUsed 32,
// biClrImportant 36; then the colour table at biSize.
bool ReadStreamFormat(ByteCursor body, ClipFormat& format) {
    DWORD headerSize = body.u32();
    std::int64_t width = body.s32();
    std::int64_t height = body.s32();
    body.u16();  // biPlanes: written as 1, not needed
    WORD bitCount = body.u16();
    format.compression = body.u32();
    body.skip(12);
    DWORD colourCount = body.u32();
    body.u32();
    if (!body.ok() || headerSize < kBitmapHeaderBytes) return false;
    body.skip(headerSize - kBitmapHeaderBytes);
    if (!body.ok() || bitCount != kFrameBitsPerPixel) return false;
    if (format.compression != BI_RGB && format.compression != BI_RLE8) return false;
    format.bottomUp = height > 0;
    if (height < 0) height = -height;
    if (!format.bottomUp && format.compression == BI_RLE8) return false;  // RLE pictures are always bottom-up
    if (width < 1 || width > kMaxClipDimension || height < 1 || height > kMaxClipDimension) return false;
    format.width = static_cast<int>(width);
    format.height = static_cast<int>(height);
    ReadPalette(body, colourCount, format.palette);
    format.haveFormat = true;
    return true;
}

// The first "strl" describes stream 0, the one that is played; later streams are left alone.
bool ReadStreamList(ByteCursor list, ClipFormat& format) {
    Chunk chunk;
    while (list.remaining() > 0) {
        if (!NextChunk(list, chunk)) return false;
        if (chunk.id == kStreamHeaderId && !ReadStreamHeader(chunk.body, format)) return false;
        if (chunk.id == kStreamFormatId && !ReadStreamFormat(chunk.body, format)) return false;
    }
    return format.haveStreamHeader && format.haveFormat;
}

bool ReadHeaderList(ByteCursor list, ClipFormat& format) {
    bool haveMainHeader = false;
    bool haveStream = false;
    Chunk chunk;
    while (list.remaining() > 0) {
        if (!NextChunk(list, chunk)) return false;
        if (chunk.id == kMainHeaderId) {
            if (!ReadMainHeader(chunk.body, format)) return false;
            haveMainHeader = true;
        } else if (chunk.id == kListId && !haveStream && chunk.body.u32() == kStreamList) {
            if (!ReadStreamList(chunk.body, format)) return false;
            haveStream = true;
        }
    }
    return haveMainHeader && haveStream;
}

// The stream's rate (dwRate / dwScale frames per second) wins over the main header's frame time.
void FrameTime(const ClipFormat& format, DWORD& microSecPerFrame) {
    std::uint64_t micros = 0;
    if (format.scale != 0 && format.rate != 0)
        micros = std::uint64_t{1000000} * format.scale / format.rate;
    else
        micros = format.mainMicroSecPerFrame;
    if (micros == 0) micros = kDefaultMicroSecPerFrame;
    if (micros < kMinMicroSecPerFrame) micros = kMinMicroSecPerFrame;
    if (micros > kMaxMicroSecPerFrame) micros = kMaxMicroSecPerFrame;
    microSecPerFrame = static_cast<DWORD>(micros);
}

// One frame or palette change of stream 0, in the order "movi" holds them.
struct MovieItem {
    bool isPalette;
    const BYTE* data;
    std::size_t size;
};

bool CollectMovieItem(const Chunk& chunk, std::vector<MovieItem>& items) {
    bool isFrame = chunk.id == kUncompressedFrameId || chunk.id == kCompressedFrameId;
    if (!isFrame && chunk.id != kPaletteChangeId) return true;  // other streams, JUNK, indexes
    if (items.size() >= 2 * kMaxClipFrames) return false;
    items.push_back(MovieItem{!isFrame, chunk.body.here(), chunk.body.remaining()});
    return true;
}

// "movi" holds the chunks, directly or grouped in "rec " lists of one level. A chunk that runs past the
// end of its list is a damaged tail: the whole frames before it are kept, the rest is not read.
bool CollectMovieItems(ByteCursor list, std::vector<MovieItem>& items) {
    Chunk chunk;
    while (NextChunkOrCut(list, chunk) == ChunkRead::Whole) {
        if (chunk.id != kListId) {
            if (!CollectMovieItem(chunk, items)) return false;
            continue;
        }
        ByteCursor record = chunk.body;
        if (record.u32() != kRecordList) continue;
        Chunk inner;
        while (NextChunkOrCut(record, inner) == ChunkRead::Whole) {
            if (!CollectMovieItem(inner, items)) return false;
        }
    }
    return true;
}

// AVIPALCHANGE: bFirstEntry, bNumEntries (0: 256), wFlags, then red, green, blue, flags per entry.
bool ApplyPaletteChange(const MovieItem& item, ClipPalette& palette) {
    ByteCursor in(item.data, item.size);
    int first = in.u8();
    int count = in.u8();
    in.u16();
    if (count == 0) count = 256;
    if (!in.ok() || first + count > 256 || !in.has(std::size_t{4} * count)) return false;
    for (int i = first; i < first + count; ++i) {
        palette[i].rgbRed = in.u8();
        palette[i].rgbGreen = in.u8();
        palette[i].rgbBlue = in.u8();
        palette[i].rgbReserved = 0;
        in.u8();
    }
    return true;
}

// Rows of an uncompressed frame are padded to 4 bytes; the chunk must hold them all.
bool CopyUncompressedFrame(const MovieItem& item, const ClipFormat& format, BYTE* canvas) {
    std::size_t width = static_cast<std::size_t>(format.width);
    std::size_t stride = static_cast<std::size_t>(DibStride(width, kFrameBitsPerPixel));
    std::size_t height = static_cast<std::size_t>(format.height);
    if (item.size / stride < height) return false;
    for (std::size_t row = 0; row < height; ++row) {
        std::size_t sourceRow = format.bottomUp ? height - 1 - row : row;
        std::memcpy(canvas + row * width, item.data + sourceRow * stride, width);
    }
    return true;
}

bool DecodeFrames(const std::vector<MovieItem>& items, const ClipFormat& format, AviClip& clip) {
    std::size_t frameBytes = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height);
    std::size_t decoded = 0;
    std::size_t frameCount = 0;
    for (const MovieItem& item : items) {
        if (item.isPalette) continue;
        ++frameCount;
        if (item.size > 0) ++decoded;
    }
    if (decoded == 0 || frameCount > kMaxClipFrames) return false;
    if (decoded > kMaxClipPixelBytes / frameBytes) return false;

    clip.palettes.assign(1, format.palette);
    clip.frames.reserve(frameCount);
    clip.pixels.reserve(decoded * frameBytes);
    std::vector<BYTE> canvas(frameBytes, 0);  // RLE frames only change what differs from the frame before
    bool paletteChanged = false;
    for (const MovieItem& item : items) {
        if (item.isPalette) {
            if (!paletteChanged) clip.palettes.push_back(clip.palettes.back());
            if (!ApplyPaletteChange(item, clip.palettes.back())) return false;
            paletteChanged = true;
            continue;
        }
        paletteChanged = false;
        std::size_t palette = clip.palettes.size() - 1;
        bool isPicture = false;
        if (item.size > 0 && format.compression == BI_RLE8) {
            ByteCursor code(item.data, item.size);
            if (!DecodeRle(code, BI_RLE8, format.width, format.height, RleInput::kClipFrame, canvas.data())) return false;
            isPicture = true;
        } else if (item.size > 0) {
            isPicture = CopyUncompressedFrame(item, format, canvas.data());
        }
        if (!isPicture) {
            // A dropped frame, or an uncompressed one cut short as the media window drops it: the picture
            // before stands for it, and before the first picture the first picture does (it goes at 0).
            clip.frames.push_back(AviClip::Frame{clip.frames.empty() ? 0 : clip.frames.back().pixelOffset, palette});
            continue;
        }
        clip.frames.push_back(AviClip::Frame{clip.pixels.size(), palette});
        clip.pixels.insert(clip.pixels.end(), canvas.begin(), canvas.end());
    }
    return !clip.pixels.empty();
}

// The RIFF form's body. Data after the form (a resource's padding) is not read; a size of 0, below the
// form's own four bytes or beyond the data (a file cut short) says nothing, and the form runs to the end.
ByteCursor RiffForm(ByteCursor& file, DWORD riffSize) {
    if (riffSize < 4 || riffSize - 4 > file.remaining()) return file.sub(file.remaining());
    return file.sub(riffSize - 4);
}

// A "movi" list of size 0 (a writer that never came back to patch it) runs to the end of the form.
bool TakeUnsizedMovie(ByteCursor riff, ByteCursor& movie) {
    if (riff.u32() != kMovieList) return false;
    movie = riff.sub(riff.remaining());
    return true;
}

// Finds the header list and the "movi" list. Anything damaged from "movi" on (a cut, a size too big,
// a broken index) is the tail: the frames that are whole are read, the rest is ignored.
bool FindClipLists(ByteCursor riff, ClipFormat& format, ByteCursor& movie) {
    bool haveHeaders = false;
    bool haveMovie = false;
    Chunk chunk;
    ChunkRead read = ChunkRead::Whole;
    while (read == ChunkRead::Whole && (read = NextChunkOrCut(riff, chunk)) != ChunkRead::None) {
        if (chunk.id != kListId) continue;
        if (read == ChunkRead::Whole && chunk.body.remaining() < 4) {
            if (!haveMovie && TakeUnsizedMovie(riff, movie)) return haveHeaders;
            continue;
        }
        FOURCC form = chunk.body.u32();
        if (form == kHeaderList && !haveHeaders) {
            if (read == ChunkRead::Cut || !ReadHeaderList(chunk.body, format)) return false;
            haveHeaders = true;
        } else if (form == kMovieList && !haveMovie) {
            movie = chunk.body;
            haveMovie = true;
        }
    }
    return haveHeaders && haveMovie;
}

}  // namespace

bool ReadAviClip(const BYTE* data, std::size_t size, AviClip& clip) {
    if (!data || size > kMaxClipFileBytes) return false;
    ByteCursor file(data, size);
    if (file.u32() != kRiffId) return false;
    DWORD riffSize = file.u32();
    if (file.u32() != kAviForm || !file.ok()) return false;
    ByteCursor riff = RiffForm(file, riffSize);

    ClipFormat format;
    ByteCursor movie(data, 0);
    if (!FindClipLists(riff, format, movie)) return false;
    AviClip result;
    FrameTime(format, result.microSecPerFrame);

    std::vector<MovieItem> items;
    if (!CollectMovieItems(movie, items)) return false;
    result.width = format.width;
    result.height = format.height;
    if (!DecodeFrames(items, format, result)) return false;
    clip = std::move(result);
    return true;
}

}  // namespace platform
