// The embedded clip "CUSTAVI": its bytes against the clip's layout, and FFmpeg decoding it to the ring frames.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/avifile/avi_format.h"
#include "platform/win32.h"
#include "tests/support/temp_folder.h"

namespace {

// The side is a multiple of four, so an 8-bit DIB row needs no padding and a frame is exactly
// kSide * kSide bytes. Half of it, 16, is also the length of kRoleByDistance, so changing the side
// means changing that table too.
constexpr int kSide = 32;
constexpr int kFrames = 5;
constexpr std::size_t kFrameBytes = kSide * kSide;
// The frames' chunks follow each other from the alignment that the JUNK chunk pads the headers up to;
// the "movi" list's head stands just before it.
constexpr std::size_t kFirstFrameAt = platform::avifile::kFirstFrameAlignment;
// A list head is "LIST", its size and its form. With the first frame at 4096 this gives 4084,
// which is where the JUNK chunk ends: 1236 + 8 + 2840.
constexpr std::size_t kMovieListAt = kFirstFrameAt - platform::avifile::kListHeadBytes;
constexpr std::size_t kMovieFormAt = kMovieListAt + 8;  // "movi", where index offsets count from
// The 8 bytes are the chunk's id and size. 1032 is even, so RIFF asks for no pad byte and frame
// i's chunk starts at kFirstFrameAt + 1032 * i.
constexpr std::size_t kFrameChunkBytes = 8 + kFrameBytes;
constexpr std::size_t kFirstPixelsAt = kFirstFrameAt + 8;

// Copies the resource out of the module. A resource that is not found gives an empty vector, which
// the size assertion opening each test turns into a failure before any offset is read.
std::vector<BYTE> ClipBytes() {
    HRSRC resource = FindResourceA(nullptr, "CUSTAVI", "AVI");
    if (!resource) return {};
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
    return std::vector<BYTE>(data, data + SizeofResource(nullptr, resource));
}

// Reads a little-endian value; at() throws when one of the four bytes lies past the end. The top
// byte is widened to DWORD first, because as an int a value of 128 or more would be shifted into
// the sign bit.
DWORD U32(const std::vector<BYTE>& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<DWORD>(b.at(at + 3)) << 24;
}
// Needs four bytes from at onward, since at() checks just the first of them. The explicit length
// keeps zero bytes in the result, so a wrong id still compares as four characters.
std::string FourCc(const std::vector<BYTE>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(&b.at(at)), 4);
}

// What stands at each distance d from the nearest edge: W white border, K black gap, 0..4 ring number.
constexpr char kRoleByDistance[16] = {'W', 'K', '0', '0', 'K', '1', '1', 'K', '2', '2', 'K', '3', '3', 'K', '4', '4'};
// Ring colours in their order of succession: red, yellow, blue, green, magenta.
constexpr BYTE kRingSequence[kFrames] = {249, 251, 252, 250, 253};

// Here y counts from the top row. The distance d runs from 0 at the border to 15 in the middle.
// Adding the frame number gives a ring the colour its inner neighbour had one frame earlier, so
// colours move outward. At x = 2, y = 2, d is 2 and the role '0': frame 0 gives 249, frame 1 gives
// 251.
BYTE ExpectedIndex(int frame, int x, int y) {
    int d = std::min({x, y, kSide - 1 - x, kSide - 1 - y});
    char role = kRoleByDistance[d];
    if (role == 'W') return 255;
    if (role == 'K') return 0;
    return kRingSequence[((role - '0') + frame) % kFrames];
}

// The components are ints so that PrintTo streams them as numbers; a BYTE would come out as a
// character.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// googletest finds this by argument-dependent lookup and uses it in failure messages, so it has to
// stay in the namespace of Rgb.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }
// Holds just the indices that ExpectedIndex can return. A new ring colour needs an entry here as
// well, or at() throws in the FFmpeg test.
const std::map<BYTE, Rgb> kStaticColours = {{0, {0, 0, 0}},         {249, {255, 0, 0}}, {250, {0, 255, 0}},
                                            {251, {255, 255, 0}},   {252, {0, 0, 255}}, {253, {255, 0, 255}},
                                            {255, {255, 255, 255}}};

