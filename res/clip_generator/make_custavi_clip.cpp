// Build-time tool: writes the clip "CUSTAVI" (five frames of square rings flowing outward) as a C++ source.
//
// The clip is an uncompressed 8-bit RIFF AVI of 9,344 bytes, followed by 384 zero bytes up to 9,728,
// the size of the resource. It is written as a file through the AVI library's own RIFF writer, so that
// its chunks have back-patched sizes and its layout follows from the contents, and read back into the
// source; main() checks the offsets that the animation control and other readers depend on.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/avifile/avi_format.h"
#include "platform/avifile/avifile.h"
#include "platform/avifile/replacing_file.h"
#include "platform/avifile/riff_writer.h"
#include "platform/graphics/gdi.h"
#include "platform/graphics/static_colours.h"

namespace {

using namespace platform::avifile;

constexpr int kSide = 32;  // frames are kSide × kSide pixels
constexpr int kFrames = 5;
constexpr int kFramesPerSecond = 6;
constexpr std::uint32_t kFrameBytes = kSide * kSide;  // rows of 32 one-byte indices need no padding
constexpr std::size_t kClipBytes = 9344;
constexpr std::size_t kResourceBytes = 9728;

// Palette indices of the default palette's static colours used by the picture.
constexpr BYTE kBlack = 0;
constexpr BYTE kWhite = 255;
constexpr BYTE kRingColours[kFrames] = {249 /* red */, 251 /* yellow */, 252 /* blue */, 250 /* green */,
                                        253 /* magenta */};

// The ring rule: d is the distance from the nearest edge; border white, gaps black, rings coloured.
BYTE RingPixel(int x, int y, int frame) {
    int d = std::min(std::min(x, y), std::min(kSide - 1 - x, kSide - 1 - y));
    if (d == 0) return kWhite;
    if (d % 3 == 1) return kBlack;  // d = 1, 4, 7, 10, 13
    int ring = (d - 1) / 3;
    return kRingColours[(ring + frame) % kFrames];
}

void WriteMainHeader(RiffWriter& out) {
    std::uint64_t avih = out.StartChunk(kMainHeaderId);
    out.PutU32((1000000 + kFramesPerSecond - 1) / kFramesPerSecond);  // dwMicroSecPerFrame, rounded up: 166667
    out.PutU32(kFrameBytes * 4);                   // dwMaxBytesPerSec: 4096
    out.PutU32(0);                                 // dwPaddingGranularity
    out.PutU32(AVIF_HASINDEX | AVIF_TRUSTCKTYPE);  // dwFlags
    out.PutU32(kFrames);                           // dwTotalFrames
    out.PutU32(0);                                 // dwInitialFrames
    out.PutU32(1);                                 // dwStreams
    out.PutU32(kFrameBytes);                       // dwSuggestedBufferSize
    out.PutU32(kSide);                             // dwWidth
    out.PutU32(kSide);                             // dwHeight
    out.PutZeros(16);                              // dwReserved[4]
    out.EndChunk(avih);
}

void WriteStreamHeader(RiffWriter& out) {
    std::uint64_t strh = out.StartChunk(kStreamHeaderId);
    out.PutU32(streamtypeVIDEO);   // fccType
    out.PutU32(0);                 // fccHandler
    out.PutU32(0);                 // dwFlags
    out.PutU16(0);                 // wPriority
    out.PutU16(0);                 // wLanguage
    out.PutU32(0);                 // dwInitialFrames
    out.PutU32(1);                 // dwScale
    out.PutU32(kFramesPerSecond);  // dwRate
    out.PutU32(0);                 // dwStart
    out.PutU32(kFrames);           // dwLength
    out.PutU32(kFrameBytes);       // dwSuggestedBufferSize
    out.PutU32(0);                 // dwQuality
    out.PutU32(0);                 // dwSampleSize
    out.PutU16(0);                 // rcFrame.left
    out.PutU16(0);                 // rcFrame.top
    out.PutU16(kSide);             // rcFrame.right
    out.PutU16(kSide);             // rcFrame.bottom
    out.EndChunk(strh);
}

void WriteStreamFormat(RiffWriter& out) {
    std::uint64_t strf = out.StartChunk(kStreamFormatId);
    out.PutU32(kBitmapHeaderBytes);  // biSize
    out.PutU32(kSide);               // biWidth
    out.PutU32(kSide);               // biHeight: positive, rows bottom-up
    out.PutU16(1);                   // biPlanes
    out.PutU16(8);                   // biBitCount
    out.PutU32(BI_RGB);              // biCompression
    out.PutU32(kFrameBytes);         // biSizeImage
    out.PutU32(0);                   // biXPelsPerMeter
    out.PutU32(0);                   // biYPelsPerMeter
    out.PutU32(256);                 // biClrUsed
    out.PutU32(0);                   // biClrImportant
    RGBQUAD palette[256] = {};
    // The twenty static colours at both ends; everything between is black.
    std::copy(std::begin(platform::kLowStaticColours), std::end(platform::kLowStaticColours), palette);
    std::copy(std::begin(platform::kHighStaticColours), std::end(platform::kHighStaticColours),
              palette + platform::kFirstHighStaticEntry);
    out.PutBytes(palette, sizeof palette);
    out.EndChunk(strf);
}

// Returns where each frame's chunk starts, for the index.
std::vector<std::uint64_t> WriteFrames(RiffWriter& out) {
    std::vector<std::uint64_t> starts;
    BYTE pixels[kFrameBytes];
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int row = 0; row < kSide; ++row) {
            int y = kSide - 1 - row;  // bottom row first
            for (int x = 0; x < kSide; ++x) pixels[row * kSide + x] = RingPixel(x, y, frame);
        }
        std::uint64_t chunk = out.StartChunk(kUncompressedFrameId);
        out.PutBytes(pixels, sizeof pixels);
        out.EndChunk(chunk);
        starts.push_back(chunk);
    }
    return starts;
}

