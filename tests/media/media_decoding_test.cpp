// The media window's decoding and playback rules against clips that FFmpeg made, and against files that
// are not playable: a text that names the file and says why, never a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "clip_files.h"
#include "platform/controls/avi_clip_reader.h"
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

// Pictures wider than the window ever draws, in a header of sizes FFmpeg takes.
void WiderThanAnyPicture(std::vector<unsigned char>& bytes) {
    std::size_t strf = FindChunk(bytes, "strf");
    Put32(bytes, strf + 8 + 4, 20000);  // biWidth
    Put32(bytes, strf + 8 + 8, 4);      // biHeight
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
// The idx1 entries of the pictures, in a clip with sound and without the OpenDML index that FFmpeg
// writes beside idx1 (renamed to JUNK, which every reader skips), each given a new dwChunkOffset.
void MovePictureIndex(std::vector<unsigned char>& bytes, unsigned (*moved)(unsigned offset, unsigned first, std::size_t size)) {
    for (std::size_t at = FindChunk(bytes, "indx"); at != std::string::npos; at = FindChunk(bytes, "indx", at + 4))
        std::copy_n("JUNK", 4, bytes.begin() + static_cast<long>(at));
    std::size_t idx1 = FindChunk(bytes, "idx1");
    std::size_t entries = (bytes[idx1 + 4] | bytes[idx1 + 5] << 8 | bytes[idx1 + 6] << 16) / 16;
    unsigned first = 0;
    bool haveFirst = false;
    for (std::size_t e = 0; e < entries; ++e) {
        std::size_t entry = idx1 + 8 + 16 * e;
        if (bytes[entry + 2] != 'd') continue;  // "00dc", not the sound's "01wb"
        unsigned offset = bytes[entry + 8] | bytes[entry + 9] << 8 | bytes[entry + 10] << 16 | bytes[entry + 11] << 24;
        if (!haveFirst) first = offset, haveFirst = true;
        Put32(bytes, entry + 8, moved(offset, first, bytes.size()));  // dwChunkOffset
    }
}

// An index that is not right is not followed: the pictures come from "movi" in order, on every pass.
TEST(DamagedIndex, PicturesComeFromTheMovieListInOrder) {
    const struct Case {
        const char* what;
        void (*damage)(std::vector<unsigned char>&);
    } cases[] = {
        {"past the end", [](std::vector<unsigned char>& b) {
             MovePictureIndex(b, [](unsigned offset, unsigned, std::size_t size) { return offset + static_cast<unsigned>(size); });
         }},
        {"all at the first picture", [](std::vector<unsigned char>& b) {
             MovePictureIndex(b, [](unsigned, unsigned first, std::size_t) { return first; });
         }},
    };
    std::vector<std::vector<unsigned char>> pictures = FfmpegPictures(ClipPath("rawvideo-pal8-sound.avi"), kClipWidth, kClipHeight);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kClipFrames));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::string path = LyingCopy(folder, "rawvideo-pal8-sound.avi", "damaged-index.avi", c.damage);
        MediaPlayback playback(DecoderApi());
        ASSERT_TRUE(playback.Open(path.c_str()));
        playback.SetRepeat(true);
        playback.Play();
        for (int i = 0; i < 2 * kClipFrames; ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            ASSERT_EQ(Rendered(playback), pictures[static_cast<std::size_t>(i % kClipFrames)]);
            ASSERT_TRUE(playback.Advance());
        }
    }
}

// ----- Every picture and its time, on the first pass and after going back to the start -------------

using Picture = std::vector<unsigned char>;

// The picture of every frame slot of a clip as the animation control's reader shows it, as RGB.
std::vector<Picture> ControlSlots(const animate_test::Bytes& clip) {
    platform::AviClip read;
    if (!platform::ReadAviClip(clip.data(), clip.size(), read)) return {};
    std::vector<Picture> slots;
    for (std::size_t frame = 0; frame < read.frames.size(); ++frame) {
        Picture rgb;
        for (int y = 0; y < read.height; ++y) {
            for (int x = 0; x < read.width; ++x) {
                RGBQUAD colour = read.PixelColour(frame, x, y);
                rgb.insert(rgb.end(), {colour.rgbRed, colour.rgbGreen, colour.rgbBlue});
            }
        }
        slots.push_back(rgb);
    }
    return slots;
}