TEST(CustaviClip, ChunkLayout) {
    std::vector<BYTE> clip = ClipBytes();
    ASSERT_EQ(clip.size(), 9728u);
    struct Chunk {
        std::size_t offset;
        const char* id;
        DWORD size;
        const char* form;  // for RIFF and LIST
    };
    // A size leaves out the chunk's own 8-byte head, but a list's size includes its 4-byte form.
    // For "strl" that is 4 + (8 + 56) + (8 + 1064) = 1140, and for "movi" 4 + 5 * 1032 = 5164.
    const Chunk chunks[] = {
        {0, "RIFF", 9336, "AVI "}, {12, "LIST", 1216, "hdrl"}, {24, "avih", 56, nullptr},
        {88, "LIST", 1140, "strl"}, {100, "strh", 56, nullptr}, {164, "strf", 1064, nullptr},
        {1236, "JUNK", 2840, nullptr}, {kMovieListAt, "LIST", 5164, "movi"}, {9256, "idx1", 80, nullptr},
    };
    for (const Chunk& c : chunks) {
        EXPECT_EQ(FourCc(clip, c.offset), c.id) << "at " << c.offset;
        EXPECT_EQ(U32(clip, c.offset + 4), c.size) << c.id << " at " << c.offset;
        if (c.form) {
            EXPECT_EQ(FourCc(clip, c.offset + 8), c.form) << "at " << c.offset;
        }
    }
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(FourCc(clip, kFirstFrameAt + kFrameChunkBytes * i), "00db") << "frame " << i;
        EXPECT_EQ(U32(clip, kFirstFrameAt + 4 + kFrameChunkBytes * i), 1024u) << "frame " << i;
    }
    // JUNK data begins after the chunk's head, at 1236 + 8. ASSERT ends the test at the first
    // wrong byte instead of reporting thousands.
    for (std::size_t at = 1244; at < kMovieListAt; ++at) ASSERT_EQ(clip[at], 0) << "JUNK byte at " << at;
    // The RIFF chunk ends at 8 + 9336 = 9344, together with the index. The 384 bytes after it
    // belong to no chunk.
    for (std::size_t at = 9344; at < 9728; ++at) ASSERT_EQ(clip[at], 0) << "tail byte at " << at;
}

TEST(CustaviClip, HeadersAndIndex) {
    std::vector<BYTE> clip = ClipBytes();
    ASSERT_EQ(clip.size(), 9728u);
    struct Field {
        std::size_t offset;
        DWORD value;
        const char* name;
    };
    // Each entry is read as 32 bits, so neighbouring 16-bit fields are checked as one value with
    // the earlier field in the low half: 1 | 8 << 16 is one plane of 8 bits. The frame time of
    // 166667 microseconds agrees with dwRate / dwScale, 6 frames a second.
    const Field fields[] = {
        // avih, data from 32
        {32, 166667, "dwMicroSecPerFrame"}, {36, 4096, "dwMaxBytesPerSec"}, {40, 0, "dwPaddingGranularity"},
        {44, 0x810, "avih dwFlags"}, {48, 5, "dwTotalFrames"}, {52, 0, "avih dwInitialFrames"},
        {56, 1, "dwStreams"}, {60, 1024, "avih dwSuggestedBufferSize"}, {64, 32, "dwWidth"}, {68, 32, "dwHeight"},
        {72, 0, "dwReserved0"}, {76, 0, "dwReserved1"}, {80, 0, "dwReserved2"}, {84, 0, "dwReserved3"},
        // strh, data from 108
        {112, 0, "fccHandler"}, {116, 0, "strh dwFlags"}, {120, 0, "wPriority+wLanguage"},
        {124, 0, "strh dwInitialFrames"}, {128, 1, "dwScale"}, {132, 6, "dwRate"}, {136, 0, "dwStart"},
        {140, 5, "dwLength"}, {144, 1024, "strh dwSuggestedBufferSize"}, {148, 0, "dwQuality"},
        {152, 0, "dwSampleSize"}, {156, 0, "rcFrame left/top"}, {160, 32 | 32u << 16, "rcFrame right/bottom"},
        // strf, data from 172
        {172, 40, "biSize"}, {176, 32, "biWidth"}, {180, 32, "biHeight"}, {184, 1 | 8u << 16, "biPlanes/biBitCount"},
        {188, 0, "biCompression"}, {192, 1024, "biSizeImage"}, {196, 0, "biXPelsPerMeter"},
        {200, 0, "biYPelsPerMeter"}, {204, 256, "biClrUsed"}, {208, 0, "biClrImportant"},
    };
    for (const Field& f : fields) EXPECT_EQ(U32(clip, f.offset), f.value) << f.name;
    EXPECT_EQ(FourCc(clip, 108), "vids");

    for (int i = 0; i < kFrames; ++i) {
        // Entries start after the head of "idx1", at 9256 + 8, and take 16 bytes: id, flags,
        // offset, size.
        std::size_t entry = 9264 + 16 * i;
        EXPECT_EQ(FourCc(clip, entry), "00db");
        EXPECT_EQ(U32(clip, entry + 4), 0x10u) << "entry " << i << " is a key frame";
        // Offsets count from the "movi" form, so entry 0 holds 4 and entry 1 holds 1036.
        EXPECT_EQ(U32(clip, entry + 8), kFirstFrameAt - kMovieFormAt + kFrameChunkBytes * i) << "entry " << i;
        EXPECT_EQ(U32(clip, entry + 12), 1024u) << "entry " << i;
        EXPECT_EQ(FourCc(clip, kMovieFormAt + U32(clip, entry + 8)), "00db") << "entry " << i << " points at its chunk";
    }
}

