// The media window's decoding and playback rules against clips that FFmpeg made, and against files that
// are not playable: the text line, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "clip_files.h"
#include "platform/media/media_module.h"
#include "platform/media/media_playback.h"

using namespace platform::media;
using namespace media_test;

namespace {

constexpr int kClipWidth = 64;
constexpr int kClipHeight = 48;
constexpr int kClipFrames = 10;

bool FfmpegLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libavcodec") != std::string::npos) return true;
    }
    return false;
}

std::vector<unsigned char> Rendered(const MediaPlayback& playback, int width = kClipWidth, int height = kClipHeight) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3 + 64);
    if (!playback.Render(rgb.data(), width, height, width * 3)) return {};
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    return rgb;
}

// Plays to the end without repeat; the number of pictures shown, the first included.
int PicturesToTheEnd(MediaPlayback& playback) {
    int pictures = 1;
    playback.Play();
    while (playback.Advance() && pictures < 1000) ++pictures;
    return pictures;
}

}  // namespace

// Runs first in its own process (ctest starts one per test): the module is not loaded before it is asked for.
TEST(DecoderModule, IsLoadedOnlyWhenFirstAskedFor) {
    EXPECT_FALSE(FfmpegLoaded());
    ASSERT_NE(DecoderApi(), nullptr);
    EXPECT_TRUE(FfmpegLoaded());
    EXPECT_EQ(DecoderApi(), DecoderApi());
}

TEST(DecoderModule, IsLookedForBesideTheProgramThenInTheInstalledFolder) {
    std::vector<std::string> places = DecoderModuleCandidates("/opt/tool/bin/reelsmith");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], "/opt/tool/bin/libreelsmith-media.so");
    EXPECT_EQ(places[1].rfind("/opt/tool/bin/../lib", 0), 0u) << places[1];
    EXPECT_EQ(places[1].substr(places[1].size() - 32), "/reelsmith/libreelsmith-media.so");
    EXPECT_EQ(places[2][0], '/');
    EXPECT_EQ(places[2].substr(places[2].size() - 32), "/reelsmith/libreelsmith-media.so");
}

// An installed tree, moved from where it was configured for, still finds the module beside it.
TEST(DecoderModule, AnInstalledProgramFindsItsModule) {
    TempFolder prefix;
    std::string command = std::string("cmake --install '") + BUILD_TREE + "' --prefix '" + prefix.Path("") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> places = DecoderModuleCandidates(prefix.Path("bin/reelsmith"));
    EXPECT_TRUE(std::ifstream(places[1]).good()) << places[1];
}

class PlayableClip : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        path_ = ClipPath(std::string(GetParam()) + ".avi");
        if (std::ifstream(path_)) return;
        // make_clips.sh writes every clip but H.264, which it makes only where FFmpeg has an encoder for it.
        if (std::string(GetParam()) == "h264") GTEST_SKIP() << "no encoder for h264";
        FAIL() << "make_clips.sh did not make " << path_;
    }
    std::string path_;
};

TEST_P(PlayableClip, OpensAtItsRateAndSizeAndShowsFfmpegsFirstPicture) {
    MediaPlayback playback(DecoderApi());
    ASSERT_TRUE(playback.Open(path_.c_str())) << playback.message();
    EXPECT_TRUE(playback.message().empty());
    EXPECT_DOUBLE_EQ(playback.FrameInterval(), 0.2);
    int width = 0, height = 0;
    playback.PictureSize(&width, &height);
    EXPECT_EQ(width, kClipWidth);
    EXPECT_EQ(height, kClipHeight);
    std::vector<unsigned char> reference = FfmpegPicture(path_, 0, kClipWidth, kClipHeight);
    ASSERT_FALSE(reference.empty());
    // Only the colour conversion may differ slightly; another picture of the pattern differs by far more.
    EXPECT_LT(MeanDifference(Rendered(playback), reference), 3.0);
    EXPECT_GT(MeanDifference(FfmpegPicture(path_, 5, kClipWidth, kClipHeight), reference), 6.0);
}

