// reelsmith-make from the outside: usage errors, the clips it writes, and what it leaves when it cannot.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "platform/graphics/colour_table.h"
#include "tests/avi/avi_test_support.h"
#include "tests/make/make_run.h"

using namespace avitest;
using maketest::MakeRun;
using maketest::RunMake;

namespace {

// The clip put where a run's output will go. A refused or failed save must leave exactly these
// bytes, so tests compare the file with them afterwards, while a successful save must replace
// them.
const Bytes kOldContent = OldClipBytes();

// Counts line ends, not lines: text after the last '\n' adds nothing, so "a\nb" gives 1. Messages
// under test must therefore end in a newline to be counted.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Gives each test a folder of its own, filled before the test body runs. RunMake changes into that
// folder first, so the argument strings can use bare names such as a.bmp, and the messages
// expected back name the files in the same way.
class MakeTest : public testing::Test {
protected:
    void SetUp() override {
        // The sizes matter to the tests below: the three larger pictures share 40 x 30, which is
        // what clips are probed for, and small.bmp is the odd one that makes a save scale a frame.
        // Changing them changes expected widths, heights and messages.
        MakeBitmapFiles({{folder.Path("a.bmp"), 40, 30, 0},
                         {folder.Path("b.bmp"), 40, 30, 1},
                         {folder.Path("c.bmp"), 40, 30, 2},
                         {folder.Path("small.bmp"), 7, 5, 3}});
        // Plain text behind a .bmp name, so that a refusal of this file can only come from reading
        // its contents.
        WriteWholeFile(folder.Path("text.bmp"), {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
        // Wider than a clip's frame rectangle can say: one row of 65535 pixels, padded to 4 bytes.
        WriteWholeFile(folder.Path("wide.bmp"), TwentyFourBitBitmap(65535, 1, 65535 * 3 + 3, 0x40));
        WriteWholeFile(folder.Path("locked.avi"), kOldContent);
        // The mode is taken away only after the contents are written, since an ordinary user could
        // not open the file for writing afterwards. The result is a genuine old clip that needs
        // --force to be replaced.
        chmod(folder.Path("locked.avi").c_str(), 0444);
        // The target is relative, and a link's target is resolved from the folder that holds the
        // link, so it leads to this folder's a.bmp whatever the working directory is.
        symlink("a.bmp", folder.Path("link.bmp").c_str());
        // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang.
        // RunMake's timeout would then end the program with status 124, and a test that expects 1
        // would fail rather than hang.
        mkfifo(folder.Path("pipe.bmp").c_str(), 0644);
    }
    TempFolder folder;
};

// One command line that must be refused before any work is done. The message is a fragment looked
// for anywhere in standard error, because the usage text may follow it; FailureCase, further down,
// holds the whole line instead.
struct UsageCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits, as GoogleTest requires.
    const char* name;
    // Pasted unquoted into a shell command by RunMake, so the shell splits it into words and
    // interprets any quotes or special characters in it.
    const char* arguments;
    const char* message;
};

// MakeTest is already a testing::Test, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second testing::Test base. The TEST_F tests and the parameterised
// ones can then share one fixture and its files.
class MakeUsage : public MakeTest, public testing::WithParamInterface<UsageCase> {};

}  // namespace

TEST_P(MakeUsage, IsRefusedWithStatusTwoAndWritesNothing) {
    const UsageCase& c = GetParam();
    MakeRun run = RunMake(folder, c.arguments);
    // Status 2 is kept for a wrong command line. A correct command line whose save fails gives 1,
    // as MakeFailure checks, so scripts can tell the two apart.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the program's name. A match further on does not count.
    EXPECT_EQ(run.err.rfind("reelsmith-make: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty());
    // SetUp makes no out.avi, so the file can exist here only if the refused run created it.
    EXPECT_EQ(access(folder.Path("out.avi").c_str(), F_OK), -1);
}

// Both sides of a limit are covered between two tests: 2147483648 is one more than the largest int
// and is refused here, while 2147483647 is accepted in WritesOneFramePerArgumentAtTheRate. The
// spelling --colors is accepted as another form of --colours, but messages name the latter, and
// the list of possibilities for the prefix --c leaves the other spelling out.
INSTANTIATE_TEST_SUITE_P(
    Arguments, MakeUsage,
    testing::Values(UsageCase{"NoOutput", "a.bmp", "no output file"},
                    UsageCase{"NoFrames", "-o out.avi", "no frames"},
                    UsageCase{"RateZero", "-r 0 -o out.avi a.bmp", "not '0'"},
                    UsageCase{"RateNegative", "-r -3 -o out.avi a.bmp", "not '-3'"},
                    UsageCase{"RateNoNumber", "-r abc -o out.avi a.bmp", "not 'abc'"},
                    UsageCase{"RateEmpty", "--rate= -o out.avi a.bmp", "not ''"},
                    UsageCase{"RateWithTrailingText", "-r 5x -o out.avi a.bmp", "not '5x'"},
                    UsageCase{"RateBeyondInt", "-r 2147483648 -o out.avi a.bmp",
                              "the rate must be a whole number from 1 to 2147483647, not '2147483648'"},
                    UsageCase{"RateMissing", "-o out.avi a.bmp -r", "option requires an argument -- 'r'"},
                    UsageCase{"OutputMissing", "a.bmp -o", "option requires an argument -- 'o'"},
                    UsageCase{"OutputEmpty", "--output= a.bmp", "-o needs a file name"},
                    UsageCase{"UnknownOption", "--frobnicate -o out.avi a.bmp", "unrecognized option '--frobnicate'"},
                    UsageCase{"UnknownShortOption", "-x -o out.avi a.bmp", "invalid option -- 'x'"},
                    UsageCase{"AmbiguousPrefix", "--c x -o out.avi a.bmp",
                              "option '--c' is ambiguous; possibilities: '--colours' '--check'"},
                    UsageCase{"ColoursUnknownWord", "--colours rainbow -o out.avi a.bmp",
                              "--colours takes clip|fixed, not 'rainbow'"},
                    UsageCase{"ColoursMissing", "-o out.avi a.bmp --colours",
                              "option '--colours' requires an argument"},
                    UsageCase{"ColorsTakeTheSameWords", "--colors=rainbow -o out.avi a.bmp",
                              "--colours takes clip|fixed, not 'rainbow'"},
                    UsageCase{"DitherEmpty", "--dither= -o out.avi a.bmp", "--dither takes none|ordered|diffuse, not ''"},
                    UsageCase{"DitherInCapitals", "--dither NONE -o out.avi a.bmp", "not 'NONE'"},
                    UsageCase{"StaticColoursYes", "--static-colours=yes -o out.avi a.bmp",
                              "--static-colours takes on|off, not 'yes'"},
                    UsageCase{"KeepKeyColourTakesNoWord", "--keep-key-colour=on -o out.avi a.bmp",
                              "option '--keep-key-colour' doesn't allow an argument"},
                    UsageCase{"CheckWithFrames", "--check a.avi b.bmp", "--check takes one clip and makes none"},
                    UsageCase{"KeyEveryWithoutRle", "--key-every 5 -o out.avi a.bmp",
                              "--key-every needs --rle: uncompressed frames are all key frames"}),
    [](const auto& info) { return std::string(info.param.name); });

// Help and version go to standard output; the help's last line and the version's first give the version.
TEST_F(MakeTest, HelpAndVersionGoToStandardOutput) {
    MakeRun run = RunMake(folder, "--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: reelsmith-make [-r RATE] [OPTION...] -o OUT.avi FRAME... | --check CLIP.avi\n", 0),
              0u)
        << run.out;
    // REELSMITH_VERSION must be a string literal, as it is joined to its neighbours at compile
    // time. The leading newline makes the comparison cover a whole line, so the version at the end
    // of a longer line would not pass.
    const std::string lastLine = "\nReelsmith " REELSMITH_VERSION "\n";
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), lastLine.size())), lastLine) << run.out;
    EXPECT_TRUE(run.err.empty());

    // The rest of the command line is a complete, valid save, so the missing out.avi below shows
    // that --version takes precedence over it.
    run = RunMake(folder, "--version -o out.avi a.bmp");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("reelsmith-make (Reelsmith) " REELSMITH_VERSION "\n", 0), 0u) << run.out;
    EXPECT_TRUE(run.err.empty());
    EXPECT_EQ(access(folder.Path("out.avi").c_str(), F_OK), -1) << "--version makes no clip";
}

