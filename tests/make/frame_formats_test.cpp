// reelsmith-make with frames that are no bitmaps: PNG, GIF and video files made by ImageMagick and
// FFmpeg, decoded through the media module, every picture in order at its file's own timing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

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

// For the cases' commands: damage written byte by byte with python3.
//   spoil_crc IN CHUNK OUT     flips a byte of the checksum of the first chunk of that type
//   add_chunk IN CHUNK HEX OUT puts a chunk with that data and a wrong checksum after IHDR
//   flip IN OFFSET OUT         flips bit 4 of the byte at OFFSET
//   gif_cut_at_sub_block IN K OUT  cuts a GIF after the first sub-block of picture K
//   avi_cut_after IN K OUT     cuts an AVI after the chunk of its K-th frame
//   rle_spoil IN K HOW OUT     spoils the K-th frame chunk (from 1) of an RLE8 AVI: "overrun" makes its
//                              first run longer than a row, "unended" turns its end code into a line end
const std::string kDamage =
    "spoil_crc() { python3 -c \"import sys; d = bytearray(open(sys.argv[1], 'rb').read());"
    " i = d.find(sys.argv[2].encode()); n = int.from_bytes(d[i - 4:i], 'big'); d[i + 4 + n] ^= 0xff;"
    " open(sys.argv[3], 'wb').write(d)\" \"$@\"; };"
    " add_chunk() { python3 -c \"import sys, zlib; d = open(sys.argv[1], 'rb').read(); t = sys.argv[2].encode();"
    " b = bytes.fromhex(sys.argv[3]); c = len(b).to_bytes(4, 'big') + t + b +"
    " ((zlib.crc32(t + b) ^ 1).to_bytes(4, 'big')); open(sys.argv[4], 'wb').write(d[:33] + c + d[33:])\" \"$@\"; };"
    " flip() { python3 -c \"import sys; d = bytearray(open(sys.argv[1], 'rb').read()); d[int(sys.argv[2])] ^= 0x10;"
    " open(sys.argv[3], 'wb').write(d)\" \"$@\"; };"
    " gif_cut_at_sub_block() { python3 -c \"import sys\nd = open(sys.argv[1], 'rb').read(); k = int(sys.argv[2])\n"
    "i = 13 + (3 << ((d[10] & 7) + 1) if d[10] & 128 else 13); n = 0\nwhile True:\n"
    "  if d[i] == 0x21:\n    i += 2\n    while d[i]: i += d[i] + 1\n    i += 1\n"
    "  else:\n    n += 1; i += 10 + (3 << ((d[i + 9] & 7) + 1) if d[i + 9] & 128 else 0) + 1\n"
    "    if n == k: i += d[i] + 1; break\n    while d[i]: i += d[i] + 1\n    i += 1\n"
    "open(sys.argv[3], 'wb').write(d[:i])\" \"$@\"; };"
    " avi_cut_after() { python3 -c \"import sys; d = open(sys.argv[1], 'rb').read(); i = d.find(b'movi') + 4\n"
    "for _ in range(int(sys.argv[2])): i = d.find(b'00d', i); n = int.from_bytes(d[i + 4:i + 8], 'little');"
    " i += 8 + n + n % 2\nopen(sys.argv[3], 'wb').write(d[:i])\" \"$@\"; };"
    " rle_spoil() { python3 -c \"import sys; d = bytearray(open(sys.argv[1], 'rb').read()); i = 0\n"
    "for _ in range(int(sys.argv[2])): i = d.find(b'00dc', i + 1)\nn = int.from_bytes(d[i + 4:i + 8], 'little')\n"
    "if sys.argv[3] == 'overrun': d[i + 8] = 0xff\nelse: d[i + 8 + n - 1] = 0\n"
    "open(sys.argv[4], 'wb').write(d)\" \"$@\"; }; ";

TEST_P(RefusedFrames, NameTheFileAndTheReasonBeforeAnythingIsWritten) {
    const RefusedCase& c = GetParam();
    Flat("red", "good.png");
    Shell(kPicturePlaces + kDamage + c.make);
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
                    "reelsmith-make: cut.png: is cut short: it ends inside picture 1"},
        RefusedCase{"PngHeaderFailsItsChecksum", "spoil_crc good.png IHDR bad.png", "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its IHDR chunk)"},
        RefusedCase{"PngDataFailsItsChecksum", "spoil_crc good.png IDAT bad.png", "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its IDAT chunk)"},
        // FFmpeg's reader skips ancillary chunks, or checks none between the pictures of an animation.
        RefusedCase{"PngGammaFailsItsChecksum", "add_chunk good.png gAMA 0000b18f bad.png",
                    "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its gAMA chunk)"},
        RefusedCase{"PngChromaticitiesFailItsChecksum",
                    "add_chunk good.png cHRM 00007a26000080840000fa00000080e8000075300000ea6000003a9800001770 bad.png",
                    "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its cHRM chunk)"},
        RefusedCase{"PngBackgroundFailsItsChecksum", "add_chunk good.png bKGD 00ff00ff00ff bad.png",
                    "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its bKGD chunk)"},
        RefusedCase{"PngPixelSizeFailsItsChecksum", "add_chunk good.png pHYs 00000b1300000b1301 bad.png",
                    "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its pHYs chunk)"},
        RefusedCase{"PngTimeFailsItsChecksum", "add_chunk good.png tIME 07e60c190c0000 bad.png",
                    "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its tIME chunk)"},
        RefusedCase{"PngTextFailsItsChecksum", "add_chunk good.png tEXt 436f6d6d656e7400686921 bad.png",
                    "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its tEXt chunk)"},
        RefusedCase{"PngEndFailsItsChecksum", "spoil_crc good.png IEND bad.png", "-o out.avi good.png bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its IEND chunk)"},
        RefusedCase{"AnimatedPngControlFailsItsChecksum",
                    "ffmpeg -v error -f lavfi -i testsrc=size=16x12:rate=5 -frames 20 -plays 0 -f apng anim.png && "
                    "spoil_crc anim.png acTL bad.png",
                    "-o out.avi bad.png",
                    "reelsmith-make: bad.png: is damaged: picture 1 fails its checksum (in its acTL chunk)"},
        // Its acTL declares 20 pictures; the file ends before the sixth.
        RefusedCase{"AnimatedPngCutShortOfItsCount",
                    "ffmpeg -v error -f lavfi -i testsrc=size=16x12:rate=5 -frames 20 -plays 0 -f apng anim.png && "
                    "head -c $(grep -boa fcTL anim.png | sed -n 6p | cut -d: -f1) anim.png > cut.png",
                    "-o out.avi cut.png", "reelsmith-make: cut.png: is cut short: it ends inside picture 5"},
        RefusedCase{"AnimationCutInsideAPicture",
                    "ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=5:duration=1 anim.gif && "
                    "cut_inside anim.gif 4 > cut.gif",
                    "-o out.avi good.png cut.gif", "reelsmith-make: cut.gif: is cut short: it ends inside picture 4"},
        // FFmpeg's GIF reader takes the file's end for the picture's last sub-block.
        RefusedCase{"AnimationCutAtASubBlockInsideAPicture",
                    "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5:duration=1 anim.gif && "
                    "gif_cut_at_sub_block anim.gif 3 cut.gif",
                    "-o out.avi good.png cut.gif", "reelsmith-make: cut.gif: is cut short: it ends inside picture 3"},
        RefusedCase{"AnimationWithoutItsTrailer",
                    "ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=5:duration=1 anim.gif && "
                    "head -c -1 anim.gif > cut.gif",
                    "-o out.avi cut.gif", "reelsmith-make: cut.gif: is cut short: it breaks off after picture 5"},
        // FFmpeg takes the frames found for the length of an AVI without its index; its header declares 20.
        RefusedCase{"OwnClipCutAfterAPicture",
                    "ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=5:duration=4 -c:v rawvideo -pix_fmt bgr24 "
                    "src.avi && " + std::string(REELSMITH_MAKE) +
                        " -o clip.avi src.avi && avi_cut_after clip.avi 18 cut.avi",
                    "-o out.avi cut.avi", "reelsmith-make: cut.avi: is cut short: it breaks off at picture 19"},
        RefusedCase{"MatroskaCutInsideAPicture",
                    "ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=10:duration=1 -c:v mpeg4 clip.mkv && "
                    "cut_inside clip.mkv 6 > cut.mkv",
                    "-o out.avi cut.mkv", "reelsmith-make: cut.mkv: is cut short: it breaks off after picture 5"},
        RefusedCase{"MpegTsCutInsideAPicture",
                    "ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=10:duration=1 -c:v mpeg4 clip.ts && "
                    "head -c 3100 clip.ts > cut.ts",
                    "-o out.avi cut.ts", "reelsmith-make: cut.ts: is cut short: it breaks off after picture 3"},
        // FFmpeg's RLE8 decoder draws what it can of such frames and says nothing.
        RefusedCase{"Rle8FrameOverrunsItsRow",
                    "convert -size 20x20 xc:red r.bmp && convert -size 20x20 xc:blue b.bmp && " +
                        std::string(REELSMITH_MAKE) + " --rle -o clip.avi r.bmp b.bmp r.bmp && "
                        "rle_spoil clip.avi 2 overrun bad.avi",
                    "-o out.avi bad.avi",
                    "reelsmith-make: bad.avi: is damaged: picture 2 is broken in the file (its runs leave the "
                    "picture or lack their end code)"},
        RefusedCase{"Rle8FrameWithoutItsEndCode",
                    "convert -size 20x20 xc:red r.bmp && convert -size 20x20 xc:blue b.bmp && " +
                        std::string(REELSMITH_MAKE) + " --rle -o clip.avi r.bmp b.bmp r.bmp && "
                        "rle_spoil clip.avi 3 unended bad.avi",
                    "-o out.avi bad.avi",
                    "reelsmith-make: bad.avi: is damaged: picture 3 is broken in the file (its runs leave the "
                    "picture or lack their end code)"},
        // One flipped bit: FFmpeg says "error while decoding MB 0 2" and conceals it.
        RefusedCase{"H264PictureWithAFlippedBit",
                    "ffmpeg -v error -f lavfi -i testsrc=size=128x96:rate=10:duration=2 -c:v libx264 -threads 1 "
                    "-pix_fmt yuv420p clip.mp4 && flip clip.mp4 1200 bad.mp4",
                    "-o out.avi bad.mp4",
                    "reelsmith-make: bad.mp4: is damaged: picture 1 cannot be decoded (Invalid data found when "
                    "processing input)"},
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