TEST_P(PlayableClip, PlaysEveryPictureThenStopsOnTheLast) {
    MediaPlayback playback(DecoderApi());
    ASSERT_TRUE(playback.Open(path_.c_str()));
    std::vector<unsigned char> first = Rendered(playback);
    playback.Play();
    ASSERT_TRUE(playback.Advance());
    EXPECT_GT(MeanDifference(Rendered(playback), first), 1.0) << "the picture did not change";
    int pictures = 2;
    while (playback.Advance()) ++pictures;
    EXPECT_EQ(pictures, kClipFrames);
    EXPECT_FALSE(playback.playing());
    EXPECT_TRUE(playback.HasPicture());
    EXPECT_LT(MeanDifference(Rendered(playback), FfmpegPicture(path_, kClipFrames - 1, kClipWidth, kClipHeight)), 3.0);
}

TEST_P(PlayableClip, SeekToStartShowsTheFirstPictureAgainAndStops) {
    MediaPlayback playback(DecoderApi());
    ASSERT_TRUE(playback.Open(path_.c_str()));
    std::vector<unsigned char> first = Rendered(playback);
    playback.Play();
    for (int i = 0; i < 4; ++i) playback.Advance();
    playback.SeekToStart();
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(Rendered(playback), first);
    EXPECT_EQ(PicturesToTheEnd(playback), kClipFrames);
}

TEST_P(PlayableClip, RepeatStartsAgainFromTheFirstPictureWithoutEnd) {
    MediaPlayback playback(DecoderApi());
    ASSERT_TRUE(playback.Open(path_.c_str()));
    std::vector<unsigned char> first = Rendered(playback);
    playback.SetRepeat(true);
    playback.Play();
    for (int loop = 0; loop < 3; ++loop) {
        for (int i = 1; i < kClipFrames; ++i) ASSERT_TRUE(playback.Advance());
        ASSERT_TRUE(playback.Advance());  // past the last picture: back to the first
        EXPECT_TRUE(playback.playing());
        EXPECT_EQ(Rendered(playback), first) << "loop " << loop;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, PlayableClip,
                         testing::Values("rawvideo-pal8", "rawvideo-bgr24", "mjpeg", "mpeg4", "h264", "msvideo1",
                                         "cinepak", "zmbv"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) if (c == '-') c = '_';
                             return name;
                         });

// How long each picture stands over two passes of the loop, in tenths of a second.
std::vector<int> TenthsPerPicture(MediaPlayback& playback, int pictures) {
    std::vector<int> tenths;
    playback.SetRepeat(true);
    playback.Play();
    for (int i = 0; i < 2 * pictures; ++i) {
        tenths.push_back(static_cast<int>(std::lround(playback.PictureDuration() * 10)));
        playback.Advance();
    }
    return tenths;
}

// Each picture stands until the next one's presentation time; the last until the clip's end.
TEST(PictureTiming, FollowsTheClipsTimestamps) {
    struct Case {
        const char* what;
        std::vector<int> frames;
        std::vector<int> tenths;  // for one pass
    } cases[] = {
        {"every frame a picture", {0, 1, 2, 3}, {1, 1, 1, 1}},
        {"picture 1 stands for 3 slots", {0, 1, -1, -1, 2, 3, 4, 0}, {1, 3, 1, 1, 1, 1}},
        {"gaps of several slots", {0, -1, -1, -1, -1, 1, -1, -1, -1, 2}, {5, 4, 1}},
        {"the last picture lasts to the clip's end", {0, 1, -1, -1}, {1, 3}},
        {"a zero-length first frame: the first picture stands from the start", {-1, 1, 2}, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        MediaPlayback playback(DecoderApi());
        ASSERT_TRUE(playback.Open(SmallClip(folder, c.frames).c_str()));
        std::vector<int> twice = c.tenths;
        twice.insert(twice.end(), c.tenths.begin(), c.tenths.end());
        EXPECT_EQ(TenthsPerPicture(playback, static_cast<int>(c.tenths.size())), twice);
    }
}

// FFmpeg's clips of the same length per picture: one picture time each, also across the loop.
TEST(PictureTiming, EvenClipsGiveEveryPictureOneFrameTime) {
    MediaPlayback playback(DecoderApi());
    ASSERT_TRUE(playback.Open(ClipPath("mpeg4.avi").c_str()));
    for (int tenths : TenthsPerPicture(playback, kClipFrames)) EXPECT_EQ(tenths, 2);
}

// The colour of each picture over two passes of the loop (the pictures are of one colour each).
std::vector<std::string> ColoursOverTwoPasses(MediaPlayback& playback, int pictures) {
    std::vector<std::string> colours;
    playback.SetRepeat(true);
    playback.Play();
    for (int i = 0; i < 2 * pictures; ++i) {
        std::vector<unsigned char> rgb = Rendered(playback, 8, 4);
        colours.push_back(rgb.empty() ? "none"
                                      : std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]));
        playback.Advance();
    }
    return colours;
}