// A misspelt option is refused with getopt's message, the nearest option when one is near, and the usage.
TEST_F(MakeTest, AMisspeltOptionGetsTheNearestOneNamed) {
    const std::string usage =
        "usage: reelsmith-make [-r RATE] [OPTION...] -o OUT.avi FRAME... | --check CLIP.avi (see --help)\n";
    // GNU option parsing accepts an unambiguous prefix of a long option, so none of these words
    // may be the beginning of a real one. --colr fails because of its r, and --colouring because
    // it goes on differently from --colours.
    struct Case {
        const char* arguments;
        const char* suggestion;  // null: none is near
    } cases[] = {
        {"--colr fixed", "--colours"},
        {"--outptu=out.avi", "--output"},
        {"--rel", "--rle"},
        {"--static-colous off", "--static-colours"},
        {"--window-color-keys", "--window-colour-key"},
        {"--frobnicate", nullptr},
        {"--colouring clip", "--colours"},
        {"--speed 2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The output and the frame added here make the command line valid apart from the option
        // under test, so no other complaint can get into the text compared.
        MakeRun run = RunMake(folder, std::string(c.arguments) + " -o out.avi a.bmp");
        EXPECT_EQ(run.status, 2);
        // The message quotes the whole argument, value included. "--colr fixed" is cut at the
        // space to "--colr", while "--outptu=out.avi" has no space, so find gives npos and substr
        // keeps all of it.
        std::string option = std::string(c.arguments).substr(0, std::string(c.arguments).find(' '));
        std::string expected = "reelsmith-make: unrecognized option '" + option + "'\n";
        // Standard error is compared in full below, so leaving this line out for a null suggestion
        // also proves that the program offers no guess when no option is near.
        if (c.suggestion) expected += std::string("reelsmith-make: did you mean '") + c.suggestion + "'?\n";
        EXPECT_EQ(run.err, expected + usage);
    }
}

// The cases share one output name, so each run also replaces the clip of the run before it,
// without --force. Rates are written as the fractions that Probe gives: "25/1" is 25 frames a
// second.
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
        // As GNU tools take them: prefixes, options among and after the frames, short options together.
        {"--ra 7 --out=out.avi a.bmp b.bmp", "7/1", 2},
        {"a.bmp -r 3 b.bmp -o out.avi c.bmp", "3/1", 3},
        {"-fr9 -o out.avi a.bmp", "9/1", 1},
        {"-r 2147483647 -o out.avi a.bmp", "2147483647/1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        MakeRun run = RunMake(folder, c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        // A rate faster than the animation control plays is saved with a word about it, and nothing else.
        const std::string warning = std::string(c.rate) == "2147483647/1"
                                        ? "reelsmith-make: out.avi: warning: its rate of 2147483647 frames a second "
                                          "is more than the 100 the animation control plays, which shows it at 100; "
                                          "the preview player plays it at its own rate\n"
                                        : "";
        // RunMake sends standard error to a file, which is not a terminal, so the whole text must
        // equal the warning, or be empty. One stray character of progress would fail the case.
        EXPECT_EQ(run.err, warning) << "no progress or other text when standard error is no terminal";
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
// black-and-white frame whose first pixel is black (kept, unless --window-colour-key asks for the Save
// command's rule, which makes the frame all white). The last of two contrary options counts.
TEST_F(MakeTest, OptionsChooseTheTableAndTheKeyColour) {
    // Bitmap rows are stored from the bottom up, so (0, 3), the lower left corner of the 4 rows,
    // is the first pixel in the file. The second black pixel at (5, 1) shows whether a whole
    // colour was taken as the key: the frame becomes all white only if that pixel vanishes too.
    ASSERT_TRUE(RunPillowScript("import sys\n"
                                "from PIL import Image\n"
                                "im = Image.new('1', (8, 4), 255)\n"
                                "im.putpixel((0, 3), 0)\n"
                                "im.putpixel((5, 1), 0)\n"
                                "im.save(sys.argv[1] + '/bw.bmp')\n",
                                folder.path()));
    std::vector<std::uint32_t> fixed;
    // An RGBQUAD lies in memory as blue, green, red, so the entries are packed field by field into
    // the form that decoded palettes use, and not copied as they are.
    for (const RGBQUAD& entry : platform::EightBitColourTable())
        fixed.push_back(platform::PackRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue));
    // The two results are independent of each other: fixedTable says whether the clip's palette
    // must equal the fixed one, and allWhite whether the first pixel's colour must have
    // disappeared. False is checked as strictly as true.
    struct Case {
        const char* arguments;
        bool fixedTable;
        bool allWhite;
    } cases[] = {
        {"", false, false},
        {"--colours fixed", true, false},
        {"--colours=clip --dither none", false, false},
        {"--static-colours=off", false, false},
        {"--keep-key-colour", false, false},
        {"--window-colour-key", false, true},
        {"--colours fixed --window-colour-key", true, true},
        {"--colors=fixed --window-color-key", true, true},
        {"--color fixed --win", true, true},
        {"--window-colour-key --keep-key-colour", false, false},
        {"--keep-key-colour --window-colour-key", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        MakeRun run = RunMake(folder, std::string(c.arguments) + " -o out.avi bw.bmp");
        // The check has to stop the test, because out.avi from the previous case is still there
        // after a failed run and would be decoded as if it were this case's clip.
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<IndexedFrame> decoded = DecodeToIndices(folder.Path("out.avi"), 8, 4);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0].palette == fixed, c.fixedTable);
        Bytes rgb = DecodeToRgb(folder.Path("out.avi"));
        // The parentheses matter: they make 8 * 4 * 3 = 96 bytes of 255, one for each channel of
        // each pixel, where braces would make a list of two bytes.
        EXPECT_EQ(rgb == Bytes(8 * 4 * 3, 255), c.allWhite);
    }
    // For the two dithers that change pixels, only the success of the save and the number of
    // frames are checked, not the picture itself.
    for (const char* dither : {"ordered", "diffuse"}) {
        EXPECT_EQ(RunMake(folder, std::string("--dither ") + dither + " -o out.avi a.bmp b.bmp").status, 0) << dither;
        EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 2);
    }
}