// An H.264 video with one flipped bit, at places where the verdict once depended on the core count (the
// decoder's frame threads marked a concealed picture after another thread had taken it for output), and
// the good video: on 1, 2, 4 and all cores, run after run, the same exit status, message and clip.
TEST_F(FrameFormats, AnH264VerdictAndClipAreTheSameOnAnyCoreCount) {
    Shell("ffmpeg -v error -f lavfi -i testsrc=size=128x96:rate=10:duration=2 -c:v libx264 -threads 1 "
          "-pix_fmt yuv420p good.mp4");
    Shell(kDamage + "flip good.mp4 1210 a.mp4 && flip good.mp4 1625 b.mp4 && flip good.mp4 2690 c.mp4 && "
                    "flip good.mp4 4248 d.mp4");
    const int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    for (const char* video : {"good.mp4", "a.mp4", "b.mp4", "c.mp4", "d.mp4"}) {
        SCOPED_TRACE(video);
        std::string firstErr;
        Bytes firstClip;
        int firstStatus = -1;
        bool first = true;
        for (int used : {1, 2, 4, cores}) {
            const std::string launcher = "taskset -c 0-" + std::to_string(std::min(used, cores) - 1);
            for (int run = 0; run < 5; ++run) {
                SCOPED_TRACE(launcher + ", run " + std::to_string(run + 1));
                std::remove(folder.Path("out.avi").c_str());
                MakeRun made = RunMake(folder, std::string("-o out.avi ") + video, launcher);
                const Bytes clip = made.status == 0 ? ReadWholeFile(folder.Path("out.avi")) : Bytes{};
                if (first) {
                    firstStatus = made.status, firstErr = made.err, firstClip = clip, first = false;
                    continue;
                }
                ASSERT_EQ(made.status, firstStatus) << made.err;
                ASSERT_EQ(made.err, firstErr);
                ASSERT_TRUE(clip == firstClip) << "the clip differs";
            }
        }
        if (std::string(video) == "good.mp4") {
            EXPECT_EQ(firstStatus, 0) << firstErr;
        } else {
            EXPECT_EQ(firstStatus, 1);
            EXPECT_NE(firstErr.find("is damaged: picture"), std::string::npos) << firstErr;
        }
    }
}
