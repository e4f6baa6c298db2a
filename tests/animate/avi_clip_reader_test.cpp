// The animation control's clip reader: clips FFmpeg and the tests wrote, the embedded clip, hostile files.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "platform/avifile/avi_clip_layout.h"
#include "platform/controls/avi_clip_reader.h"
#include "platform/win32.h"
#include "tests/animate/clip_tools.h"
#include "tests/animate/test_clips.h"

using namespace animate_test;
using platform::AviClip;
using platform::ReadAviClip;

namespace {

bool Read(const Bytes& bytes, AviClip& clip) { return ReadAviClip(bytes.data(), bytes.size(), clip); }

// All frames as RGB, top row first, the way FFmpeg's rgb24 output lays them out.
Bytes FramesAsRgb(const AviClip& clip) {
    Bytes rgb;
    for (std::size_t f = 0; f < clip.frames.size(); ++f)
        for (int y = 0; y < clip.height; ++y)
            for (int x = 0; x < clip.width; ++x) {
                RGBQUAD c = clip.PixelColour(f, x, y);
                rgb.insert(rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
            }
    return rgb;
}

Bytes FrameIndices(const AviClip& clip, std::size_t frame) {
    const BYTE* p = clip.FramePixels(frame);
    return Bytes(p, p + static_cast<std::size_t>(clip.width) * clip.height);
}

// A valid two-frame 4 x 3 clip: frame 0 counts through the palette, frame 1 is its mirror.
ClipDescription TwoFrameClip(std::int32_t height = 3) {
    ClipDescription description;
    description.height = height;
    Bytes first = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1};
    Bytes second(first.rbegin(), first.rend());
    description.movie = {{"00db", StoredFrame(description, first)}, {"00dc", StoredFrame(description, second)}};
    return description;
}

}  // namespace

// FFmpeg writes raw pal8 clips top-down with 4-byte rows; its own decoding of the same file is the reference.
struct FfmpegClipCase {
    int width, height, rate, frames;
    friend void PrintTo(const FfmpegClipCase& c, std::ostream* out) {
        *out << c.width << "x" << c.height << "_" << c.rate << "fps";
    }
};

class FfmpegClipTest : public ::testing::TestWithParam<FfmpegClipCase> {};

TEST_P(FfmpegClipTest, FramesMatchFfmpegsDecoding) {
    const FfmpegClipCase c = GetParam();
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    ASSERT_TRUE(RunQuietly(std::string(FFMPEG_EXECUTABLE) + " -v error -y -f lavfi -i testsrc=size=" +
                           std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=" +
                           std::to_string(c.rate) + " -frames " + std::to_string(c.frames) +
                           " -c:v rawvideo -pix_fmt pal8 '" + path + "'"));
    AviClip clip;
    ASSERT_TRUE(Read(ReadWholeFile(path), clip));
    EXPECT_EQ(clip.width, c.width);
    EXPECT_EQ(clip.height, c.height);
    EXPECT_EQ(clip.frames.size(), static_cast<std::size_t>(c.frames));
    EXPECT_EQ(clip.microSecPerFrame, 1000000u / c.rate);
    Bytes reference = DecodeWithFfmpeg(folder, path);
    ASSERT_FALSE(reference.empty());
    EXPECT_TRUE(FramesAsRgb(clip) == reference);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FfmpegClipTest,
                         ::testing::Values(FfmpegClipCase{32, 32, 6, 5},   // the control's own size and rate
                                           FfmpegClipCase{30, 20, 12, 3},  // rows padded to 32 bytes
                                           FfmpegClipCase{7, 5, 25, 4}));  // odd width, tiny picture

// Clips of our writing, bottom-up and top-down: exact indices, and the same colours as FFmpeg decodes.
TEST(ClipReader, UncompressedRowsInEitherOrder) {
    for (std::int32_t height : {3, -3}) {
        SCOPED_TRACE(height);
        Bytes bytes = WriteClip(TwoFrameClip(height));
        AviClip clip;
        ASSERT_TRUE(Read(bytes, clip));
        TempFolder folder;
        WriteWholeFile(folder.Path("clip.avi"), bytes);
        EXPECT_TRUE(FramesAsRgb(clip) == DecodeWithFfmpeg(folder, folder.Path("clip.avi")));
        EXPECT_EQ(clip.width, 4);
        EXPECT_EQ(clip.height, 3);
        ASSERT_EQ(clip.frames.size(), 2u);
        EXPECT_EQ(FrameIndices(clip, 0), (Bytes{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}));
        EXPECT_EQ(FrameIndices(clip, 1), (Bytes{1, 0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0}));
        EXPECT_EQ(clip.microSecPerFrame, 166666u);
    }
}

