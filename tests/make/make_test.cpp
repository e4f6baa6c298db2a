// reelsmith-make from the outside: usage errors, the clips it writes, and what it leaves when it cannot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/graphics/colour_table.h"
#include "tests/avi/avi_test_support.h"

using namespace avitest;

namespace {

const Bytes kOldContent = {'o', 'l', 'd'};

struct MakeRun {
    int status = -1;
    std::string out;
    std::string err;
};

MakeRun RunMake(const TempFolder& folder, const std::string& arguments) {
    MakeRun run;
    std::string errPath = folder.Path("stderr.txt");
    run.out = RunCommand("cd " + Quoted(folder.path()) + " && " + Quoted(REELSMITH_MAKE) + " " + arguments +
                             " 2>" + Quoted(errPath),
                         &run.status);
    Bytes err = ReadWholeFile(errPath);
    run.err.assign(err.begin(), err.end());
    std::remove(errPath.c_str());
    return run;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class MakeTest : public testing::Test {
protected:
    void SetUp() override {
        MakeBitmapFiles({{folder.Path("a.bmp"), 40, 30, 0},
                         {folder.Path("b.bmp"), 40, 30, 1},
                         {folder.Path("c.bmp"), 40, 30, 2},
                         {folder.Path("small.bmp"), 7, 5, 3}});
        WriteWholeFile(folder.Path("text.bmp"), {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
    }
    TempFolder folder;
};

struct UsageCase {
    const char* name;
    const char* arguments;
    const char* message;
};

class MakeUsage : public MakeTest, public testing::WithParamInterface<UsageCase> {};

}  // namespace

TEST_P(MakeUsage, IsRefusedWithStatusTwoAndWritesNothing) {
    const UsageCase& c = GetParam();
    MakeRun run = RunMake(folder, c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("reelsmith-make: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(access(folder.Path("out.avi").c_str(), F_OK), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, MakeUsage,
    testing::Values(UsageCase{"NoOutput", "a.bmp", "no output file"},
                    UsageCase{"NoFrames", "-o out.avi", "no frames"},
                    UsageCase{"RateZero", "-r 0 -o out.avi a.bmp", "not '0'"},
                    UsageCase{"RateNegative", "-r -3 -o out.avi a.bmp", "not '-3'"},
                    UsageCase{"RateNoNumber", "-r abc -o out.avi a.bmp", "not 'abc'"},
                    UsageCase{"RateEmpty", "--rate= -o out.avi a.bmp", "not ''"},
                    UsageCase{"RateWithTrailingText", "-r 5x -o out.avi a.bmp", "not '5x'"},
                    UsageCase{"RateBeyondInt", "-r 2147483648 -o out.avi a.bmp", "not '2147483648'"},
                    UsageCase{"RateMissing", "-o out.avi a.bmp -r", "-r needs a rate"},
                    UsageCase{"OutputMissing", "a.bmp -o", "-o needs a file name"},
                    UsageCase{"UnknownOption", "--frobnicate -o out.avi a.bmp", "unknown option '--frobnicate'"},
                    UsageCase{"ColoursUnknownWord", "--colours rainbow -o out.avi a.bmp",
                              "--colours takes clip|fixed, not 'rainbow'"},
                    UsageCase{"ColoursMissing", "-o out.avi a.bmp --colours", "--colours needs clip|fixed"},
                    UsageCase{"DitherEmpty", "--dither= -o out.avi a.bmp", "--dither takes none|ordered|diffuse, not ''"},
                    UsageCase{"DitherInCapitals", "--dither NONE -o out.avi a.bmp", "not 'NONE'"},
                    UsageCase{"StaticColoursYes", "--static-colours=yes -o out.avi a.bmp",
                              "--static-colours takes on|off, not 'yes'"},
                    UsageCase{"KeepKeyColourTakesNoWord", "--keep-key-colour=on -o out.avi a.bmp",
                              "unknown option '--keep-key-colour=on'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MakeTest, HelpGoesToStandardOutput) {
    MakeRun run = RunMake(folder, "--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: reelsmith-make [-r RATE] [OPTION...] -o OUT.avi FRAME.bmp...", 0), 0u) << run.out;
    EXPECT_TRUE(run.err.empty());
}

TEST_F(MakeTest, WritesOneFramePerArgumentAtTheRate) {
    struct Case {
        const char* arguments;
        const char* rate;
        int frames;
    } cases[] = {
        {"-o out.avi a.bmp b.bmp c.bmp", "2/1", 3},  // the default rate, like the main window
        {"-r 6 -o out.avi a.bmp", "6/1", 1},
        {"--rate=25 --output=out.avi a.bmp b.bmp a.bmp b.bmp", "25/1", 4},
        {"-r12 -oout.avi -- a.bmp", "12/1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        MakeRun run = RunMake(folder, c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << "no progress or other text when standard error is no terminal";
        ProbedStream probed = Probe(folder.Path("out.avi"));
        EXPECT_EQ(probed.codec, "rawvideo");
        EXPECT_EQ(probed.pixelFormat, "pal8");
        EXPECT_EQ(probed.frameRate, c.rate);
        EXPECT_EQ(probed.frames, c.frames);
        EXPECT_EQ(probed.width, 40);
        EXPECT_EQ(probed.height, 30);
    }
}

// Each option reaches the save: the fixed table or the clip's own, and the first pixel's colour of a
// black-and-white frame whose first pixel is black (white, as the Save command gives it, unless kept).
TEST_F(MakeTest, OptionsChooseTheTableAndTheKeyColour) {
    ASSERT_TRUE(RunPillowScript("import sys\n"
                                "from PIL import Image\n"
                                "im = Image.new('1', (8, 4), 255)\n"
                                "im.putpixel((0, 3), 0)\n"
                                "im.putpixel((5, 1), 0)\n"
                                "im.save(sys.argv[1] + '/bw.bmp')\n",
                                folder.path()));
    std::vector<std::uint32_t> fixed;
    for (const RGBQUAD& entry : platform::EightBitColourTable())
        fixed.push_back(platform::PackRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue));
    struct Case {
        const char* arguments;
        bool fixedTable;
        bool allWhite;
    } cases[] = {
        {"", false, true},
        {"--colours fixed", true, true},
        {"--colours=clip --dither none", false, true},
        {"--static-colours=off", false, true},
        {"--keep-key-colour", false, false},
        {"--colours fixed --keep-key-colour", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        MakeRun run = RunMake(folder, std::string(c.arguments) + " -o out.avi bw.bmp");
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<IndexedFrame> decoded = DecodeToIndices(folder.Path("out.avi"), 8, 4);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0].palette == fixed, c.fixedTable);
        Bytes rgb = DecodeToRgb(folder.Path("out.avi"));
        EXPECT_EQ(rgb == Bytes(8 * 4 * 3, 255), c.allWhite);
    }
    for (const char* dither : {"ordered", "diffuse"}) {
        EXPECT_EQ(RunMake(folder, std::string("--dither ") + dither + " -o out.avi a.bmp b.bmp").status, 0) << dither;
        EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 2);
    }
}

TEST_F(MakeTest, AFrameOfAnotherSizeIsScaledToTheFirst) {
    MakeRun run = RunMake(folder, "-o out.avi small.bmp a.bmp");
    ASSERT_EQ(run.status, 0) << run.err;
    ProbedStream probed = Probe(folder.Path("out.avi"));
    EXPECT_EQ(probed.width, 7);
    EXPECT_EQ(probed.height, 5);
    EXPECT_EQ(probed.frames, 2);
    EXPECT_EQ(DecodeToRgb(folder.Path("out.avi")).size(), 2u * 7 * 5 * 3);
}

TEST_F(MakeTest, AnExistingFileIsReplaced) {
    WriteWholeFile(folder.Path("out.avi"), kOldContent);
    ASSERT_EQ(RunMake(folder, "-o out.avi a.bmp b.bmp").status, 0);
    EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 2);
}

struct FailureCase {
    const char* name;
    const char* arguments;
    const char* message;  // the whole line
};

class MakeFailure : public MakeTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(MakeFailure, NamesTheFileAndTheReasonAndReplacesNothing) {
    const FailureCase& c = GetParam();
    WriteWholeFile(folder.Path("out.avi"), kOldContent);
    std::vector<std::string> before = folder.Names();
    MakeRun run = RunMake(folder, c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(c.message) + "\n");
    EXPECT_EQ(Lines(run.err), 1);
    EXPECT_EQ(ReadWholeFile(folder.Path("out.avi")), kOldContent);
    EXPECT_EQ(folder.Names(), before) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MakeFailure,
    testing::Values(
        FailureCase{"MissingFrame", "-o out.avi a.bmp missing.bmp",
                    "reelsmith-make: missing.bmp: No such file or directory"},
        FailureCase{"NotABitmap", "-o out.avi a.bmp text.bmp c.bmp",
                    "reelsmith-make: text.bmp: cannot be read as a bitmap"},
        FailureCase{"FolderAsFrame", "-o out.avi a.bmp .", "reelsmith-make: .: cannot be read as a bitmap"},
        FailureCase{"MissingOutputFolder", "-o nowhere/out.avi a.bmp",
                    "reelsmith-make: nowhere/out.avi: cannot create a file in its folder: No such file or directory"},
        FailureCase{"OutputIsAFolder", "-o . a.bmp", "reelsmith-make: .: cannot replace it: Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });
