// reelsmith-make with frames that are no bitmaps: PNG, GIF and video files made by ImageMagick and
// FFmpeg, decoded through the media module, every picture in order at its file's own timing.
#include <gtest/gtest.h>

#include "platform/controls/avi_clip_reader.h"
#include "tests/avi/avi_test_support.h"
#include "tests/make/make_run.h"

using namespace avitest;
using maketest::MakeRun;
using maketest::RunMake;

namespace {

constexpr int kSide = 20;

class FrameFormats : public testing::Test {
protected:
    void Shell(const std::string& command) {
        int status = 0;
        RunCommand("cd " + Quoted(folder.path()) + " && " + command, &status);
        ASSERT_EQ(status, 0) << command;
    }
    // A picture of one colour, as ImageMagick writes it in the form the name says.
    void Flat(const std::string& colour, const std::string& name) {
        Shell("convert -size " + std::to_string(kSide) + "x" + std::to_string(kSide) + " xc:" + colour + " " + name);
    }
    // The colour of the top-left pixel of every frame of the clip, as FFmpeg decodes it.
    std::vector<std::string> FrameColours(const std::string& clip) {
        Bytes rgb = DecodeToRgb(folder.Path(clip));
        std::vector<std::string> colours;
        const std::size_t frameBytes = 3 * kSide * kSide;
        for (std::size_t at = 0; at + frameBytes <= rgb.size(); at += frameBytes) {
            char text[8];
            std::snprintf(text, sizeof text, "%02x%02x%02x", rgb[at], rgb[at + 1], rgb[at + 2]);
            colours.push_back(text);
        }
        return colours;
    }
    TempFolder folder;
};

const std::string kRed = "ff0000", kGreen = "00ff00", kBlue = "0000ff", kWhite = "ffffff";

}  // namespace

TEST_F(FrameFormats, StillImagesAreOneFrameEachInTheOrderGiven) {
    Flat("red", "a.png");
    Flat("lime", "PNG8:b.png");        // indexed
    Flat("blue", "PNG32:c.png");       // with alpha
    Flat("white", "d.jpg");
    Flat("lime", "e.tiff");
    MakeRun run = RunMake(folder, "-o out.avi a.png b.png c.png d.jpg e.tiff a.png");
    ASSERT_EQ(run.status, 0) << run.err;
    ProbedStream probed = Probe(folder.Path("out.avi"));
    EXPECT_EQ(probed.frameRate, "2/1") << "stills take the default rate";
    EXPECT_EQ(probed.frames, 6);
    EXPECT_EQ(FrameColours("out.avi"), (std::vector<std::string>{kRed, kGreen, kBlue, kWhite, kGreen, kRed}));
}

TEST_F(FrameFormats, AGifKeepsItsFrameDelaysByRepeatingFrames) {
    Flat("red", "r.png");
    Flat("lime", "g.png");
    Flat("blue", "b.png");
    struct Case {
        const char* delays;  // ImageMagick's -delay before each picture, in hundredths of a second
        const char* arguments;
        const char* rate;
        std::vector<std::string> frames;
    } cases[] = {
        // 10, 25 and 10 hundredths are 2, 5 and 2 frames of 5 hundredths.
        {"-delay 10 r.png -delay 25 g.png -delay 10 b.png", "", "20/1",
         {kRed, kRed, kGreen, kGreen, kGreen, kGreen, kGreen, kBlue, kBlue}},
        {"-delay 50 r.png -delay 50 g.png -delay 50 b.png", "", "2/1", {kRed, kGreen, kBlue}},
        {"-delay 4 r.png -delay 12 g.png", "", "25/1", {kRed, kGreen, kGreen, kGreen}},
        // -r sets the rate; the delays still count against each other.
        {"-delay 10 r.png -delay 30 g.png", "-r 7", "7/1", {kRed, kGreen, kGreen, kGreen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delays);
        Shell(std::string("convert ") + c.delays + " anim.gif");
        MakeRun run = RunMake(folder, std::string(c.arguments) + " -o out.avi anim.gif");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Probe(folder.Path("out.avi")).frameRate, c.rate);
        EXPECT_EQ(FrameColours("out.avi"), c.frames);
    }
}

// Two pictures, the second shown for 300 s: 3001 frames at the GIF's step (its delay of 1 hundredth is
// read as 10, as browsers do), far more than an AVI file holds at this size. The length is known before anything is written, and the old clip stays.
TEST_F(FrameFormats, AGifTooLongForAnAviFileIsRefusedBeforeTheOutputIsTouched) {
    Shell("convert -size 1200x1200 xc:red r.png && convert -size 1200x1200 xc:blue b.png");
    Shell("convert -delay 1 r.png -delay 30000 b.png anim.gif");
    const Bytes old = OldClipBytes();
    WriteWholeFile(folder.Path("out.avi"), old);
    MakeRun run = RunMake(folder, "-o out.avi anim.gif");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "reelsmith-make: out.avi: would be too large for an AVI file: at most 1491 frames of 1200 x "
                       "1200 fit, not 3001\n");
    EXPECT_EQ(ReadWholeFile(folder.Path("out.avi")), old);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"anim.gif", "b.png", "out.avi", "r.png"}));
}

