// Build-time tool: writes the clip "CUSTAVI" (five frames of square rings flowing outward) as a C++ source.
//
// The clip is an uncompressed 8-bit RIFF AVI of 9,344 bytes, followed by 384 zero bytes up to 9,728,
// the size of the resource. Chunks are written with back-patched sizes, so the layout follows from the
// contents; main() checks the offsets that the animation control and other readers depend on.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 32;  // frames are kSide × kSide pixels
constexpr int kFrames = 5;
constexpr int kFramesPerSecond = 6;
constexpr std::uint32_t kFrameBytes = kSide * kSide;  // rows of 32 one-byte indices need no padding
constexpr std::size_t kFirstFrameChunkOffset = 4096;  // the JUNK chunk pads the headers up to here
constexpr std::size_t kClipBytes = 9344;
constexpr std::size_t kResourceBytes = 9728;

constexpr std::uint32_t AVIF_HASINDEX = 0x10;
constexpr std::uint32_t AVIF_TRUSTCKTYPE = 0x800;
constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;

// Palette indices of the default palette's static colours used by the picture.
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kWhite = 255;
constexpr std::uint8_t kRingColours[kFrames] = {249 /* red */, 251 /* yellow */, 252 /* blue */, 250 /* green */,
                                                253 /* magenta */};

struct Rgb {
    std::uint8_t red, green, blue;
};

