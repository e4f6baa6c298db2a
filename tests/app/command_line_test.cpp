// The desktop program's command line, run as a shell runs it and without a display: --help and --version
// answer and exit 0, anything else is refused with exit 2, and a start with no display says why.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/avi/avi_test_support.h"

namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The program with these arguments, DISPLAY unset: nothing may wait for a window.
ProgramRun RunProgram(const std::string& arguments) {
    avitest::TempFolder folder;
    ProgramRun run;
    const std::string errPath = folder.Path("stderr.txt");
    run.out = avitest::RunCommand("cd " + avitest::Quoted(folder.path()) + " && HOME=" + avitest::Quoted(folder.path()) +
                                      " timeout 60 env -u DISPLAY " + avitest::Quoted(REELSMITH) + " " + arguments +
                                      " 2>" + avitest::Quoted(errPath),
                                  &run.status);
    avitest::Bytes err = avitest::ReadWholeFile(errPath);
    run.err.assign(err.begin(), err.end());
    return run;
}

std::string LastLine(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);  // from the start when there is one line (npos + 1 is 0)
}

TEST(DesktopCommandLine, HelpAndVersionAnswerWithoutADisplay) {
    const std::string version = REELSMITH_VERSION;
    for (const char* help : {"--help", "-h", "--he"}) {
        SCOPED_TRACE(help);
        ProgramRun run = RunProgram(help);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: reelsmith [-h | --help] [--version]\n", 0), 0u) << run.out;
        EXPECT_EQ(LastLine(run.out), "Reelsmith " + version);
        EXPECT_EQ(run.err, "");
    }
    ProgramRun run = RunProgram("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("reelsmith (Reelsmith) " + version + "\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("GPLv3+"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(DesktopCommandLine, RefusesWhatItDoesNotTakeWithStatusTwo) {
    const std::string usage = "usage: reelsmith [-h | --help] [--version] (see --help)\n";
    struct Case {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"--frobnicate", "reelsmith: unrecognized option '--frobnicate'\n"},
        {"-x", "reelsmith: invalid option -- 'x'\n"},
        {"--version=2", "reelsmith: option '--version' doesn't allow an argument\n"},
        {"shot.bmp", "reelsmith: unexpected argument 'shot.bmp': the frames are chosen in the window, or given to "
                     "reelsmith-make\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ProgramRun run = RunProgram(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.message + usage);
        EXPECT_EQ(run.out, "");
    }
}

// Without a display the program says so, naming what is missing, and ends with 0 as it always does.
TEST(DesktopCommandLine, AStartWithoutADisplaySaysWhyAndEndsWithZero) {
    ProgramRun run = RunProgram("");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "reelsmith: no display to open: DISPLAY is not set (start it from a desktop session)\n");
    EXPECT_EQ(run.out, "");
}

// The manual page's title gives the version that --version gives.
TEST(DesktopCommandLine, TheManualPagesGiveTheProgramsVersion) {
    for (const char* page : {"reelsmith.1", "reelsmith-make.1"}) {
        std::ifstream file(std::string(REELSMITH_SOURCE_DIR "/docs/") + page);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\" \"Reelsmith " REELSMITH_VERSION "\" \"User Commands\"\n"), std::string::npos) << page;
    }
}

}  // namespace