TEST(ClipReader, PaletteEntriesAndColourCounts) {
    // biClrUsed as written against the five entries the chunk holds: unused entries stay black, a count
    // larger than 256 or than the chunk is clamped.
    for (std::uint32_t colourCount : {0u, 3u, 5u, 256u, 0x80000000u}) {
        SCOPED_TRACE(colourCount);
        ClipDescription description = TwoFrameClip();
        description.colourCount = colourCount;
        AviClip clip;
        ASSERT_TRUE(Read(WriteClip(description), clip));
        std::size_t expected = colourCount == 3 ? 3 : 5;
        for (std::size_t i = 0; i < 256; ++i) {
            const RGBQUAD& entry = clip.palettes[0][i];
            Colour want = i < expected ? description.palette[i] : Colour{0, 0, 0};
            EXPECT_EQ(entry.rgbRed, want.red) << i;
            EXPECT_EQ(entry.rgbGreen, want.green) << i;
            EXPECT_EQ(entry.rgbBlue, want.blue) << i;
        }
    }
}

TEST(ClipReader, FrameTimeFromStreamRateThenMainHeader) {
    struct Case {
        std::uint32_t scale, rate, microSecPerFrame, expected;
    } cases[] = {
        {1, 6, 999999, 166666},      // the stream's rate wins
        {2, 25, 0, 80000},           // scale and rate together
        {0, 0, 40000, 40000},        // no stream rate: the main header's frame time
        {1, 0, 50000, 50000},        // a zero rate is no rate
        {0, 0, 0, 40000},            // no rate at all: 25 a second, as FFmpeg plays it
        {1, 1000, 0, 10000},         // faster than 100 a second is slowed down
        {100, 1, 0, 10000000},       // slower than one per 10 s is sped up
    };
    for (const Case& c : cases) {
        ClipDescription description = TwoFrameClip();
        description.scale = c.scale;
        description.rate = c.rate;
        description.microSecPerFrame = c.microSecPerFrame;
        AviClip clip;
        ASSERT_TRUE(Read(WriteClip(description), clip)) << c.scale << "/" << c.rate;
        EXPECT_EQ(clip.microSecPerFrame, c.expected) << c.scale << "/" << c.rate;
    }
}

TEST(ClipReader, DroppedFramesPaletteChangesAndForeignChunks) {
    ClipDescription description = TwoFrameClip();
    Bytes first = description.movie[0].second;
    // AVIPALCHANGE: first entry 1, two entries, flags, then red, green, blue, flags each.
    Bytes change = {1, 2, 0, 0, 10, 20, 30, 0, 40, 50, 60, 0};
    description.movie = {{"00db", first},       {"01wb", Bytes{1, 2, 3}},  // another stream's chunk
                  {"00db", Bytes{}},     {"JUNK", Bytes(5, 0)},
                  {"00pc", change},      {"00db", first}};
    description.index = false;
    Bytes bytes = WriteClip(description);
    bytes.resize(bytes.size() + 384, 0);  // padding after the RIFF form, as a resource may carry
    AviClip clip;
    ASSERT_TRUE(Read(bytes, clip));
    ASSERT_EQ(clip.frames.size(), 3u);
    EXPECT_EQ(FrameIndices(clip, 1), FrameIndices(clip, 0));
    EXPECT_EQ(clip.PixelColour(1, 1, 0).rgbRed, 255);  // index 1 before the change
    RGBQUAD changed = clip.PixelColour(2, 1, 0);
    EXPECT_EQ(changed.rgbRed, 10);
    EXPECT_EQ(changed.rgbGreen, 20);
    EXPECT_EQ(changed.rgbBlue, 30);
    EXPECT_EQ(clip.PixelColour(2, 3, 0).rgbBlue, 255);  // index 3 untouched by the change
}