TEST_F(FrameFormats, AVideoGivesEveryFrameAtItsRateUnlessTheRateIsGiven) {
    // Two seconds at 10 frames a second: red, then blue.
    Shell("ffmpeg -v error -y -f lavfi -i color=c=red:size=20x20:rate=10:duration=1 -f lavfi -i "
          "color=c=blue:size=20x20:rate=10:duration=1 -filter_complex concat=n=2:v=1 -c:v mpeg4 -q:v 2 clip.mp4");
    struct Case {
        const char* arguments;
        const char* rate;
    } cases[] = {{"-o out.avi clip.mp4", "10/1"}, {"-r 4 -o out.avi clip.mp4", "4/1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        MakeRun run = RunMake(folder, c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        ProbedStream probed = Probe(folder.Path("out.avi"));
        EXPECT_EQ(probed.frameRate, c.rate);
        EXPECT_EQ(probed.frames, 20);
        std::vector<std::string> colours = FrameColours("out.avi");
        ASSERT_EQ(colours.size(), 20u);
        // A lossy codec comes close to the colours; the frames must be red first, blue after.
        EXPECT_EQ(colours.front().substr(0, 1), "f") << colours.front();
        EXPECT_EQ(colours.back().substr(4, 1), "f") << colours.back();
        EXPECT_EQ(colours[9].substr(0, 1), "f");
        EXPECT_EQ(colours[10].substr(4, 1), "f");
    }
}

// A video of 29.97 frames a second keeps its rate exactly, as 30000 / 1001 in the stream header, which
// the animation control honours as FFmpeg does.
TEST_F(FrameFormats, AVideoRateThatIsNotWholeIsKeptExactly) {
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=20x20:rate=30000/1001:duration=1 -c:v mpeg4 -q:v 2 clip.mp4");
    MakeRun run = RunMake(folder, "-o out.avi clip.mp4");
    ASSERT_EQ(run.status, 0) << run.err;
    ProbedStream probed = Probe(folder.Path("out.avi"));
    EXPECT_EQ(probed.frameRate, "30000/1001");
    EXPECT_EQ(probed.frames, 30);
    Bytes file = ReadWholeFile(folder.Path("out.avi"));
    platform::AviClip clip;
    ASSERT_TRUE(platform::ReadAviClip(file.data(), file.size(), clip));
    EXPECT_EQ(clip.microSecPerFrame, 33366u);
}

TEST_F(FrameFormats, BitmapsAndAnimationsMixAndTheAnimationSetsTheRate) {
    MakeBitmapFiles({{folder.Path("title.bmp"), kSide, kSide, -1}});
    Flat("red", "r.png");
    Flat("blue", "b.png");
    Shell("convert -delay 20 r.png -delay 20 b.png anim.gif");
    MakeRun run = RunMake(folder, "--rle -o out.avi title.bmp anim.gif title.bmp");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Probe(folder.Path("out.avi")).frameRate, "5/1");
    std::vector<std::string> colours = FrameColours("out.avi");
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours[1], kRed);
    EXPECT_EQ(colours[2], kBlue);
    EXPECT_EQ(colours[0], colours[3]);
}

// What a file holds decides how it is read: a PNG named .bmp is decoded by the media module, a bitmap
// named .png by the program's own decoder, whose Save-command rule (--window-colour-key) shows it.
TEST_F(FrameFormats, EveryFrameGoesByWhatItHoldsNotByItsName) {
    Flat("red", "PNG:png-named.bmp");
    Flat("blue", "BMP3:bitmap-named.png");
    Flat("lime", "GIF:gif-named.dib");
    MakeRun run = RunMake(folder, "-o out.avi png-named.bmp bitmap-named.png gif-named.dib");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FrameColours("out.avi"), (std::vector<std::string>{kRed, kBlue, kGreen}));
    Shell("convert -size 20x20 xc:blue -type Palette BMP3:paletted.png");
    run = RunMake(folder, "--window-colour-key -o out.avi paletted.png");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FrameColours("out.avi"), (std::vector<std::string>{kWhite})) << "not read by the bitmap decoder";
}

TEST_F(FrameFormats, BitmapsAloneNeverLoadTheMediaModule) {
    MakeBitmapFiles({{folder.Path("a.bmp"), kSide, kSide, 1}});
    Flat("red", "a.png");
    // The dynamic loader names every library it opens.
    auto loaded = [&](const std::string& frames) {
        MakeRun run = RunMake(folder, "-o out.avi " + frames + " 2>&1 >/dev/null; LD_DEBUG=files " +
                                          Quoted(REELSMITH_MAKE) + " -o out.avi " + frames);
        return run.err.find("libavcodec") != std::string::npos;
    };
    EXPECT_FALSE(loaded("a.bmp"));
    Shell("cp a.bmp bitmap.png");
    EXPECT_FALSE(loaded("a.bmp bitmap.png")) << "a bitmap named .png";
    EXPECT_TRUE(loaded("a.bmp a.png")) << "the check itself sees nothing";
}