// The picture of every frame slot as the media window plays the clip in a loop from its opening: each
// picture for as many slots as it stands, until `count` slots are shown.
std::vector<Picture> WindowSlots(MediaPlayback& playback, int width, int height, std::size_t count) {
    std::vector<Picture> slots;
    playback.SetRepeat(true);
    playback.Play();
    while (slots.size() < count) {
        Picture rgb = Rendered(playback, width, height);
        long stands = std::lround(playback.PictureDuration() / playback.FrameInterval());
        for (long i = 0; i < std::max(stands, 1L) && slots.size() < count + 100; ++i) slots.push_back(rgb);
        if (!playback.Advance()) break;
    }
    return slots;
}

// Each slot by the number of the first expected picture it shows, or "?" for a picture that is none of
// them, so that a failure reads as a list of picture numbers.
std::vector<std::string> Named(const std::vector<Picture>& slots, const std::vector<Picture>& expected, double tolerance) {
    std::vector<std::string> names;
    for (const Picture& slot : slots) {
        std::string name = "?";
        for (std::size_t i = 0; i < expected.size() && name == "?"; ++i) {
            if (slot.size() == expected[i].size() && MeanDifference(slot, expected[i]) <= tolerance)
                name = std::to_string(i);
        }
        names.push_back(name);
    }
    return names;
}