// Frames are taken from "movi" in order; an index that lies about offsets and lengths changes nothing.
TEST(ClipReader, IndexIsNotTrusted) {
    Bytes bytes = WriteClip(TwoFrameClip());
    AviClip honest;
    ASSERT_TRUE(Read(bytes, honest));
    std::size_t entries = FindChunk(bytes, "idx1") + 8;
    for (std::size_t entry = entries; entry + 16 <= bytes.size(); entry += 16) {
        Put32(bytes, entry + 8, 0xFFFFFFF0);   // dwChunkOffset
        Put32(bytes, entry + 12, 0x7FFFFFFF);  // dwChunkLength
    }
    AviClip clip;
    ASSERT_TRUE(Read(bytes, clip));
    ASSERT_EQ(clip.frames.size(), 2u);
    EXPECT_EQ(FrameIndices(clip, 0), FrameIndices(honest, 0));
    EXPECT_EQ(FrameIndices(clip, 1), FrameIndices(honest, 1));
}

// The embedded clip: five 32 x 32 frames at 6 a second of rings that move outward one step per frame.
TEST(ClipReader, EmbeddedClipShowsTheRings) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, "CUSTAVI", "AVI");
    ASSERT_NE(resource, nullptr);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    AviClip clip;
    ASSERT_TRUE(ReadAviClip(data, SizeofResource(module, resource), clip));
    EXPECT_EQ(clip.width, 32);
    EXPECT_EQ(clip.height, 32);
    ASSERT_EQ(clip.frames.size(), 5u);
    EXPECT_EQ(clip.microSecPerFrame, 166666u);
    const BYTE sequence[] = {249, 251, 252, 250, 253};  // red, yellow, blue, green, magenta
    for (std::size_t t = 0; t < 5; ++t) {
        const BYTE* pixels = clip.FramePixels(t);
        int mismatches = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                int d = std::min({x, y, 31 - x, 31 - y});
                BYTE want = d == 0 ? 255 : d % 3 == 1 ? 0 : sequence[((d - 1) / 3 + t) % 5];
                mismatches += pixels[y * 32 + x] != want;
            }
        EXPECT_EQ(mismatches, 0) << "frame " << t;
    }
    RGBQUAD corner = clip.PixelColour(0, 0, 0);
    EXPECT_EQ(corner.rgbRed + corner.rgbGreen + corner.rgbBlue, 3 * 255);
}

Bytes Mutated(ClipDescription description, const std::function<void(Bytes&)>& change) {
    Bytes bytes = WriteClip(description);
    change(bytes);
    return bytes;
}

Bytes TwoFrameClipWith(const std::function<void(ClipDescription&)>& change) {
    ClipDescription description = TwoFrameClip();
    change(description);
    return WriteClip(description);
}

// Offsets into a clip of TwoFrameClip's layout.
std::size_t StrfField(const Bytes& b, std::size_t field) { return FindChunk(b, "strf") + 8 + field; }
std::size_t ChunkSize(const Bytes& b, const std::string& id) { return FindChunk(b, id) + 4; }
std::size_t ListSize(const Bytes& b, const std::string& form) { return FindChunk(b, form) - 4; }

// Cut anywhere, a clip gives the frames that are whole before the cut and no others, or is refused when
// there are none; the same when the RIFF size is made to agree with the cut.
TEST(ClipReader, TruncatedAnywhere) {
    Bytes whole = WriteClip(TwoFrameClip());
    AviClip full;
    ASSERT_TRUE(Read(whole, full));
    std::size_t firstEnd = FindChunk(whole, "00db") + 8 + 12;
    std::size_t secondEnd = FindChunk(whole, "00dc") + 8 + 12;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Bytes part(whole.begin(), whole.begin() + cut);
        for (bool riffSizeAgrees : {false, true}) {
            if (riffSizeAgrees && cut >= 12) Put32(part, 4, static_cast<std::uint32_t>(cut - 8));
            AviClip clip;
            std::size_t expected = cut < firstEnd ? 0 : cut < secondEnd ? 1 : 2;
            ASSERT_EQ(Read(part, clip), expected > 0);
            ASSERT_EQ(clip.frames.size(), expected);
            for (std::size_t f = 0; f < expected; ++f) EXPECT_EQ(FrameIndices(clip, f), FrameIndices(full, f));
        }
    }
}