namespace {

// The line that ends a successful save, with what FFmpeg and the file system say of the clip.
std::string WroteLine(const TempFolder& folder, const std::string& clip, const std::string& frames,
                      const std::string& coding) {
    // The clip must already be written when this is called, since every number is measured from
    // the file and none from the program's own words. Only the frame count with its singular or
    // plural, and the coding, come from the caller.
    ProbedStream probed = Probe(folder.Path(clip));
    std::vector<IndexedFrame> decoded = DecodeToIndices(folder.Path(clip), probed.width, probed.height);
    // A set counts distinct colours, so entries that repeat a colour are counted once. The at(0)
    // throws when nothing could be decoded, which fails the test at this point instead of reading
    // past the end.
    std::set<std::uint32_t> colours(decoded.at(0).palette.begin(), decoded.at(0).palette.end());
    // The rate is what stands before the slash, so "2/1" is printed as 2. That is the true rate
    // only while the denominator is 1, as it is for the whole-number rates that the option takes.
    return "reelsmith-make: wrote " + clip + ": " + frames + " of " + std::to_string(probed.width) + " x " +
           std::to_string(probed.height) + " at " + probed.frameRate.substr(0, probed.frameRate.find('/')) +
           " fps, a table of " + std::to_string(colours.size()) + " colours, " + coding + ", " +
           std::to_string(ReadWholeFile(folder.Path(clip)).size()) + " bytes\n";
}

}  // namespace