// AVIPALCHANGE: first entry 1, one entry, flags, then red, green, blue, flags.
const animate_test::Bytes kEntryOneBecomesGrey = {1, 1, 0, 0, 10, 20, 30, 0};

// Every pass shows the palette in force at each frame; a frame that is not decoded keeps its palette.
TEST(Palettes, HoldOnEveryPassOfTheLoop) {
    struct Case {
        const char* what;
        animate_test::ClipDescription description;
        std::vector<std::string> colours;  // for one pass
    } cases[] = {
        {"a palette change before the last frame", SmallClipDescription({1, 1, 1}), {"255,0,0", "255,0,0", "10,20,30"}},
        {"a palette change before the first frame", SmallClipDescription({1, 2}), {"10,20,30", "0,255,0"}},
        {"a first frame one byte short", SmallClipDescription({1, 2, 3}), {"0,255,0", "0,0,255"}},
    };
    cases[0].description.movie.insert(cases[0].description.movie.begin() + 2, {"00pc", kEntryOneBecomesGrey});
    cases[1].description.movie.insert(cases[1].description.movie.begin(), {"00pc", kEntryOneBecomesGrey});
    cases[2].description.movie[0].second.pop_back();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::string path = SaveClip(folder, c.description);
        MediaPlayback playback(DecoderApi());
        ASSERT_TRUE(playback.Open(path.c_str()));
        std::vector<std::string> twice = c.colours;
        twice.insert(twice.end(), c.colours.begin(), c.colours.end());
        EXPECT_EQ(ColoursOverTwoPasses(playback, static_cast<int>(c.colours.size())), twice);
        // The first pass as FFmpeg decodes it, where it keeps every picture.
        if (c.description.movie[0].second.size() == 32 || c.description.movie[0].first == "00pc") {
            playback.SeekToStart();
            for (int i = 0; i < static_cast<int>(c.colours.size()); ++i) {
                EXPECT_EQ(Rendered(playback, 8, 4), FfmpegPicture(path, i, 8, 4)) << "picture " << i;
                playback.Play();
                playback.Advance();
            }
        }
    }
}

// A clip whose frames are whole but whose tail is damaged plays every picture on every pass, at the
// rate its header gives (25 a second when it gives none, as the animation control plays it too).
TEST(DamagedTail, EveryWholePicturePlays) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<unsigned char>&);
        double frameInterval = 0.1;
    } cases[] = {
        {"the last index byte missing", [](std::vector<unsigned char>& b) { b.pop_back(); }},
        {"cut inside idx1", [](std::vector<unsigned char>& b) { b.resize(FindChunk(b, "idx1") + 12); }},
        {"RIFF size 0", [](std::vector<unsigned char>& b) { Put32(b, 4, 0); }},
        {"movi size too big", [](std::vector<unsigned char>& b) { Put32(b, FindChunk(b, "movi") - 4, 0x10000); }},
        {"movi size 0", [](std::vector<unsigned char>& b) { Put32(b, FindChunk(b, "movi") - 4, 0); }},
        {"no rate anywhere", [](std::vector<unsigned char>& b) {
             Put32(b, FindChunk(b, "avih") + 8, 0);       // dwMicroSecPerFrame
             Put32(b, FindChunk(b, "strh") + 8 + 20, 0);  // dwScale
             Put32(b, FindChunk(b, "strh") + 8 + 24, 0);  // dwRate
         }, 0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::vector<unsigned char> bytes = ReadBytes(SmallClip(folder, {1, 2, 3}));
        c.damage(bytes);
        WriteBytes(folder.Path("damaged.avi"), bytes);
        MediaPlayback playback(DecoderApi());
        ASSERT_TRUE(playback.Open(folder.Path("damaged.avi").c_str()));
        EXPECT_DOUBLE_EQ(playback.FrameInterval(), c.frameInterval);
        EXPECT_EQ(ColoursOverTwoPasses(playback, 3),
                  (std::vector<std::string>{"255,0,0", "0,255,0", "0,0,255", "255,0,0", "0,255,0", "0,0,255"}));
    }
}