// A clip whose frames are whole but whose tail is damaged plays all its frames, as FFmpeg decodes them
// (except where FFmpeg takes the bytes after the file's end for index entries).
TEST(ClipReader, DamagedTailsAreIgnored) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        bool ffmpegReadsTheFrames = true;
    } cases[] = {
        {"the last index byte missing", [](Bytes& b) { b.pop_back(); }},
        {"cut before idx1", [](Bytes& b) { b.resize(FindChunk(b, "idx1")); }},
        {"cut inside idx1", [](Bytes& b) { b.resize(FindChunk(b, "idx1") + 12); }},
        {"RIFF size too big", [](Bytes& b) { Put32(b, 4, 0x7FFFFFF0); }},
        {"RIFF size 0", [](Bytes& b) { Put32(b, 4, 0); }},
        {"RIFF size below its form", [](Bytes& b) { Put32(b, 4, 2); }},
        {"movi size too big", [](Bytes& b) { Put32(b, ListSize(b, "movi"), 0x10000); }},
        {"movi size 0", [](Bytes& b) { Put32(b, ListSize(b, "movi"), 0); }},
        {"idx1 size too big", [](Bytes& b) { Put32(b, ChunkSize(b, "idx1"), 0xFFFFFFFF); }, false},
    };
    Bytes whole = WriteClip(TwoFrameClip());
    AviClip full;
    ASSERT_TRUE(Read(whole, full));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = whole;
        c.damage(bytes);
        AviClip clip;
        ASSERT_TRUE(Read(bytes, clip));
        ASSERT_EQ(clip.frames.size(), 2u);
        EXPECT_EQ(FrameIndices(clip, 0), FrameIndices(full, 0));
        EXPECT_EQ(FrameIndices(clip, 1), FrameIndices(full, 1));
        if (!c.ffmpegReadsTheFrames) continue;
        TempFolder folder;
        WriteWholeFile(folder.Path("clip.avi"), bytes);
        EXPECT_TRUE(FramesAsRgb(clip) == DecodeWithFfmpeg(folder, folder.Path("clip.avi")));
    }
}

// Frames without a picture of their own keep their time slot: the picture before stands for them, and
// before the first picture the first picture does. A clip of no picture at all is refused.
TEST(ClipReader, FramesWithoutAPictureShowTheNearestOne) {
    struct Case {
        const char* what;
        std::function<void(ClipDescription&)> change;
        std::vector<std::size_t> shown;  // which frame of TwoFrameClip each frame shows
    } cases[] = {
        {"first frame zero-length", [](ClipDescription& d) { d.movie.insert(d.movie.begin(), {"00db", Bytes{}}); }, {0, 0, 1}},
        {"first frame one byte short", [](ClipDescription& d) { d.movie.insert(d.movie.begin(), {"00db", Bytes(11, 4)}); }, {0, 0, 1}},
        {"a middle frame cut short", [](ClipDescription& d) { d.movie.insert(d.movie.begin() + 1, {"00db", Bytes(5, 4)}); }, {0, 0, 1}},
        {"two zero-length frames at the end", [](ClipDescription& d) { d.movie.resize(4, {"00db", Bytes{}}); }, {0, 1, 1, 1}},
    };
    AviClip full;
    ASSERT_TRUE(Read(WriteClip(TwoFrameClip()), full));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AviClip clip;
        ASSERT_TRUE(Read(TwoFrameClipWith(c.change), clip));
        ASSERT_EQ(clip.frames.size(), c.shown.size());
        for (std::size_t f = 0; f < c.shown.size(); ++f) EXPECT_EQ(FrameIndices(clip, f), FrameIndices(full, c.shown[f])) << f;
    }
}

// One line per hostile variant of a valid clip; every one is refused and leaves the caller's clip alone.
struct HostileCase {
    const char* what;
    std::function<Bytes()> make;
};