// Quiet in a script; on a terminal, or with --verbose, one line on what was written.
TEST_F(MakeTest, ASuccessfulSaveSaysWhatItWroteOnATerminalOrWhenAsked) {
    MakeRun run = RunMake(folder, "-v -o out.avi a.bmp b.bmp c.bmp");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, WroteLine(folder, "out.avi", "3 frames", "uncompressed"));
    run = RunMake(folder, "--verbose --rle --colours fixed -r 9 -o one.avi small.bmp");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, WroteLine(folder, "one.avi", "1 frame", "RLE8"));
    // WroteLine would agree with any number of colours found in the file, so the count for the
    // fixed table is also pinned here to 256.
    EXPECT_NE(run.err.find("a table of 256 colours"), std::string::npos) << "the fixed table";

    // script gives the program a terminal, whose line ends come back as CR LF. A slow save draws its
    // progress first, which it erases before the last line.
    int status = -1;
    // The program's path is quoted twice because two shells read it: the outer quotes are for the
    // shell that starts script, the inner ones for the shell that script starts. With -e, script
    // returns the program's exit status, which the check below relies on, and -q leaves out its
    // own messages.
    std::string terminal = RunCommand("cd " + Quoted(folder.path()) + " && script -qec " +
                                          Quoted(Quoted(REELSMITH_MAKE) + " -o tty.avi a.bmp b.bmp") +
                                          " /dev/null </dev/null",
                                      &status);
    EXPECT_EQ(status, 0);
    // The last erase sequence is the one that counts, since progress may be drawn and erased many
    // times. It is 3 bytes long (escape, [ and K), hence the + 3. A quick save may draw none, and
    // then the text is left as it is.
    const std::size_t erased = terminal.rfind("\033[K");
    if (erased != std::string::npos) terminal.erase(0, erased + 3);
    EXPECT_EQ(std::regex_replace(terminal, std::regex("\r\n"), "\n"),
              WroteLine(folder, "tty.avi", "2 frames", "uncompressed"));
    EXPECT_EQ(RunMake(folder, "-o out.avi a.bmp").err, "") << "no terminal, no --verbose";

    // Warnings and notes come first, so that the line on what was written is the last word.
    run = RunMake(folder, "-v -r 2147483647 -o fast.avi a.bmp small.bmp");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string wrote = WroteLine(folder, "fast.avi", "2 frames", "uncompressed");
    // This must stop the test: if the output were shorter than the expected line, the subtraction
    // below would wrap and substr would throw. Being strictly longer also shows that something was
    // printed before that line.
    ASSERT_GT(run.err.size(), wrote.size());
    EXPECT_EQ(run.err.substr(run.err.size() - wrote.size()), wrote) << run.err;
    EXPECT_NE(run.err.find("warning: its rate of 2147483647"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a frame of another size scaled"), std::string::npos) << run.err;
}

// A write that fails names the frame and the system's reason, and says "cannot write" once.
TEST_F(MakeTest, AFailedWriteNamesTheFrameAndTheReason) {
    WriteWholeFile(folder.Path("out.avi"), kOldContent);
    // The limit holds only for this shell and what it starts, so the test program itself can still
    // write large files. Going past it also raises SIGXFSZ, which by default ends a process, so
    // the message can appear only if the program outlives that signal. Standard error is joined to
    // standard output because RunCommand returns the latter.
    std::string err = RunCommand("cd " + Quoted(folder.path()) + " && ulimit -f 4 && " + Quoted(REELSMITH_MAKE) +
                                 " -o out.avi a.bmp b.bmp c.bmp a.bmp b.bmp 2>&1");
    EXPECT_EQ(err, "reelsmith-make: out.avi: cannot write frame 1: File too large\n");
    EXPECT_EQ(ReadWholeFile(folder.Path("out.avi")), kOldContent);
}

// An old clip needs no --force to be replaced. That is the difference from the bitmap, the PNG and
// the video among the failure cases, which are left alone.
TEST_F(MakeTest, AnExistingFileIsReplaced) {
    WriteWholeFile(folder.Path("out.avi"), kOldContent);
    ASSERT_EQ(RunMake(folder, "-o out.avi a.bmp b.bmp").status, 0);
    EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 2);
}