TEST(PlayableClip, ScaledPictureFollowsTheRequestedSize) {
    MediaPlayback playback(DecoderApi());
    ASSERT_TRUE(playback.Open(ClipPath("rawvideo-bgr24.avi").c_str()));
    std::vector<unsigned char> large = Rendered(playback, 256, 192);
    ASSERT_FALSE(large.empty());
    // Every fourth pixel of the 4x picture lands near the clip's own pixel.
    std::vector<unsigned char> own = Rendered(playback);
    std::vector<unsigned char> sampled;
    for (int y = 0; y < 192; y += 4) {
        for (int x = 0; x < 256; x += 4) {
            for (int c = 0; c < 3; ++c) sampled.push_back(large[(static_cast<std::size_t>(y) * 256 + x) * 3 + c]);
        }
    }
    EXPECT_LT(MeanDifference(sampled, own), 12.0);
}

TEST(PlayableClip, CutInItsFramesPlaysThePicturesBeforeTheCut) {
    MediaPlayback playback(DecoderApi());
    ASSERT_TRUE(playback.Open(ClipPath("cut-in-frames.avi").c_str()));
    int pictures = PicturesToTheEnd(playback);
    EXPECT_GE(pictures, 2);
    EXPECT_LT(pictures, kClipFrames);
    playback.SeekToStart();
    EXPECT_TRUE(playback.HasPicture());
}

// Damaged copies of a good clip, each lying about one thing.
std::string LyingCopy(const TempFolder& folder, const char* clip, const char* name,
                      void (*damage)(std::vector<unsigned char>&)) {
    std::vector<unsigned char> bytes = ReadBytes(ClipPath(clip));
    damage(bytes);
    std::string path = folder.Path(name);
    WriteBytes(path, bytes);
    return path;
}

void HugeDimensions(std::vector<unsigned char>& bytes) {
    std::size_t strf = FindChunk(bytes, "strf");
    Put32(bytes, strf + 8 + 4, 100000);  // biWidth
    Put32(bytes, strf + 8 + 8, 100000);  // biHeight
    std::size_t avih = FindChunk(bytes, "avih");
    Put32(bytes, avih + 8 + 32, 100000);  // dwWidth
    Put32(bytes, avih + 8 + 36, 100000);  // dwHeight
}

// The frames hold 64 x 48 pixels; the header says 640 x 480.
void LargerThanTheFrames(std::vector<unsigned char>& bytes) {
    std::size_t strf = FindChunk(bytes, "strf");
    Put32(bytes, strf + 8 + 4, 640);  // biWidth
    Put32(bytes, strf + 8 + 8, 480);  // biHeight
}

void UnknownCodec(std::vector<unsigned char>& bytes) {
    std::size_t strh = FindChunk(bytes, "strh");
    std::copy_n("QQQQ", 4, bytes.begin() + static_cast<long>(strh + 8 + 4));  // fccHandler
    std::size_t strf = FindChunk(bytes, "strf");
    std::copy_n("QQQQ", 4, bytes.begin() + static_cast<long>(strf + 8 + 16));  // biCompression
}

void GarbageFrames(std::vector<unsigned char>& bytes) {
    std::size_t movi = FindChunk(bytes, "movi");
    for (std::size_t at = FindChunk(bytes, "00dc", movi); at != std::string::npos; at = FindChunk(bytes, "00dc", at + 8)) {
        std::size_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16;
        for (std::size_t i = 0; i < size && at + 8 + i < bytes.size(); ++i) bytes[at + 8 + i] = 0x5A;
    }
}

void NoVideoStream(std::vector<unsigned char>& bytes) {
    std::size_t strh = FindChunk(bytes, "strh");
    std::copy_n("txts", 4, bytes.begin() + static_cast<long>(strh + 8));  // fccType
}