struct RefusedCase {
    const char* name;
    std::string make;  // shell commands that make the frames
    const char* arguments;
    const char* message;  // the whole line
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedFrames : public FrameFormats, public testing::WithParamInterface<RefusedCase> {};

// For the cases' commands: where FFmpeg's own reading of FILE puts picture K, so that a file is cut inside
// that picture (cut_inside FILE K) or just before it (cut_before FILE K).
const std::string kPicturePlaces =
    "picture_place() { ffprobe -v error -select_streams v -show_entries packet=size,pos -of csv=p=0 \"$1\" |"
    " awk -F, -v k=$2 -v part=$3 'NR == k { print $2 + int($1 * part) }'; };"
    " cut_inside() { head -c $(picture_place \"$1\" $2 0.5) \"$1\"; };"
    " cut_before() { head -c $(picture_place \"$1\" $2 0) \"$1\"; }; ";

// Flips the bytes of a PNG chunk's checksum: of IHDR, or of the first IDAT.
const std::string kSpoilChecksum =
    "python3 -c \"import sys; d = bytearray(open('good.png', 'rb').read()); i = d.find(sys.argv[1].encode());"
    " n = int.from_bytes(d[i - 4:i], 'big'); d[i + 4 + n] ^= 0xff; open(sys.argv[2], 'wb').write(d)\"";

TEST_P(RefusedFrames, NameTheFileAndTheReasonBeforeAnythingIsWritten) {
    const RefusedCase& c = GetParam();
    Flat("red", "good.png");
    Shell(kPicturePlaces + c.make);
    WriteWholeFile(folder.Path("out.avi"), OldClipBytes());
    std::vector<std::string> before = folder.Names();
    MakeRun run = RunMake(folder, c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(c.message) + "\n");
    EXPECT_EQ(ReadWholeFile(folder.Path("out.avi")), OldClipBytes());
    EXPECT_EQ(folder.Names(), before) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFrames,
    testing::Values(
        RefusedCase{"Text", "echo 'no picture' > notes.txt", "-o out.avi good.png notes.txt",
                    "reelsmith-make: notes.txt: cannot be decoded: Invalid data found when processing input"},
        RefusedCase{"CutPng", "head -c 60 good.png > cut.png", "-o out.avi good.png cut.png",
                    "reelsmith-make: cut.png: is damaged: picture 1 cannot be decoded (Invalid data found when "
                    "processing input)"},
        RefusedCase{"PngHeaderFailsItsChecksum", kSpoilChecksum + " IHDR bad.png", "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 cannot be decoded (Invalid data found when "
                    "processing input)"},
        RefusedCase{"PngDataFailsItsChecksum", kSpoilChecksum + " IDAT bad.png", "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 cannot be decoded (Invalid data found when "
                    "processing input)"},
        // The GIF reader drops a picture cut short; the count of pictures it found tells.
        RefusedCase{"AnimationCutInsideAPicture",
                    "ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=5:duration=1 anim.gif && "
                    "cut_inside anim.gif 4 > cut.gif",
                    "-o out.avi good.png cut.gif", "reelsmith-make: cut.gif: is cut short: it breaks off at picture 4"},
        RefusedCase{"VideoCutInsideAPicture",
                    "ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=10:duration=1 -c:v mpeg4 "
                    "-movflags +frag_keyframe+empty_moov clip.mp4 && cut_inside clip.mp4 6 > cut.mp4",
                    "-o out.avi cut.mp4", "reelsmith-make: cut.mp4: is cut short: it ends inside picture 6"},
        // An AVI without its index: the frame count in its header tells.
        RefusedCase{"VideoCutBetweenPictures",
                    "ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=10:duration=1 -c:v mpeg4 clip.avi && "
                    "cut_before clip.avi 6 > cut.avi",
                    "-o out.avi cut.avi", "reelsmith-make: cut.avi: is cut short: it breaks off at picture 6"},
        RefusedCase{"SoundOnly", "ffmpeg -v error -y -f lavfi -i sine=duration=0.2 sound.wav",
                    "-o out.avi good.png sound.wav", "reelsmith-make: sound.wav: holds no picture (no video stream)"},
        RefusedCase{"Missing", "true", "-o out.avi good.png missing.png",
                    "reelsmith-make: missing.png: does not exist"},
        // Neither decoder reads it; its name says bitmap, so the bitmap decoder says what it starts like.
        RefusedCase{"TextNamedBmp", "echo 'no picture' > notes.bmp", "-o out.avi good.png notes.bmp",
                    "reelsmith-make: notes.bmp: is not a bitmap (it starts like a text file)"}),
    [](const auto& info) { return std::string(info.param.name); });