TEST(CustaviClip, PaletteHoldsTheTwentyStaticColours) {
    std::vector<BYTE> clip = ClipBytes();
    ASSERT_EQ(clip.size(), 9728u);
    const std::map<int, Rgb> statics = {
        {0, {0, 0, 0}},         {1, {128, 0, 0}},       {2, {0, 128, 0}},       {3, {128, 128, 0}},
        {4, {0, 0, 128}},       {5, {128, 0, 128}},     {6, {0, 128, 128}},     {7, {192, 192, 192}},
        {8, {192, 220, 192}},   {9, {166, 202, 240}},   {246, {255, 251, 240}}, {247, {160, 160, 164}},
        {248, {128, 128, 128}}, {249, {255, 0, 0}},     {250, {0, 255, 0}},     {251, {255, 255, 0}},
        {252, {0, 0, 255}},     {253, {255, 0, 255}},   {254, {0, 255, 255}},   {255, {255, 255, 255}},
    };
    for (int index = 0; index < 256; ++index) {
        // The palette follows the 40-byte header at 172 and fills the rest of "strf": 212 + 256 *
        // 4 = 1236, where JUNK begins.
        std::size_t at = 212 + 4 * index;  // RGBQUAD: blue, green, red, reserved
        Rgb colour{clip[at + 2], clip[at + 1], clip[at]};
        auto known = statics.find(index);
        // Entries 10 to 245 are not static colours and have to be black.
        Rgb expected = known == statics.end() ? Rgb{0, 0, 0} : known->second;
        EXPECT_EQ(colour, expected) << "entry " << index;
        EXPECT_EQ(clip[at + 3], 0) << "entry " << index;
    }
}

TEST(CustaviClip, FramesAreTheRingsFlowingOutward) {
    std::vector<BYTE> clip = ClipBytes();
    ASSERT_EQ(clip.size(), 9728u);
    for (int frame = 0; frame < kFrames; ++frame) {
        const BYTE* pixels = &clip[kFirstPixelsAt + kFrameChunkBytes * frame];
        std::map<BYTE, int> counts;
        for (int row = 0; row < kSide; ++row) {
            for (int x = 0; x < kSide; ++x) {
                BYTE index = pixels[row * kSide + x];
                ++counts[index];
                // A positive biHeight means the bottom row is stored first, so the stored row is
                // turned into one counted from the top.
                ASSERT_EQ(index, ExpectedIndex(frame, x, kSide - 1 - row)) << "frame " << frame << " x " << x;
            }
        }
        // The outermost square line has 32 * 32 - 30 * 30 = 124 pixels.
        EXPECT_EQ(counts[255], 124) << "white, frame " << frame;
        // The five gaps are one pixel wide, with sides 30, 24, 18, 12 and 6: 116 + 92 + 68 + 44 +
        // 20 = 340.
        EXPECT_EQ(counts[0], 340) << "black, frame " << frame;
        // Rings are two pixels wide. The outermost covers 28 * 28 - 24 * 24 = 208 pixels, the
        // innermost is the 4 by 4 middle.
        const int ringSizes[kFrames] = {208, 160, 112, 64, 16};  // outside in
        for (int ring = 0; ring < kFrames; ++ring) {
            EXPECT_EQ(counts[kRingSequence[(ring + frame) % kFrames]], ringSizes[ring])
                << "frame " << frame << " ring " << ring;
        }
    }
    // Frame 0 runs red, yellow, blue, green, magenta from the outside in; frame 1 has yellow outermost.
    EXPECT_EQ(clip[kFirstPixelsAt + 2 * kSide + 2], 249);
    // These literal indices do not go through kRingSequence or ExpectedIndex, so a mistaken edit
    // to either cannot move the expectation along with it.
    EXPECT_EQ(clip[kFirstPixelsAt + 15 * kSide + 15], 253);
    EXPECT_EQ(clip[kFirstPixelsAt + kFrameChunkBytes + 2 * kSide + 2], 251);
}


// Returns standard output alone, and an empty string when the pipe cannot be opened. The exit
// status is dropped, so callers judge a command by its output. Appending by length keeps the zero
// bytes of binary pictures.
std::string RunCommand(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
    pclose(pipe);
    return output;
}

TEST(CustaviClip, FfmpegDecodesTheFiveRingFrames) {
    std::vector<BYTE> clip = ClipBytes();
    ASSERT_EQ(clip.size(), 9728u);
    testsupport::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    std::filesystem::path file = folder.path() / "custavi.avi";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ffprobe opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(clip.data()), clip.size());

    std::string probe = RunCommand("ffprobe -v error -select_streams v -show_entries "
                                   "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_frames -of csv=p=0 '" +
                                   file.string() + "'");
    // ffprobe prints the fields in its own order, not the requested one: width and height come
    // before the pixel format.
    EXPECT_EQ(probe, "rawvideo,32,32,pal8,6/1,5\n");

    std::string rgb = RunCommand("ffmpeg -nostdin -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(rgb.size(), kFrames * kFrameBytes * 3);
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // FFmpeg writes raw pictures with the top row first, so y needs no flip here,
                // unlike the stored rows in the clip.
                const auto* p = reinterpret_cast<const unsigned char*>(&rgb[((frame * kSide + y) * kSide + x) * 3]);
                Rgb expected = kStaticColours.at(ExpectedIndex(frame, x, y));
                ASSERT_EQ((Rgb{p[0], p[1], p[2]}), expected) << "frame " << frame << " x " << x << " y " << y;
            }
        }
    }
}

}  // namespace