// idx1 entries of the pictures moved past the file's end, in a clip with sound and without the
// OpenDML index that FFmpeg writes beside idx1 (renamed to JUNK, which every reader skips).
void PictureIndexPastTheEnd(std::vector<unsigned char>& bytes) {
    for (std::size_t at = FindChunk(bytes, "indx"); at != std::string::npos; at = FindChunk(bytes, "indx", at + 4))
        std::copy_n("JUNK", 4, bytes.begin() + static_cast<long>(at));
    std::size_t idx1 = FindChunk(bytes, "idx1");
    std::size_t entries = (bytes[idx1 + 4] | bytes[idx1 + 5] << 8 | bytes[idx1 + 6] << 16) / 16;
    for (std::size_t e = 0; e < entries; ++e) {
        std::size_t entry = idx1 + 8 + 16 * e;
        if (bytes[entry + 2] != 'd') continue;  // "00dc", not the sound's "01wb"
        unsigned offset = bytes[entry + 8] | bytes[entry + 9] << 8 | bytes[entry + 10] << 16 | bytes[entry + 11] << 24;
        Put32(bytes, entry + 8, offset + static_cast<unsigned>(bytes.size()));  // dwChunkOffset
    }
}

// An index that cannot be right is not followed: the pictures come from "movi" in order, on every pass.
TEST(DamagedIndex, PicturesComeFromTheMovieListInOrder) {
    TempFolder folder;
    std::string path = LyingCopy(folder, "rawvideo-pal8-sound.avi", "index-past-end.avi", PictureIndexPastTheEnd);
    MediaPlayback playback(DecoderApi());
    ASSERT_TRUE(playback.Open(path.c_str()));
    playback.SetRepeat(true);
    playback.Play();
    for (int i = 0; i < 2 * kClipFrames; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        ASSERT_EQ(Rendered(playback), FfmpegPicture(ClipPath("rawvideo-pal8-sound.avi"), i % kClipFrames, kClipWidth, kClipHeight));
        ASSERT_TRUE(playback.Advance());
    }
}

TEST(UnplayableFile, ShowsTheTextLineAndNoPicture) {
    TempFolder folder;
    const std::string files[] = {
        ClipPath("text.avi"),
        ClipPath("empty.avi"),
        ClipPath("png-renamed.avi"),
        ClipPath("cut-in-header.avi"),
        folder.Path("missing.avi"),
        LyingCopy(folder, "rawvideo-bgr24.avi", "huge.avi", HugeDimensions),
        LyingCopy(folder, "rawvideo-bgr24.avi", "larger.avi", LargerThanTheFrames),
        LyingCopy(folder, "mjpeg.avi", "unknown-codec.avi", UnknownCodec),
        LyingCopy(folder, "mjpeg.avi", "garbage-frames.avi", GarbageFrames),
        LyingCopy(folder, "mjpeg.avi", "no-video.avi", NoVideoStream),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        MediaPlayback playback(DecoderApi());
        EXPECT_FALSE(playback.Open(file.c_str()));
        EXPECT_EQ(playback.message(), kCannotPlayText);
        EXPECT_FALSE(playback.HasPicture());
        // Every later request is answered without reaching a decoder.
        playback.SeekToStart();
        playback.SetRepeat(true);
        playback.Play();
        EXPECT_FALSE(playback.playing());
        EXPECT_FALSE(playback.Advance());
        EXPECT_TRUE(Rendered(playback).empty());
    }
}

TEST(UnplayableFile, WithoutTheDecodingModuleTheWindowSaysSo) {
    MediaPlayback playback(nullptr);
    EXPECT_FALSE(playback.Open(ClipPath("mjpeg.avi").c_str()));
    EXPECT_EQ(playback.message(), kNoDecoderText);
}

TEST(PictureFit, KeepsProportionsAndCentres) {
    struct Case {
        int pictureWidth, pictureHeight, areaWidth, areaHeight;
        PictureRect expected;
    } cases[] = {
        {64, 48, 64, 48, {0, 0, 64, 48}},       // same size
        {64, 48, 256, 192, {0, 0, 256, 192}},   // same proportions, larger
        {64, 48, 200, 48, {68, 0, 64, 48}},     // wide area: bars left and right
        {64, 48, 64, 200, {0, 76, 64, 48}},     // tall area: bars above and below
        {1, 1000, 100, 10, {49, 0, 1, 10}},     // a sliver still gets one pixel
        {64, 48, 0, 48, {0, 0, 0, 0}},          // no area
        {64, 48, -5, -5, {0, 0, 0, 0}},         // negative sizes count as none
        {0, 48, 64, 48, {0, 0, 0, 0}},          // no picture
        {16384, 16384, 65535, 65535, {0, 0, 65535, 65535}},  // no overflow at the largest sizes
    };
    for (const Case& c : cases) {
        PictureRect got = FitPicture(c.pictureWidth, c.pictureHeight, c.areaWidth, c.areaHeight);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}
