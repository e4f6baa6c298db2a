// The desktop program's command line. The program takes its frames and its rate in its window, so it
// takes no files or settings here: --help and --version answer on standard output without a display,
// and anything else is refused, with the exit status of a usage error, before a window is made.
#include <getopt.h>

#include <cstdio>
#include <vector>

#include "app/main_window.h"
#include "app/version.h"

namespace {

constexpr const char* kProgram = "reelsmith";
constexpr int kGoOnToTheWindow = -1;
constexpr int kExitAnswered = 0;
constexpr int kExitUsage = 2;
constexpr const char* kUsage = "[-h | --help] [--version]";

enum LongOnly { kVersion = 0x100 };
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

void PrintHelp() {
    std::printf("usage: %s %s\n"
                "Makes AVI clips of 8-bit frames from a list of bitmap files, in a window, and previews AVI files.\n"
                "Add, Insert and Remove edit the list of frames, Save writes the clip at the rate typed in the\n"
                "window, Play opens a clip in a looping player. The window opens on the X display of DISPLAY.\n"
                "  -h, --help     show this text and exit\n"
                "      --version  show the version and exit\n"
                "The same save runs from a command line: reelsmith-make --help.\n",
                kProgram, kUsage);
    PrintHelpVersionLine(stdout);
}

int UsageError() {
    std::fprintf(stderr, "usage: %s %s (see --help)\n", kProgram, kUsage);
    return kExitUsage;
}

}  // namespace

int ReadCommandLine(int argc, char* argv[]) {
    if (argc < 1) return kGoOnToTheWindow;
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    arguments[0] = const_cast<char*>(kProgram);  // getopt names the program by its first argument
    optind = 1;
    opterr = 1;
    switch (getopt_long(argc, arguments.data(), "h", kLongOptions, nullptr)) {
    case -1:
        break;
    case 'h':
        PrintHelp();
        return kExitAnswered;
    case kVersion:
        PrintVersion(kProgram, stdout);
        return kExitAnswered;
    default:
        return UsageError();  // getopt has named the option it refused
    }
    if (optind < argc) {
        std::fprintf(stderr, "%s: unexpected argument '%s': the frames are chosen in the window, or given to reelsmith-make\n",
                     kProgram, arguments[optind]);
        return UsageError();
    }
    return kGoOnToTheWindow;
}