// Ten pictures of ten colours, 8 x 4 pixels at 10 frames a second.
animate_test::ClipDescription TenPictures() {
    animate_test::ClipDescription description = SmallClipDescription({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    description.palette.clear();
    for (int i = 0; i < 10; ++i) {
        description.palette.push_back({static_cast<std::uint8_t>(25 * i), static_cast<std::uint8_t>(250 - 20 * i),
                                       static_cast<std::uint8_t>(i % 2 ? 200 : 40)});
    }
    return description;
}

// idx1 of a clip of the tests' own writing: the dwChunkOffset field of each entry.
std::vector<std::size_t> IndexOffsetFields(const animate_test::Bytes& clip) {
    std::vector<std::size_t> fields;
    std::size_t idx1 = FindChunk(clip, "idx1");
    std::size_t entries = (clip[idx1 + 4] | clip[idx1 + 5] << 8) / 16;
    for (std::size_t e = 0; e < entries; ++e) fields.push_back(idx1 + 8 + 16 * e + 8);
    return fields;
}

std::uint32_t Get32(const animate_test::Bytes& clip, std::size_t at) {
    return clip[at] | clip[at + 1] << 8 | clip[at + 2] << 16 | static_cast<std::uint32_t>(clip[at + 3]) << 24;
}

// An RLE8 frame of 8 x 4 (bottom row first) that sets only pixel (x, y) of the picture before.
animate_test::Bytes RleOnePixel(std::uint8_t x, std::uint8_t rowFromBottom, std::uint8_t index) {
    return {0, 2, x, rowFromBottom, 1, index, 0, 1};  // delta to (x, row), one pixel, end of picture
}
// An RLE8 key frame of 8 x 4 of one index.
animate_test::Bytes RleFilled(std::uint8_t index) {
    return {8, index, 0, 0, 8, index, 0, 0, 8, index, 0, 0, 8, index, 0, 1};
}

struct OwnClipCase {
    const char* what;
    animate_test::Bytes (*clip)();
};

const OwnClipCase kOwnClipCases[] = {
    {"index offsets shifted by the same large amount, inside the file",
     [] {
         animate_test::Bytes clip = animate_test::WriteClip(TenPictures());
         for (std::size_t field : IndexOffsetFields(clip)) Put32(clip, field, Get32(clip, field) + 200);
         return clip;
     }},
    {"index offsets all the same",
     [] {
         animate_test::Bytes clip = animate_test::WriteClip(TenPictures());
         std::vector<std::size_t> fields = IndexOffsetFields(clip);
         for (std::size_t field : fields) Put32(clip, field, Get32(clip, fields[0]));
         return clip;
     }},
    {"index offsets of the frames in reverse order",
     [] {
         animate_test::Bytes clip = animate_test::WriteClip(TenPictures());
         std::vector<std::size_t> fields = IndexOffsetFields(clip);
         std::vector<std::uint32_t> offsets;
         for (std::size_t field : fields) offsets.push_back(Get32(clip, field));
         for (std::size_t e = 0; e < fields.size(); ++e) Put32(clip, fields[e], offsets[fields.size() - 1 - e]);
         return clip;
     }},
    {"a stream header that claims 4294967295 frames",
     [] {
         animate_test::Bytes clip = animate_test::WriteClip(TenPictures());
         Put32(clip, FindChunk(clip, "strh") + 8 + 32, 0xFFFFFFFFu);  // dwLength
         return clip;
     }},
    {"a stream header that starts the stream at frame 3 (dwStart), and a palette change after the last frame",
     [] {
         animate_test::ClipDescription description = TenPictures();
         description.movie.push_back({"00pc", kEntryOneBecomesGrey});
         animate_test::Bytes clip = animate_test::WriteClip(description);
         Put32(clip, FindChunk(clip, "strh") + 8 + 28, 3);  // dwStart
         return clip;
     }},
    {"empty frames inside and at the end",
     [] {
         animate_test::ClipDescription description = TenPictures();
         description.movie[2].second.clear();
         description.movie[8].second.clear();
         description.movie[9].second.clear();
         return animate_test::WriteClip(description);
     }},
    {"a palette change before the first frame and after the last",
     [] {
         animate_test::ClipDescription description = TenPictures();
         description.movie.insert(description.movie.begin(), {"00pc", kEntryOneBecomesGrey});
         description.movie.push_back({"00pc", {0, 2, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0}});  // entries 0 and 1
         return animate_test::WriteClip(description);
     }},
    {"an RLE8 clip whose first frame is not a key frame",
     [] {
         animate_test::ClipDescription description = SmallClipDescription({});
         description.compression = BI_RLE8;
         description.movie = {{"00dc", RleOnePixel(2, 1, 3)}, {"00dc", RleOnePixel(5, 3, 4)}, {"00dc", RleFilled(2)},
                              {"00dc", RleOnePixel(0, 0, 1)}};
         return animate_test::WriteClip(description);
     }},
    {"stray bytes after a table of 16 colours",
     [] {
         animate_test::ClipDescription description = SmallClipDescription({1, 2, 3, 15, 20});
         description.colourCount = 16;
         description.palette.resize(16, {70, 80, 90});
         for (int i = 0; i < 256; ++i) description.palette.push_back({static_cast<std::uint8_t>(i), 99, 11});
         return animate_test::WriteClip(description);
     }},
};

// The media window agrees with the animation control on every frame of the clip, on the first pass
// and on the pass after going back to the start.
TEST(EveryPicture, AsTheControlShowsItOnEveryPass) {
    for (const OwnClipCase& c : kOwnClipCases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        animate_test::Bytes clip = c.clip();
        WriteBytes(folder.Path("clip.avi"), clip);
        std::vector<Picture> control = ControlSlots(clip);
        ASSERT_FALSE(control.empty()) << "the control does not read the clip";
        MediaPlayback playback(DecoderApi());
        ASSERT_TRUE(playback.Open(folder.Path("clip.avi").c_str())) << playback.message();
        std::vector<Picture> twice = control;
        twice.insert(twice.end(), control.begin(), control.end());
        EXPECT_EQ(Named(WindowSlots(playback, 8, 4, twice.size()), control, 0), Named(twice, control, 0));
    }
}

// Decoders that hold pictures back to reorder B-frames give each picture late: the window still shows
// every picture for one frame time and loops in the clip's own second.
TEST(EveryPicture, ADecoderDelayHoldsNoPictureLonger) {
    for (const char* name : {"mpeg4-bframes.avi", "h264-bframes.avi", "h264-444-bframes.avi"}) {
        SCOPED_TRACE(name);
        std::string path = ClipPath(name);
        if (!std::ifstream(path)) {
            if (std::string(name).rfind("h264", 0) == 0) continue;  // made only where FFmpeg has an encoder
            FAIL() << "make_clips.sh did not make " << path;
        }
        std::vector<Picture> ffmpeg = FfmpegPictures(path, kClipWidth, kClipHeight);
        ASSERT_EQ(ffmpeg.size(), 10u);
        MediaPlayback playback(DecoderApi());
        ASSERT_TRUE(playback.Open(path.c_str())) << playback.message();
        std::vector<Picture> twice = ffmpeg;
        twice.insert(twice.end(), ffmpeg.begin(), ffmpeg.end());
        EXPECT_EQ(Named(WindowSlots(playback, kClipWidth, kClipHeight, twice.size()), ffmpeg, 3.0),
                  Named(twice, ffmpeg, 3.0));
        playback.SeekToStart();
        playback.Play();
        double loop = 0;
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(playback.PictureDuration(), 0.1, 1e-9) << "picture " << i;
            loop += playback.PictureDuration();
            playback.Advance();
        }
        EXPECT_NEAR(loop, 1.0, 1e-9);
    }
}

// The window names the file and says why it cannot be played; every later request is answered without
// reaching a decoder.
TEST(UnplayableFile, TheTextNamesTheFileAndSaysWhy) {
    TempFolder folder;
    std::filesystem::create_directory(folder.Path("folder.avi"));
    ASSERT_EQ(mkfifo(folder.Path("pipe.avi").c_str(), 0600), 0);  // opened without waiting for a writer
    const struct Case {
        std::string file;
        const char* reason;
    } cases[] = {
        {ClipPath("text.avi"), "it is not an AVI file"},
        {ClipPath("empty.avi"), "it is not an AVI file"},
        {ClipPath("png-renamed.avi"), "it is not an AVI file"},
        {ClipPath("cut-in-header.avi"), "it is damaged (its headers cannot be read)"},
        {folder.Path("missing.avi"), "it cannot be read (No such file or directory)"},
        {folder.Path("folder.avi"), "it is a folder"},
        {folder.Path("pipe.avi"), "it is not a plain file"},
        {LyingCopy(folder, "rawvideo-bgr24.avi", "huge.avi", HugeDimensions),
         "it is damaged (its picture size is not usable)"},
        {LyingCopy(folder, "rawvideo-bgr24.avi", "wide.avi", WiderThanAnyPicture),
         "its pictures are too large (20000 x 4 pixels)"},
        {LyingCopy(folder, "rawvideo-bgr24.avi", "larger.avi", LargerThanTheFrames),
         "it is damaged (none of its pictures can be decoded)"},
        {LyingCopy(folder, "mjpeg.avi", "unknown-codec.avi", UnknownCodec),
         "its video ('QQQQ') cannot be decoded here"},
        {LyingCopy(folder, "mjpeg.avi", "garbage-frames.avi", GarbageFrames),
         "it is damaged (none of its pictures can be decoded)"},
        {LyingCopy(folder, "mjpeg.avi", "no-video.avi", NoVideoStream), "it holds no video stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MediaPlayback playback(DecoderApi());
        EXPECT_FALSE(playback.Open(c.file.c_str()));
        std::string name = c.file.substr(c.file.rfind('/') + 1);
        EXPECT_EQ(playback.message(), name + " cannot be played:\n" + c.reason + ".");
        EXPECT_FALSE(playback.HasPicture());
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
    EXPECT_EQ(playback.message(), std::string("mjpeg.avi cannot be played:\n") + kNoDecoderReason + ".");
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