// Chunk offsets count from the "movi" form type, four bytes before the list's first chunk.
void WriteIndex(RiffWriter& out, std::uint64_t movi, const std::vector<std::uint64_t>& frameStarts) {
    std::uint64_t movieForm = movi + kChunkHeadBytes;
    std::uint64_t idx1 = out.StartChunk(kIndexId);
    for (std::uint64_t start : frameStarts) {
        out.PutU32(kUncompressedFrameId);                   // ckid
        out.PutU32(AVIIF_KEYFRAME);                         // dwFlags
        out.PutU32(static_cast<DWORD>(start - movieForm));  // dwChunkOffset
        out.PutU32(kFrameBytes);                            // dwChunkLength
    }
    out.EndChunk(idx1);
}

void WriteClip(RiffWriter& out) {
    std::uint64_t riff = out.StartList(kRiffId, kAviForm);
    std::uint64_t hdrl = out.StartList(kListId, kHeaderList);
    WriteMainHeader(out);
    std::uint64_t strl = out.StartList(kListId, kStreamList);
    WriteStreamHeader(out);
    WriteStreamFormat(out);
    out.EndChunk(strl);
    out.EndChunk(hdrl);

    // "LIST", its size and "movi" come before the first frame, which starts on the alignment.
    std::uint64_t junk = out.StartChunk(kJunkId);
    out.PutZeros(kFirstFrameAlignment - kListHeadBytes - out.Position());
    out.EndChunk(junk);

    std::uint64_t movi = out.StartList(kListId, kMovieList);
    std::vector<std::uint64_t> frameStarts = WriteFrames(out);
    out.EndChunk(movi);
    WriteIndex(out, movi, frameStarts);
    out.EndChunk(riff);

    out.PutZeros(kResourceBytes - out.Position());
}

// The clip as a file of its own, replaced only when complete; false with the reason in failure.
bool WriteClipFile(const char* path, std::string& failure) {
    ReplacingFile file;
    if (file.Open(path)) {
        RiffWriter out(file);
        WriteClip(out);
        if (out.Ok() && file.Commit()) return true;
    }
    failure = file.Failed() ? file.FailureText() : "cannot write";
    return false;
}

std::vector<BYTE> ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

std::string SourceText(const std::vector<BYTE>& clip) {
    std::string text = "// Generated by the clip generator from the ring rule; do not edit.\n"
                       "#include \"res/program_resources.h\"\n\n"
                       "extern const BYTE kCustaviClip[" + std::to_string(clip.size()) + "] = {";
    for (std::size_t i = 0; i < clip.size(); ++i) {
        if (i % 24 == 0) text += "\n    ";
        text += std::to_string(clip[i]) + ",";
    }
    text += "\n};\nextern const std::size_t kCustaviClipSize = sizeof kCustaviClip;\n";
    return text;
}

// Replaced only when complete, so a failed run never leaves half a source behind.
bool WriteSource(const char* path, const std::vector<BYTE>& clip, std::string& failure) {
    std::string text = SourceText(clip);
    ReplacingFile file;
    if (file.Open(path) && file.Append(text.data(), text.size()) && file.Commit()) return true;
    failure = file.FailureText();
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CLIP.avi OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::string failure;
    if (!WriteClipFile(argv[1], failure)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], failure.c_str());
        return 1;
    }
    std::vector<BYTE> clip = ReadWholeFile(argv[1]);
    DWORD riffSize = 0;
    if (clip.size() >= kChunkHeadBytes)
        riffSize = clip[4] | clip[5] << 8 | clip[6] << 16 | static_cast<DWORD>(clip[7]) << 24;
    if (clip.size() != kResourceBytes || riffSize + kChunkHeadBytes != kClipBytes) {
        std::fprintf(stderr, "clip layout is off: %zu bytes, RIFF size %u\n", clip.size(), riffSize);
        return 1;
    }
    if (!WriteSource(argv[2], clip, failure)) {
        std::fprintf(stderr, "%s: %s\n", argv[2], failure.c_str());
        return 1;
    }
    return 0;
}