const HostileCase kHostileCases[] = {
    {"empty file", [] { return Bytes{}; }},
    {"not RIFF", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { b[0] = 'X'; }); }},
    {"RIFF of another form", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { std::memcpy(&b[8], "WAVE", 4); }); }},
    {"renamed PNG", [] { return Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 32}; }},
    {"random bytes behind a valid header", [] {
         Bytes b = WriteClip(TwoFrameClip());
         std::uint32_t seed = 12345;
         for (std::size_t i = 12; i < b.size(); ++i) b[i] = static_cast<BYTE>((seed = seed * 1103515245 + 12345) >> 16);
         return b;
     }},
    {"hdrl size beyond RIFF", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, ListSize(b, "hdrl"), 0xFFFFFFF0); }); }},
    {"avih size beyond its list", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, ChunkSize(b, "avih"), 0xFFFFFFFF); }); }},
    {"strf too short for its header", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, ChunkSize(b, "strf"), 20); }); }},
    {"frame size beyond movi", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, ChunkSize(b, "00db"), 0x7FFFFFFF); }); }},
    {"no movi list", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { std::memcpy(&b[FindChunk(b, "movi")], "movx", 4); }); }},
    {"no hdrl list", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { std::memcpy(&b[FindChunk(b, "hdrl")], "hdrx", 4); }); }},
    {"no stream format", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { std::memcpy(&b[FindChunk(b, "strf")], "strx", 4); }); }},
    {"no frames", [] { return TwoFrameClipWith([](ClipDescription& d) { d.movie.clear(); }); }},
    {"only zero-length frames", [] { return TwoFrameClipWith([](ClipDescription& d) { d.movie = {{"00db", {}}, {"00db", {}}}; }); }},
    {"only another stream's chunks", [] { return TwoFrameClipWith([](ClipDescription& d) { d.movie = {{"01db", d.movie[0].second}}; }); }},
    {"audio stream", [] { return TwoFrameClipWith([](ClipDescription& d) { d.streamType = "auds"; }); }},
    {"24 bits per pixel", [] { return TwoFrameClipWith([](ClipDescription& d) { d.bitCount = 24; }); }},
    {"RLE4", [] { return TwoFrameClipWith([](ClipDescription& d) { d.compression = BI_RLE4; }); }},
    {"JPEG compression", [] { return TwoFrameClipWith([](ClipDescription& d) { d.compression = 4; }); }},
    {"RLE8 stored top-down", [] { return TwoFrameClipWith([](ClipDescription& d) { d.compression = BI_RLE8, d.height = -3; }); }},
    {"width 0", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, StrfField(b, 4), 0); }); }},
    {"negative width", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, StrfField(b, 4), -4); }); }},
    {"height 0", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, StrfField(b, 8), 0); }); }},
    {"height INT_MIN", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, StrfField(b, 8), 0x80000000u); }); }},
    {"100000 x 100000 pixels", [] {
         return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, StrfField(b, 4), 100000), Put32(b, StrfField(b, 8), 100000); });
     }},
    {"a pixel wider than the largest", [] {
         return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, StrfField(b, 4), platform::kMaxClipDimension + 1); });
     }},
    {"biSize 39", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, StrfField(b, 0), 39); }); }},
    {"biSize beyond the chunk", [] { return Mutated(TwoFrameClip(), [](Bytes& b) { Put32(b, StrfField(b, 0), 0xFFFFFFFF); }); }},
    {"palette change past entry 255", [] { return TwoFrameClipWith([](ClipDescription& d) {
         Bytes change(4 + 4 * 100, 0);
         change[0] = 200, change[1] = 100;
         d.movie.insert(d.movie.begin() + 1, {"00pc", change});
     }); }},
    {"palette change shorter than its entries", [] { return TwoFrameClipWith([](ClipDescription& d) {
         d.movie.insert(d.movie.begin() + 1, {"00pc", Bytes{0, 4, 0, 0, 1, 2, 3, 0}});
     }); }},
    {"10001 frames", [] { return TwoFrameClipWith([](ClipDescription& d) {
         d.index = false;
         d.movie.resize(10001, {"00db", Bytes{}});
     }); }},
    {"decoded frames beyond 64 MiB", [] {
         ClipDescription d;  // five 4096 x 4096 RLE frames of a few bytes each would need 80 MiB
         d.compression = BI_RLE8, d.width = platform::kMaxClipDimension, d.height = platform::kMaxClipDimension;
         d.movie.assign(5, {"00dc", Bytes{0, 1}});
         return WriteClip(d);
     }},
};

TEST(ClipReader, HostileFilesAreRefused) {
    for (const HostileCase& c : kHostileCases) {
        Bytes bytes = c.make();
        AviClip clip;
        clip.width = 77;
        EXPECT_FALSE(Read(bytes, clip)) << c.what;
        EXPECT_EQ(clip.width, 77) << c.what;
        EXPECT_TRUE(clip.frames.empty()) << c.what;
    }
}