// The twenty static colours: entries 0..9 and 246..255; everything between is black.
constexpr Rgb kLowStatics[10] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                                 {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
constexpr Rgb kHighStatics[10] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                                  {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};

class RiffWriter {
public:
    void U8(std::uint8_t value) { bytes_.push_back(value); }
    void U16(std::uint16_t value) {
        U8(static_cast<std::uint8_t>(value));
        U8(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value) {
        U16(static_cast<std::uint16_t>(value));
        U16(static_cast<std::uint16_t>(value >> 16));
    }
    void FourCc(const char* code) {
        for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(code[i]));
    }
    void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }

    // Starts a chunk with a placeholder size; returns where the size goes.
    std::size_t BeginChunk(const char* id) {
        FourCc(id);
        std::size_t sizeAt = bytes_.size();
        U32(0);
        return sizeAt;
    }
    std::size_t BeginList(const char* listId, const char* formType) {
        std::size_t sizeAt = BeginChunk(listId);
        FourCc(formType);
        return sizeAt;
    }
    // Pads the chunk to an even length and patches its size (which excludes the padding).
    void EndChunk(std::size_t sizeAt) {
        std::uint32_t size = static_cast<std::uint32_t>(bytes_.size() - sizeAt - 4);
        if (bytes_.size() % 2 != 0) U8(0);
        PatchU32(sizeAt, size);
    }
    void PatchU32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::size_t Offset() const { return bytes_.size(); }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The ring rule: d is the distance from the nearest edge; border white, gaps black, rings coloured.
std::uint8_t RingPixel(int x, int y, int frame) {
    int d = std::min(std::min(x, y), std::min(kSide - 1 - x, kSide - 1 - y));
    if (d == 0) return kWhite;
    if (d % 3 == 1) return kBlack;  // d = 1, 4, 7, 10, 13
    int ring = (d - 1) / 3;
    return kRingColours[(ring + frame) % kFrames];
}

void WriteMainHeader(RiffWriter& out) {
    std::size_t avih = out.BeginChunk("avih");
    out.U32((1000000 + kFramesPerSecond - 1) / kFramesPerSecond);  // dwMicroSecPerFrame, rounded up: 166667
    out.U32(kFrameBytes * 4);                // dwMaxBytesPerSec: 4096
    out.U32(0);                              // dwPaddingGranularity
    out.U32(AVIF_HASINDEX | AVIF_TRUSTCKTYPE);  // dwFlags
    out.U32(kFrames);                        // dwTotalFrames
    out.U32(0);                              // dwInitialFrames
    out.U32(1);                              // dwStreams
    out.U32(kFrameBytes);                    // dwSuggestedBufferSize
    out.U32(kSide);                          // dwWidth
    out.U32(kSide);                          // dwHeight
    out.Zeros(16);                           // dwReserved[4]
    out.EndChunk(avih);
}

void WriteStreamHeader(RiffWriter& out) {
    std::size_t strh = out.BeginChunk("strh");
    out.FourCc("vids");      // fccType
    out.U32(0);              // fccHandler
    out.U32(0);              // dwFlags
    out.U16(0);              // wPriority
    out.U16(0);              // wLanguage
    out.U32(0);              // dwInitialFrames
    out.U32(1);              // dwScale
    out.U32(kFramesPerSecond);  // dwRate
    out.U32(0);              // dwStart
    out.U32(kFrames);        // dwLength
    out.U32(kFrameBytes);    // dwSuggestedBufferSize
    out.U32(0);              // dwQuality
    out.U32(0);              // dwSampleSize
    out.U16(0);              // rcFrame.left
    out.U16(0);              // rcFrame.top
    out.U16(kSide);          // rcFrame.right
    out.U16(kSide);          // rcFrame.bottom
    out.EndChunk(strh);
}

void WriteStreamFormat(RiffWriter& out) {
    std::size_t strf = out.BeginChunk("strf");
    out.U32(40);           // biSize
    out.U32(kSide);        // biWidth
    out.U32(kSide);        // biHeight: positive, rows bottom-up
    out.U16(1);            // biPlanes
    out.U16(8);            // biBitCount
    out.U32(0);            // biCompression: BI_RGB
    out.U32(kFrameBytes);  // biSizeImage
    out.U32(0);            // biXPelsPerMeter
    out.U32(0);            // biYPelsPerMeter
    out.U32(256);          // biClrUsed
    out.U32(0);            // biClrImportant
    for (int index = 0; index < 256; ++index) {
        Rgb colour{0, 0, 0};
        if (index < 10) colour = kLowStatics[index];
        if (index >= 246) colour = kHighStatics[index - 246];
        out.U8(colour.blue);  // RGBQUAD: blue, green, red, reserved
        out.U8(colour.green);
        out.U8(colour.red);
        out.U8(0);
    }
    out.EndChunk(strf);
}

void WriteFrames(RiffWriter& out) {
    for (int frame = 0; frame < kFrames; ++frame) {
        std::size_t chunk = out.BeginChunk("00db");
        for (int row = 0; row < kSide; ++row) {
            int y = kSide - 1 - row;  // bottom row first
            for (int x = 0; x < kSide; ++x) out.U8(RingPixel(x, y, frame));
        }
        out.EndChunk(chunk);
    }
}

void WriteIndex(RiffWriter& out) {
    std::size_t idx1 = out.BeginChunk("idx1");
    for (int frame = 0; frame < kFrames; ++frame) {
        out.FourCc("00db");                          // ckid
        out.U32(AVIIF_KEYFRAME);                     // dwFlags
        out.U32(4 + (8 + kFrameBytes) * frame);      // dwChunkOffset, from the "movi" form type
        out.U32(kFrameBytes);                        // dwChunkLength
    }
    out.EndChunk(idx1);
}

std::vector<std::uint8_t> BuildClip() {
    RiffWriter out;
    std::size_t riff = out.BeginList("RIFF", "AVI ");
    std::size_t hdrl = out.BeginList("LIST", "hdrl");
    WriteMainHeader(out);
    std::size_t strl = out.BeginList("LIST", "strl");
    WriteStreamHeader(out);
    WriteStreamFormat(out);
    out.EndChunk(strl);
    out.EndChunk(hdrl);

    constexpr std::size_t kListHeader = 12;  // "LIST", its size and "movi" come before the first frame
    std::size_t junk = out.BeginChunk("JUNK");
    out.Zeros(kFirstFrameChunkOffset - kListHeader - out.Offset());
    out.EndChunk(junk);

    std::size_t movi = out.BeginList("LIST", "movi");
    WriteFrames(out);
    out.EndChunk(movi);
    WriteIndex(out);
    out.EndChunk(riff);

    out.Zeros(kResourceBytes - out.Offset());
    return out.Bytes();
}

// Written beside the target and renamed over it, so a failed run never leaves half a source behind.
bool WriteSource(const char* path, const std::vector<std::uint8_t>& clip) {
    std::string temporary = std::string(path) + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) return false;
    std::fprintf(file, "// Generated by the clip generator from the ring rule; do not edit.\n");
    std::fprintf(file, "#include \"res/program_resources.h\"\n\n");
    std::fprintf(file, "extern const BYTE kCustaviClip[%zu] = {", clip.size());
    for (std::size_t i = 0; i < clip.size(); ++i) {
        std::fprintf(file, "%s%u,", i % 24 == 0 ? "\n    " : "", clip[i]);
    }
    std::fprintf(file, "\n};\nextern const std::size_t kCustaviClipSize = sizeof kCustaviClip;\n");
    bool written = std::ferror(file) == 0;
    if (std::fclose(file) != 0) written = false;
    if (!written || std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> clip = BuildClip();
    std::uint32_t riffSize = clip[4] | clip[5] << 8 | clip[6] << 16 | static_cast<std::uint32_t>(clip[7]) << 24;
    if (clip.size() != kResourceBytes || riffSize + 8 != kClipBytes) {
        std::fprintf(stderr, "clip layout is off: %zu bytes, RIFF size %u\n", clip.size(), riffSize);
        return 1;
    }
    if (!WriteSource(argv[1], clip)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
