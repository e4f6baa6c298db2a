// Identifiers, flags and sizes of the RIFF "AVI " form, shared by the library's writer and by readers.
#pragma once

#include <cstdint>

#include "platform/avifile/avifile.h"

namespace platform::avifile {

// Chunk and list identifiers
constexpr FOURCC kRiffId = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC kListId = MakeFourCC('L', 'I', 'S', 'T');
constexpr FOURCC kAviForm = MakeFourCC('A', 'V', 'I', ' ');
constexpr FOURCC kHeaderList = MakeFourCC('h', 'd', 'r', 'l');  // the main header and one strl per stream
constexpr FOURCC kStreamList = MakeFourCC('s', 't', 'r', 'l');  // strh and strf of one stream
constexpr FOURCC kMovieList = MakeFourCC('m', 'o', 'v', 'i');   // the data chunks
constexpr FOURCC kRecordList = MakeFourCC('r', 'e', 'c', ' ');  // a group of data chunks inside movi
constexpr FOURCC kMainHeaderId = MakeFourCC('a', 'v', 'i', 'h');
constexpr FOURCC kStreamHeaderId = MakeFourCC('s', 't', 'r', 'h');
constexpr FOURCC kStreamFormatId = MakeFourCC('s', 't', 'r', 'f');
constexpr FOURCC kJunkId = MakeFourCC('J', 'U', 'N', 'K');
constexpr FOURCC kIndexId = MakeFourCC('i', 'd', 'x', '1');

// A data chunk's id: two digits for its stream's number, then two characters for what it holds.
constexpr DWORD kUncompressedFrameKind = 'd' | 'b' << 8;  // device-independent rows
constexpr DWORD kCompressedFrameKind = 'd' | 'c' << 8;    // a compressed frame
constexpr DWORD kPaletteChangeKind = 'p' | 'c' << 8;      // new palette entries

constexpr FOURCC StreamChunkId(int stream, DWORD kind) {
    return MakeFourCC(static_cast<char>('0' + stream / 10 % 10), static_cast<char>('0' + stream % 10), 0, 0) |
           kind << 16;
}
constexpr DWORD ChunkKind(FOURCC id) { return id >> 16; }
// The number of the stream that a data chunk's id names ("01wb": 1), or -1 for other chunks.
constexpr int StreamOfChunk(FOURCC id) {
    const int tens = static_cast<int>(id & 0xFF) - '0', units = static_cast<int>((id >> 8) & 0xFF) - '0';
    if (tens < 0 || tens > 9 || units < 0 || units > 9) return -1;
    return tens * 10 + units;
}

constexpr FOURCC kUncompressedFrameId = StreamChunkId(0, kUncompressedFrameKind);
constexpr FOURCC kCompressedFrameId = StreamChunkId(0, kCompressedFrameKind);
constexpr FOURCC kPaletteChangeId = StreamChunkId(0, kPaletteChangeKind);
static_assert(kUncompressedFrameId == MakeFourCC('0', '0', 'd', 'b'));

// avih dwFlags
constexpr DWORD AVIF_HASINDEX = 0x00000010;       // an idx1 chunk follows the movi list
constexpr DWORD AVIF_ISINTERLEAVED = 0x00000100;  // the streams' chunks are interleaved
constexpr DWORD AVIF_TRUSTCKTYPE = 0x00000800;    // the index's key-frame flags can be trusted

// Sizes of chunk data, in bytes
constexpr std::uint32_t kChunkHeadBytes = 8;      // identifier and size
constexpr std::uint32_t kListHeadBytes = 12;      // "LIST" or "RIFF", size and list type
constexpr std::uint32_t kMainHeaderBytes = 56;    // avih
constexpr std::uint32_t kStreamHeaderBytes = 56;  // strh, with rcFrame as four 16-bit numbers
constexpr std::uint32_t kIndexEntryBytes = 16;    // ckid, dwFlags, dwChunkOffset, dwChunkLength
constexpr std::uint32_t kBitmapHeaderBytes = 40;  // the BITMAPINFOHEADER that opens a video format
constexpr std::uint32_t kBitmapImageSizeOffset = 20;  // biSizeImage, in that header
constexpr std::uint32_t kBitmapColourCountOffset = 32;  // biClrUsed, in that header
constexpr std::uint32_t kColourEntryBytes = 4;        // blue, green, red and a reserved byte
constexpr std::uint32_t kMaxColourEntries = 256;
constexpr std::uint32_t kPaletteChangeHeadBytes = 4;  // '##pc': bFirstEntry, bNumEntries (0: 256), wFlags

// The colour table of a video format stands after the header, at biSize, and has biClrUsed entries, or
// 256 when that is 0 or more than 256; entries that the format chunk does not hold are not read. Bytes
// after the table belong to no entry: some readers take the table from the chunk's end instead.
constexpr std::uint32_t FormatColourEntries(std::uint64_t formatBytes, std::uint32_t headerBytes,
                                            std::uint32_t colourCount) {
    const std::uint64_t asked = colourCount == 0 || colourCount > kMaxColourEntries ? kMaxColourEntries : colourCount;
    const std::uint64_t held = formatBytes > headerBytes ? (formatBytes - headerBytes) / kColourEntryBytes : 0;
    return static_cast<std::uint32_t>(asked < held ? asked : held);
}

// The first frame's chunk starts on a boundary of this many bytes; a JUNK chunk fills up to it.
constexpr std::uint32_t kFirstFrameAlignment = 4096;

// Hard caps. Many readers take RIFF sizes as signed 32-bit numbers, so a file stays below 2 GiB.
constexpr std::uint64_t kMaxFileBytes = 0x7FFFFFFF;
constexpr std::uint32_t kMaxFrames = 1u << 20;
constexpr std::uint32_t kMaxFormatBytes = 64 * 1024;
// The stream header keeps the frame rectangle in signed 16-bit numbers.
constexpr long kMaxFrameSide = 32767;

// The most frames of frameBytes each that a clip of one stream holds below kMaxFileBytes: its headers
// fill up to the first frame's boundary, then every frame takes its chunk and its index entry, and
// the index its chunk head.
constexpr std::uint64_t MaxFramesOfSize(std::uint64_t frameBytes) {
    const std::uint64_t room = kMaxFileBytes - kFirstFrameAlignment - kChunkHeadBytes;
    const std::uint64_t perFrame = kChunkHeadBytes + (frameBytes + (frameBytes & 1)) + kIndexEntryBytes;
    const std::uint64_t frames = room / perFrame;
    return frames < kMaxFrames ? frames : kMaxFrames;
}

// The size of a clip of one stream of frames of frameBytes each, as the writer lays it out: headers up
// to the first frame's boundary, a chunk per frame, then the index.
constexpr std::uint64_t ClipFileBytes(std::uint64_t frames, std::uint64_t frameBytes) {
    return kFirstFrameAlignment + frames * (kChunkHeadBytes + frameBytes + (frameBytes & 1)) + kChunkHeadBytes +
           frames * kIndexEntryBytes;
}

}  // namespace platform::avifile