TEST(ClipReader, LargestAllowedPictureIsRead) {
    ClipDescription d;
    d.compression = BI_RLE8, d.width = platform::kMaxClipDimension, d.height = platform::kMaxClipDimension;
    d.movie.assign(4, {"00dc", Bytes{0, 1}});  // 4 x 16 MiB: just within the limit
    AviClip clip;
    ASSERT_TRUE(Read(WriteClip(d), clip));
    EXPECT_EQ(clip.frames.size(), 4u);
}

// The layout the media window reads through a window of the file is the one the control reads from the
// whole file in memory: cut anywhere, and with chunks in "rec " lists, palette changes, an index and a
// second stream.
namespace {

namespace avi = platform::avifile;

std::string Described(const avi::ClipLayout& layout) {
    std::ostringstream out;
    out << layout.isAvi << " form " << layout.formEnd << " short " << layout.riffShortfall << " hdrl "
        << layout.haveHeaderList << layout.headerListCut << layout.headersDamaged << "@" << layout.headerDamageAt
        << layout.playedHeadersDamaged << " avih " << layout.mainHeaders << layout.shortMainHeader << " "
        << layout.microSecPerFrame << " strl " << layout.streamLists;
    for (const avi::ClipStreamFacts& s : layout.streams) {
        out << " [" << s.type << " " << s.headerBytes << " " << s.rate << "/" << s.scale << " " << s.haveFormat << " "
            << s.width << "x" << s.height << " " << s.tableEntries << " " << s.colours[1] << "]";
    }
    out << " movi " << layout.haveMovie << layout.movieUnsized << "@" << layout.movieType << " cut " << layout.cut.found
        << "@" << layout.cut.at << " frames " << layout.frameCount;
    for (const avi::ClipFrameChunk& f : layout.frames) out << " " << f.head << ":" << f.size;
    out << " changes " << layout.paletteChangeCount;
    for (const avi::ClipPaletteChange& c : layout.paletteChanges)
        out << " " << c.slot << ":" << c.first << "+" << c.count << (c.usable() ? "" : "!");
    out << " other " << layout.otherStreamChunks << " idx1 " << layout.haveIndex << " " << layout.index.size();
    return out.str();
}

avi::ClipLayout LayoutThroughAFile(const Bytes& bytes) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fflush(file);
    avi::FileWindow window(fileno(file));
    avi::ClipLayout layout = avi::ReadClipLayout(window);
    std::fclose(file);
    return layout;
}

}  // namespace

TEST(ClipLayout, AFileReadThroughItsWindowGivesTheLayoutOfTheWholeFile) {
    ClipDescription d = TwoFrameClip();
    d.movie.insert(d.movie.begin() + 1, {"00pc", Bytes{1, 1, 0, 0, 9, 8, 7, 0}});
    d.movie.push_back({"01wb", Bytes(6, 5)});
    d.movie.push_back({"00db", Bytes{}});
    Bytes clip = WriteClip(d);
    // The frames and changes again, grouped in a "rec " list standing where the index was.
    Bytes record = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'r', 'e', 'c', ' '};
    const std::size_t movie = FindChunk(clip, "movi") + 4, index = FindChunk(clip, "idx1");
    record.insert(record.end(), clip.begin() + static_cast<long>(movie), clip.begin() + static_cast<long>(index));
    Put32(record, 4, static_cast<std::uint32_t>(record.size() - 8));
    clip.insert(clip.begin() + static_cast<long>(index), record.begin(), record.end());
    Put32(clip, FindChunk(clip, "movi") - 4, static_cast<std::uint32_t>(index + record.size() - movie + 4));
    Put32(clip, 4, static_cast<std::uint32_t>(clip.size() - 8));

    avi::BufferBytes bytes(clip.data(), clip.size());
    const avi::ClipLayout whole = avi::ReadClipLayout(bytes);
    EXPECT_EQ(whole.frameCount, 6u);
    EXPECT_EQ(whole.paletteChangeCount, 2u);
    EXPECT_EQ(whole.otherStreamChunks, 2u);
    EXPECT_EQ(whole.index.size(), 3u);
    for (std::size_t size = 0; size <= clip.size(); ++size) {
        Bytes cut(clip.begin(), clip.begin() + static_cast<long>(size));
        avi::BufferBytes buffer(cut.data(), cut.size());
        ASSERT_EQ(Described(LayoutThroughAFile(cut)), Described(avi::ReadClipLayout(buffer))) << "cut at " << size;
    }
}