TEST_F(MakeTest, ForceReplacesAReadOnlyFileOrABitmapAndKeepsTheMode) {
    // Two separate refusals are lifted by --force here: locked.avi is read-only, and c.bmp holds a
    // picture, not a clip. c.bmp must stay out of the frames a.bmp and b.bmp, because the last
    // check of this test shows that a frame is refused as the output even when forced.
    for (const char* output : {"locked.avi", "c.bmp"}) {
        SCOPED_TRACE(output);
        MakeRun run = RunMake(folder, std::string("--force -o ") + output + " a.bmp b.bmp");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Probe(folder.Path(output)).frames, 2);
    }
    struct stat info;
    ASSERT_EQ(stat(folder.Path("locked.avi").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits, so the file must have come through its replacement with exactly mode 0444.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(RunMake(folder, "-f -o b.bmp a.bmp b.bmp").status, 1) << "no force makes a frame the output";
}

// A command line that is well formed but whose save must fail. The message is stored without its
// final newline, which the test adds.
struct FailureCase {
    const char* name;
    const char* arguments;
    const char* message;  // the whole line
};

class MakeFailure : public MakeTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(MakeFailure, NamesTheFileAndTheReasonAndReplacesNothing) {
    const FailureCase& c = GetParam();
    // Most cases name this file as their output, so the comparison of the folder at the end also
    // proves that the old clip survived a save that failed part of the way through its frames.
    WriteWholeFile(folder.Path("out.avi"), kOldContent);
    // Pictures and a video that a forgotten output name or a wildcard after -o would make the output.
    int made = -1;
    RunCommand("cd " + Quoted(folder.path()) + " && mkdir shots && convert -size 8x8 xc:red shots/s1.png && "
               "cp shots/s1.png shots/s2.png && ffmpeg -v error -f lavfi -i color=red:s=16x16:d=0.2 -y keep.mp4",
               &made);
    ASSERT_EQ(made, 0);
    // Taken after all the files are made and just before the run, so that any difference is the
    // program's doing. RunMake's own stderr.txt does not show up in it, since that file is removed
    // before RunMake returns.
    std::map<std::string, std::string> before = FolderTree(folder);
    MakeRun run = RunMake(folder, c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(c.message) + "\n");
    // The comparison above would also pass for an expected message with a newline inside it. This
    // holds the table itself to one line for each failure.
    EXPECT_EQ(Lines(run.err), 1);
    EXPECT_EQ(FolderTree(folder), before) << "a file was changed or left behind";
}

// Being a frame is judged by the file and by the name: ./a.bmp and link.bmp are recognised as
// a.bmp, and new.bmp matches ./new.bmp though neither exists. For the size case, 32767 x 32767
// pixels at 4 bytes each are 4294705156 bytes, just under 4096 MB. The cases with -o directly
// before several pictures are what a shell makes of a wildcard when the output name was forgotten:
// the first match becomes the output.
INSTANTIATE_TEST_SUITE_P(
    Failures, MakeFailure,
    testing::Values(
        FailureCase{"MissingFrame", "-o out.avi a.bmp missing.bmp",
                    "reelsmith-make: missing.bmp: does not exist"},
        FailureCase{"NotABitmap", "-o out.avi a.bmp text.bmp c.bmp",
                    "reelsmith-make: text.bmp: is not a bitmap (it starts like a text file)"},
        FailureCase{"FolderAsFrame", "-o out.avi a.bmp .", "reelsmith-make: .: is a folder, not a bitmap file"},
        FailureCase{"FifoAsFrame", "-o out.avi a.bmp pipe.bmp", "reelsmith-make: pipe.bmp: is not a regular file"},
        FailureCase{"DeviceAsFrame", "-o out.avi a.bmp /dev/zero", "reelsmith-make: /dev/zero: is not a regular file"},
        FailureCase{"FrameWiderThanAClip", "-o out.avi wide.bmp a.bmp",
                    "reelsmith-make: wide.bmp: is 65535 x 1 pixels, more than an AVI clip's frame can be "
                    "(32767 x 32767 at most)"},
        FailureCase{"SizeLargerThanAnyPicture", "--size 32767x32767 -o out.avi a.bmp",
                    "reelsmith-make: a.bmp: cannot be scaled to 32767x32767: a picture of that size takes 4096 MB, "
                    "more than the 1024 MB that one picture may take"},
        FailureCase{"OutputIsAFrame", "-o b.bmp a.bmp b.bmp",
                    "reelsmith-make: b.bmp: is also frame 2 (b.bmp), which the clip would destroy"},
        FailureCase{"OutputIsAFrameByAnotherName", "-o ./a.bmp b.bmp a.bmp",
                    "reelsmith-make: ./a.bmp: is also frame 2 (a.bmp), which the clip would destroy"},
        FailureCase{"OutputIsAFrameThroughALink", "-o link.bmp a.bmp",
                    "reelsmith-make: link.bmp: is also frame 1 (a.bmp), which the clip would destroy"},
        FailureCase{"OutputIsAFrameThatDoesNotExistYet", "-o new.bmp ./new.bmp",
                    "reelsmith-make: new.bmp: is also frame 1 (./new.bmp), which the clip would destroy"},
        FailureCase{"WildcardRightAfterTheOutputOption", "-o a.bmp b.bmp c.bmp",
                    "reelsmith-make: a.bmp: is a bitmap file, not a clip, and is left as it is (--force replaces it)"},
        FailureCase{"WildcardOfPicturesRightAfterTheOutputOption", "--rle -o shots/s1.png shots/s2.png",
                    "reelsmith-make: shots/s1.png: is a PNG image, not a clip, and is left as it is (--force replaces "
                    "it)"},
        FailureCase{"OutputNameForgottenBeforeAVideo", "-o keep.mp4 a.bmp",
                    "reelsmith-make: keep.mp4: is an MPEG-4 video, not a clip, and is left as it is (--force replaces "
                    "it)"},
        FailureCase{"ThisProgramItself", "--force -o /proc/self/exe a.bmp",
                    "reelsmith-make: /proc/self/exe: is this program itself, and is left as it is"},
        FailureCase{"ADeviceEvenWhenForced", "--force -o /dev/null a.bmp",
                    "reelsmith-make: /dev/null: cannot replace it: Invalid argument"},
        FailureCase{"ReadOnlyOutput", "-o locked.avi a.bmp",
                    "reelsmith-make: locked.avi: is read-only (--force replaces it)"},
        FailureCase{"MissingOutputFolder", "-o nowhere/out.avi a.bmp",
                    "reelsmith-make: nowhere/out.avi: cannot create a file in its folder: No such file or directory"},
        FailureCase{"OutputIsAFolder", "-o . a.bmp", "reelsmith-make: .: cannot replace it: Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// A clip on a read-only file system cannot be replaced, even when forced: the message says why, and
// does not offer --force. Mounting needs the superuser.
TEST_F(MakeTest, AClipOnAReadOnlyFileSystemIsRefusedForWhatItIsEvenWhenForced) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser may mount a read-only file system";
    const std::string mount = folder.Path("ro");
    int status = -1;
    RunCommand("mkdir " + Quoted(mount) + " && mount -t tmpfs tmpfs " + Quoted(mount), &status);
    if (status != 0) GTEST_SKIP() << "cannot mount a file system here";
    // The old clip has to go in while the file system is still writable, as nothing can be put
    // there after the remount below.
    WriteWholeFile(folder.Path("ro/out.avi"), kOldContent);
    RunCommand("mount -o remount,ro " + Quoted(mount), &status);
    for (const char* force : {"", "--force "}) {
        // A failed remount leaves the loop instead of ending the test, so that the unmount below
        // is still reached. The checks in the loop are EXPECT and not ASSERT for the same reason:
        // a return from here would leave the mount behind.
        if (status != 0) break;
        MakeRun run = RunMake(folder, std::string(force) + "-o ro/out.avi a.bmp");
        EXPECT_EQ(run.status, 1) << force;
        EXPECT_EQ(run.err, "reelsmith-make: ro/out.avi: is on a read-only file system\n") << force;
        EXPECT_EQ(ReadWholeFile(folder.Path("ro/out.avi")), kOldContent) << force;
    }
    // No status is taken from this command, so status still holds the result of the remount, which
    // the last line checks once the mount is gone.
    RunCommand("umount " + Quoted(mount));
    ASSERT_EQ(status, 0) << "cannot make the file system read-only";
}

namespace {

// Outputs that are links, in the test's own folder and in a shared one (sticky and writable by everyone,
// as /tmp), made by the test's user or, where the superuser runs the test, by another user (uid 65534).
// system.txt stands for a clip of the system's that another user's link may lead to.
struct LinkCase {
    // Names the test and, through PrintTo, is also what GoogleTest prints as the parameter's
    // value.
    const char* name;
    // Runs after the sticky folder named shared has been made and system.txt written, so the
    // commands may use both. Steps are joined with && so that a failed one shows in the status
    // that the test checks.
    const char* make;  // shell commands in the test's folder
    bool otherUser;    // the case gives a link to another user: only the superuser may
    const char* output;
    // It is 0 where the link may be followed and 1 where it is refused. The two go with clipAt,
    // which names a file in the first case and is empty in the second.
    int status;
    const char* message;  // the whole of standard error
    const char* clipAt;   // where the clip is afterwards, "" for nowhere
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LinkCase. Without it a failing case would be shown as the raw bytes of the struct, pointers
// included.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class MakeOutputLinks : public MakeTest, public testing::WithParamInterface<LinkCase> {};

}  // namespace

// A link is followed where the kernel would follow it: the clip replaces (or makes) the file it leads to
// and the link stays; a loop, or another user's link in a shared folder, is refused, naming the link.
TEST_P(MakeOutputLinks, LeadTheClipWhereTheKernelWouldFollowThemAndNowhereElse) {
    const LinkCase& c = GetParam();
    if (c.otherUser && geteuid() != 0) GTEST_SKIP() << "only the superuser may give a link to another user";
    // It holds a clip's bytes despite its name, so a link that may be followed to it leads to a
    // file that can be replaced without --force. It is written before the case's commands because
    // some of them copy it.
    WriteWholeFile(folder.Path("system.txt"), OldClipBytes());
    int made = -1;
    // Giving mkdir the mode sets it exactly, whereas the umask would otherwise take the write
    // permission for others away, and the folder would no longer count as shared.
    RunCommand("cd " + Quoted(folder.path()) + " && mkdir -m 1777 shared && " + c.make, &made);
    ASSERT_EQ(made, 0) << c.make;
    // The links and folders of the case must already be there, or they would look like changes
    // made by the run.
    std::map<std::string, std::string> before = FolderTree(folder);

    MakeRun run = RunMake(folder, std::string("-o ") + c.output + " a.bmp");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, *c.message ? std::string(c.message) + "\n" : "");
    ExpectTreeBut(folder, before, c.clipAt, 1);
}

// A link is refused only if its folder is both sticky and writable by everyone and its owner is
// neither the user nor the folder's owner. Hence the links in theirs and in the test's own folder
// are followed although uid 65534 owns them, and chmod 1777 on the test's folder turns the same
// kind of link into a refused one. The -h makes chown change the link and not its target. Targets
// count from the link's own folder: ../y/new.avi in x is y/new.avi.
INSTANTIATE_TEST_SUITE_P(
    Links, MakeOutputLinks,
    testing::Values(
        LinkCase{"LinkThatLeadsNowhereYet", "mkdir x y && ln -s ../y/new.avi x/dangling.avi", false, "x/dangling.avi",
                 0, "", "y/new.avi"},
        LinkCase{"LinkThatLeadsIntoNoFolder", "ln -s missing/new.avi dangling.avi", false, "dangling.avi", 1,
                 "reelsmith-make: dangling.avi: cannot create a file in its folder: No such file or directory", ""},
        LinkCase{"LinkToItself", "ln -s loop.avi loop.avi", false, "loop.avi", 1,
                 "reelsmith-make: loop.avi: is a link in a loop of links, which leads to no file", ""},
        LinkCase{"LoopOfTwoLinks", "ln -s second.avi first.avi && ln -s first.avi second.avi", false, "first.avi", 1,
                 "reelsmith-make: first.avi: is a link in a loop of links, which leads to no file", ""},
        LinkCase{"OwnLinkInASharedFolder", "ln -s ../mine.avi shared/clip.avi", false, "shared/clip.avi", 0, "",
                 "mine.avi"},
        LinkCase{"AnotherUsersLinkInASharedFolder",
                 "ln -s ../system.txt shared/clip.avi && chown -h 65534 shared/clip.avi", true, "shared/clip.avi", 1,
                 "reelsmith-make: shared/clip.avi: is a link that another user made in a shared folder (sticky and "
                 "writable by everyone), which a save does not follow",
                 ""},
        LinkCase{"OwnLinkToAnotherUsersLinkInASharedFolder",
                 "ln -s ../system.txt shared/clip.avi && chown -h 65534 shared/clip.avi && "
                 "ln -s shared/clip.avi mine.avi",
                 true, "mine.avi", 1,
                 "reelsmith-make: mine.avi: leads to shared/clip.avi, a link that another user made in a shared folder "
                 "(sticky and writable by everyone), which a save does not follow",
                 ""},
        LinkCase{"FolderOwnersLinkInASharedFolder",
                 "mkdir -m 1777 theirs && chown 65534 theirs && ln -s ../system.txt theirs/clip.avi && "
                 "chown -h 65534 theirs/clip.avi",
                 true, "theirs/clip.avi", 0, "", "system.txt"},
        // Every link on the path is judged, wherever it stands: a folder of the path given, its first, or a
        // folder on the way that a link of one's own leads through.
        LinkCase{"OwnLinkAsAFolderInASharedFolder", "mkdir mine && ln -s ../mine shared/sub", false,
                 "shared/sub/new.avi", 0, "", "mine/new.avi"},
        LinkCase{"AnotherUsersLinkAsAFolderInASharedFolder",
                 "mkdir victim && cp system.txt victim/target.avi && ln -s ../victim shared/sub && "
                 "chown -h 65534 shared/sub",
                 true, "shared/sub/target.avi", 1,
                 "reelsmith-make: shared/sub/target.avi: leads to shared/sub, a link that another user made in a "
                 "shared folder (sticky and writable by everyone), which a save does not follow",
                 ""},
        LinkCase{"AnotherUsersLinkAsTheFirstFolder",
                 "mkdir victim && cp system.txt victim/target.avi && chmod 1777 . && ln -s victim sub && "
                 "chown -h 65534 sub",
                 true, "sub/target.avi", 1,
                 "reelsmith-make: sub/target.avi: leads to sub, a link that another user made in a shared folder "
                 "(sticky and writable by everyone), which a save does not follow",
                 ""},
        LinkCase{"OwnLinkWhoseTargetRunsThroughAnotherUsersLink",
                 "mkdir victim && cp system.txt victim/target.avi && ln -s ../victim shared/sub && "
                 "chown -h 65534 shared/sub && ln -s shared/sub/target.avi mine.avi",
                 true, "mine.avi", 1,
                 "reelsmith-make: mine.avi: leads to shared/sub, a link that another user made in a shared folder "
                 "(sticky and writable by everyone), which a save does not follow",
                 ""},
        LinkCase{"AnotherUsersLinkInAFolderOfOnesOwn", "ln -s system.txt theirs.avi && chown -h 65534 theirs.avi", true,
                 "theirs.avi", 0, "", "system.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The options a text names: words that start with one or two dashes and a letter.
std::set<std::string> OptionsIn(const std::string& text) {
    std::set<std::string> options;
    // The first group demands the start of the text, a space or one of a few punctuation marks
    // before the dash, so the hyphen in "read-only" starts no option. The second group is the
    // option and ends at the first character that is neither a small letter nor a dash: "[-r
    // RATE]" gives -r, and "--rate=25" gives --rate.
    std::regex option(R"((^|[\s,\[|(])(--?[a-z][a-z-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        options.insert((*it)[2]);
    }
    return options;
}

std::string ReadText(const std::string& path) {
    Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// What the completion offers for the words typed so far (the last one is being completed).
std::string Complete(const TempFolder& folder, const std::string& words) {
    // Imitates what bash sets up before it calls a completion function. The words are put into the
    // array unquoted, so '' stands for an empty word: "-o ''" makes three words with the program's
    // name, and index 2 is completed. Sorting makes the result independent of the order of the
    // offers. With no offers printf still prints its format once, so the result is a single
    // newline and not an empty string.
    return RunCommand("cd " + Quoted(folder.path()) + " && bash -c " +
                      Quoted("source " + Quoted(REELSMITH_SOURCE_DIR "/docs/completion/reelsmith-make") +
                             "; COMP_WORDS=(reelsmith-make " + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                             "_reelsmith_make; printf '%s\\n' \"${COMPREPLY[@]}\" | sort"));
}

}  // namespace

TEST_F(MakeTest, HelpManualPageAndCompletionNameEveryOption) {
    std::set<std::string> help = OptionsIn(RunMake(folder, "--help").out);
    // The page writes a dash as "\-".
    std::string page = std::regex_replace(ReadText(REELSMITH_SOURCE_DIR "/docs/reelsmith-make.1"), std::regex(R"(\\-)"), "-");
    std::set<std::string> manual = OptionsIn(page);
    std::set<std::string> completion = OptionsIn(Complete(folder, "-"));
    // A new option must be added here as well as to the help, the manual page and the completion.
    // The spelling --colors, which the program also accepts, is absent, so neither the help nor
    // the completion may name it.
    const std::set<std::string> every = {"-r",        "--rate",         "-o",
                                         "--output",  "-f",             "--force",
                                         "--colours", "--dither",       "--static-colours",
                                         "--window-colour-key",         "--keep-key-colour",
                                         "--rle",     "--key-every",    "--size",
                                         "--background",                "--check",   "-v",
                                         "--verbose", "-h",             "--help",
                                         "--version"};
    EXPECT_EQ(help, every);
    // The manual page only has to contain each option, as its text may mention others, for example
    // those of other programs. The help must match exactly, and the completion is checked in both
    // directions.
    for (const std::string& option : every) {
        EXPECT_TRUE(manual.count(option)) << option << " is not in the manual page";
        EXPECT_TRUE(completion.count(option)) << option << " is not completed";
    }
    for (const std::string& option : completion) EXPECT_TRUE(every.count(option)) << option << " is completed";
}

TEST_F(MakeTest, CompletionOffersClipsAfterTheOutputAndTheCheckAndAnyFileAsAFrame) {
    WriteWholeFile(folder.Path("old.avi"), kOldContent);
    // A folder is offered along with the clips, since the wanted clip may be inside it; the
    // bitmaps from SetUp must not appear.
    ASSERT_EQ(mkdir(folder.Path("clips").c_str(), 0700), 0);
    EXPECT_EQ(Complete(folder, "-o ''"), "clips\nlocked.avi\nold.avi\n");
    EXPECT_EQ(Complete(folder, "--check o"), "old.avi\n");
    EXPECT_EQ(Complete(folder, "-o out.avi s"), "small.bmp\n");
    EXPECT_EQ(Complete(folder, "-r ''"), "\n") << "a rate is a number";
}

// Frames of many colours (more than a table can keep exactly, so that counting samples rows and the
// table comes from Wu's cuts and k-means), saved on one core and on every core the machine has: the
// clips are the same bytes in every form, as build systems and their caches need.
TEST(MakeOnAnyNumberOfCores, GivesTheSameBytes) {
    TempFolder folder;
    // The fixed seed gives the same pictures on every run, so a failure can be repeated. The
    // random part of up to 8 levels in red and green is what spreads each picture over so many
    // colours.
    const char* script = R"(
import sys, random
from PIL import Image
random.seed(5)
for t in range(12):
    im = Image.new('RGB', (200, 150))
    im.putdata([((x * 3 + t * 7 + random.randrange(9)) % 256, (y * 5 + random.randrange(9)) % 256,
                 (x * y // 40 + t * 11) % 256) for y in range(150) for x in range(200)])
    im.save('%s/f%02d.bmp' % (sys.argv[1], t))
)";
    ASSERT_TRUE(RunPillowScript(script, folder.path()));
    std::string frames;
    // The leading zero must match the script's %02d: 9 gives f09.bmp and 10 gives f10.bmp.
    for (int t = 0; t < 12; ++t) frames += " f" + std::string(t < 10 ? "0" : "") + std::to_string(t) + ".bmp";
    for (const char* options : {"", "--dither diffuse", "--dither ordered", "--rle", "--colours fixed"}) {
        SCOPED_TRACE(std::string("options: ") + options);
        // RunMake puts the launcher directly before the program, so taskset confines the whole
        // save to CPU 0. The run after it has no launcher and may use every core.
        MakeRun one = RunMake(folder, std::string(options) + " -o one.avi" + frames, "taskset -c 0");
        MakeRun every = RunMake(folder, std::string(options) + " -o every.avi" + frames);
        // Both runs must have succeeded before the files are compared, because the clips of the
        // previous options are still there and equal to each other.
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_EQ(every.status, 0) << every.err;
        EXPECT_TRUE(ReadWholeFile(folder.Path("one.avi")) == ReadWholeFile(folder.Path("every.avi")));
    }
}

// --size: every frame scaled to the size asked for, one side alone keeping the first frame's proportions;
// without it, frames of another size are scaled to the first frame's, and the run says so once.
TEST_F(MakeTest, SizeScalesEveryFrameAndOtherSizesAreNamedOnceWithoutIt) {
    // The side left out follows from a.bmp's 40 x 30: a width of 20 gives 30 * 20 / 40 = 15, and a
    // height of 6 gives 40 * 6 / 30 = 8. The note counts frames and not files, so small.bmp given
    // twice makes 2, and a single frame has a wording of its own. With --size there is no note,
    // even for pictures of different sizes.
    struct Case {
        const char* arguments;
        int width, height;
        const char* err;
    } cases[] = {
        {"--size 20x10 -o out.avi a.bmp small.bmp", 20, 10, ""},
        {"--size 20 -o out.avi a.bmp", 20, 15, ""},   // a.bmp is 40 x 30
        {"--size x6 -o out.avi a.bmp", 8, 6, ""},
        {"-o out.avi a.bmp small.bmp b.bmp small.bmp", 40, 30,
         "reelsmith-make: out.avi: 2 frames of another size scaled to the first frame's, 40 x 30, the first of them "
         "small.bmp (7 x 5); --size sets every frame's size\n"},
        {"-o out.avi small.bmp a.bmp", 7, 5,
         "reelsmith-make: out.avi: a frame of another size scaled to the first frame's, 7 x 5, the first of them "
         "a.bmp (40 x 30); --size sets every frame's size\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        MakeRun run = RunMake(folder, c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.err);
        ProbedStream probed = Probe(folder.Path("out.avi"));
        EXPECT_EQ(probed.width, c.width);
        EXPECT_EQ(probed.height, c.height);
    }
    // Each breaks the form or the range in its own way: 0 lies below the range and 40000 above it,
    // and "x" names no side at all. "5x" is refused although "x6" is a height alone, because a
    // width alone is written without the x.
    for (const char* size : {"0x5", "5x", "x", "40000x10", "10x-3", "ax3"}) {
        SCOPED_TRACE(size);
        MakeRun run = RunMake(folder, std::string("--size ") + size + " -o out.avi a.bmp");
        EXPECT_EQ(run.status, 2);
        // Only the beginning is compared, so other text, such as the usage, may follow the
        // message.
        EXPECT_EQ(run.err.rfind(std::string("reelsmith-make: --size takes WxH, W or xH, each from 1 to 32767, not '") +
                                    size + "'\n",
                                0),
                  0u)
            << run.err;
    }
}

// Shrinking averages: a checkerboard of black and white pixels halved is grey, not one of the two.
TEST(MakeSize, ShrinkingAveragesThePixelsItTakesTogether) {
    TempFolder folder;
    int status = -1;
    // A pattern of single pixels: black and white, every other one.
    RunCommand("cd " + Quoted(folder.path()) + " && convert -size 2x2 xc:black -fill white -draw 'point 0,0' " +
                   "-draw 'point 1,1' -write mpr:cell +delete -size 64x64 tile:mpr:cell -type TrueColor BMP3:dots.bmp",
               &status);
    ASSERT_EQ(status, 0);
    // Going from 64 to 16 pixels a side, each new pixel stands for a block of 4 x 4 old ones, 8
    // black and 8 white, whose mean is 127.5. Taking any single pixel of the block would give 0 or
    // 255.
    MakeRun run = RunMake(folder, "--size 16x16 -o out.avi dots.bmp");
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes rgb = DecodeToRgb(folder.Path("out.avi"));
    ASSERT_EQ(rgb.size(), 16u * 16 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // The bounds of 100 and 160 leave room around 127.5 for rounding and for the choice of a
        // table colour, and are still far from black and white. The first bad byte ends the test,
        // so a failure does not print up to 768 messages.
        ASSERT_GT(rgb[i], 100) << "byte " << i << ": shrinking took one pixel instead of their average";
        ASSERT_LT(rgb[i], 160) << "byte " << i;
    }
}
