// reelsmith-make: the Save command from a command line, for scripts and builds.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/clip_check.h"
#include "app/frame_inputs.h"
#include "avi/write_avi_clip.h"
#include "platform/controls/avi_clip_reader.h"

namespace {

constexpr const char* kProgram = "reelsmith-make";
constexpr int kDefaultRate = 2;  // the main window's default
constexpr int kExitWritten = 0;  // also: the checked clip plays
constexpr int kExitFailed = 1;   // also: the checked clip does not play
constexpr int kExitUsage = 2;    // also: the clip to check cannot be read

// A save shorter than this shows no progress; after it, the line is redrawn at most this often.
constexpr auto kQuietTime = std::chrono::milliseconds(500);
constexpr auto kRedrawTime = std::chrono::milliseconds(100);

// The rate is 0 until -r gives one, so that animations and videos keep their own.
AviSaveOptions MakeOptions() {
    AviSaveOptions options;
    options.rate = 0;
    return options;
}

struct MakeRequest {
    AviSaveOptions options = MakeOptions();  // keepPartialClip stays false: a failed save replaces nothing
    std::string output;
    std::string clipToCheck;  // --check: nothing is written
    std::vector<std::string> frames;
    bool help = false;
};

constexpr const char* kUsage = "[-r RATE] [OPTION...] -o OUT.avi FRAME... | --check CLIP.avi";

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: %s %s\n"
                 "Makes an AVI clip of 8-bit frames in the order given: one frame a bitmap or still image,\n"
                 "every picture of an animation or video. Or checks whether the animation control plays a clip.\n"
                 "  -r, --rate RATE          frames per second, a whole number from 1 up (default: an animation's\n"
                 "                           or video's own rate, else %d)\n"
                 "  -o, --output FILE        the clip to write; a file of that name is replaced only by a complete clip\n"
                 "  -f, --force              replace the output even when it is read-only or a bitmap file\n"
                 "      --colours clip|fixed\n"
                 "                           the clip's one colour table: chosen from all its frames (default),\n"
                 "                           or the display's fixed table\n"
                 "      --dither none|ordered|diffuse\n"
                 "                           how colours between the table's entries are drawn (default none)\n"
                 "      --static-colours on|off\n"
                 "                           keep the twenty static colours in a chosen table (default on)\n"
                 "      --keep-key-colour    a paletted frame's first pixel keeps its own colour; without it, the\n"
                 "                           table entry of that pixel takes the window colour, as in the Save command\n"
                 "      --rle                encode every frame as RLE8, far smaller for drawn art (photos grow a little)\n"
                 "      --check CLIP         tell rule by rule whether the animation control plays CLIP;\n"
                 "                           exit 0 when it plays, 1 when it does not\n"
                 "  -h, --help               show this text\n",
                 kProgram, kUsage, kDefaultRate);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::fprintf(stderr, "usage: %s %s (see --help)\n", kProgram, kUsage);
    return kExitUsage;
}

// Digits only, from 1 to the largest int: "0", "-3", "+4", " 5", "6x" and "abc" are no rate.
bool ParseRate(const std::string& text, int* rate) {
    if (text.empty() || text.size() > 10) return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 0x7FFFFFFF) return false;
    *rate = static_cast<int>(value);
    return true;
}

// The value of an option given as "-r 6", "-r6", "--rate 6" or "--rate=6"; false when it is missing.
// Options without a short name pass null for it.
bool OptionValue(int argc, char** argv, int* index, const char* shortName, const char* longName,
                 std::string* value) {
    std::string argument = argv[*index];
    std::string longForm = std::string("--") + longName;
    if ((shortName && argument == shortName) || argument == longForm) {
        if (*index + 1 >= argc) return false;
        *value = argv[++*index];
        return true;
    }
    if (argument.rfind(longForm + "=", 0) == 0) {
        *value = argument.substr(longForm.size() + 1);
        return true;
    }
    *value = argument.substr(2);  // "-r6"
    return true;
}

bool IsOption(const std::string& argument, const char* shortName, const char* longName) {
    std::string longForm = std::string("--") + longName;
    return argument == longForm || argument.rfind(longForm + "=", 0) == 0 ||
           (shortName && argument.rfind(shortName, 0) == 0);
}

// An option that takes one of a few words, each standing for a setting.
template <typename Setting>
struct Choice {
    const char* word;
    Setting setting;
};

constexpr Choice<ClipColours> kColourChoices[] = {{"clip", ClipColours::kClip}, {"fixed", ClipColours::kFixed}};
constexpr Choice<platform::DitherMode> kDitherChoices[] = {{"none", platform::DitherMode::kNone},
                                                           {"ordered", platform::DitherMode::kOrdered},
                                                           {"diffuse", platform::DitherMode::kDiffuse}};
constexpr Choice<bool> kSwitchChoices[] = {{"on", true}, {"off", false}};

// Reads the word of option longName into *setting; returns the exit status of a usage error, or -1.
template <typename Setting, std::size_t N>
int ParseChoice(int argc, char** argv, int* index, const char* longName, const Choice<Setting> (&choices)[N],
                Setting* setting) {
    std::string words;
    for (const Choice<Setting>& choice : choices) words += std::string(words.empty() ? "" : "|") + choice.word;
    std::string value;
    if (!OptionValue(argc, argv, index, nullptr, longName, &value)) {
        return UsageError(std::string("--") + longName + " needs " + words);
    }
    for (const Choice<Setting>& choice : choices) {
        if (value == choice.word) {
            *setting = choice.setting;
            return -1;
        }
    }
    return UsageError(std::string("--") + longName + " takes " + words + ", not '" + value + "'");
}

// Returns the exit status of a usage error, or -1 when the request is complete.
int ParseArguments(int argc, char** argv, MakeRequest* request) {
    bool optionsEnded = false;
    bool haveOutput = false;
    AviSaveOptions& options = request->options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        int usage = -1;
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            request->frames.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--force" || argument == "-f") {
            request->options.replaceProtected = true;
        } else if (argument == "--help" || argument == "-h") {
            request->help = true;
            return -1;
        } else if (argument == "--check" || argument.rfind("--check=", 0) == 0) {
            std::string value;
            if (!OptionValue(argc, argv, &i, "--check", "check", &value) || value.empty()) {
                return UsageError("--check needs the clip to check");
            }
            request->clipToCheck = value;
        } else if (argument == "--rle") {
            options.coding = AviFrameCoding::kRle8;
        } else if (argument == "--keep-key-colour") {
            options.keepKeyColour = true;
        } else if (IsOption(argument, nullptr, "colours")) {
            usage = ParseChoice(argc, argv, &i, "colours", kColourChoices, &options.colours);
        } else if (IsOption(argument, nullptr, "dither")) {
            usage = ParseChoice(argc, argv, &i, "dither", kDitherChoices, &options.dither);
        } else if (IsOption(argument, nullptr, "static-colours")) {
            usage = ParseChoice(argc, argv, &i, "static-colours", kSwitchChoices, &options.staticColours);
        } else if (IsOption(argument, "-r", "rate")) {
            std::string value;
            if (!OptionValue(argc, argv, &i, "-r", "rate", &value)) return UsageError("-r needs a rate");
            if (!ParseRate(value, &options.rate)) {
                return UsageError("the rate must be a whole number from 1 up, not '" + value + "'");
            }
        } else if (IsOption(argument, "-o", "output")) {
            if (!OptionValue(argc, argv, &i, "-o", "output", &request->output) || request->output.empty()) {
                return UsageError("-o needs a file name");
            }
            haveOutput = true;
        } else {
            return UsageError("unknown option '" + argument + "'");
        }
        if (usage >= 0) return usage;
    }
    if (!request->clipToCheck.empty()) {
        if (haveOutput || !request->frames.empty()) return UsageError("--check takes one clip and makes none");
        return -1;
    }
    if (!haveOutput) return UsageError("no output file: give it with -o OUT.avi");
    if (request->frames.empty()) return UsageError("no frames: name at least one bitmap, image or video file");
    return -1;
}

// Progress on a terminal: silent for the first moment, then one line redrawn in place.
struct ProgressLine {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn{};
    const std::string* output = nullptr;
    bool shown = false;
};

bool DrawProgress(AviSaveStage stage, int frame, int frames, void* context) {
    auto* line = static_cast<ProgressLine*>(context);
    auto now = std::chrono::steady_clock::now();
    bool last = stage == AviSaveStage::kWriting && frame == frames;
    if (now - line->started < kQuietTime || (line->shown && now - line->drawn < kRedrawTime && !last)) return true;
    const char* doing = stage == AviSaveStage::kReading ? "reading" : "writing";
    std::fprintf(stderr, "\r%s: %s: %s frame %d of %d\033[K", kProgram, line->output->c_str(), doing, frame, frames);
    std::fflush(stderr);
    line->drawn = now;
    line->shown = true;
    return true;
}

void ClearProgress(const ProgressLine& line) {
    if (!line.shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

// Temporary files of saves that were ended by force are removed by the next save to the same target.
void ReportRemovedLeftovers() {
    for (const std::string& leftover : platform::AVIFileRemovedLeftovers()) {
        std::fprintf(stderr, "%s: removed %s, left by a save that did not finish\n", kProgram, leftover.c_str());
    }
}

// Reads the clip (no more of it than the animation control would) and prints the check.
int CheckClipFile(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {  // a FIFO would block the read
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(),
                     S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "is not a regular file");
        return kExitUsage;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    // One byte past the control's limit is enough to know that the file is beyond it.
    std::vector<BYTE> bytes;
    std::size_t size = 0;
    constexpr std::size_t kStep = std::size_t{1} << 20;
    while (size <= platform::kMaxClipFileBytes && !std::feof(file) && !std::ferror(file)) {
        bytes.resize(std::min(size + kStep, platform::kMaxClipFileBytes + 1));
        size += std::fread(bytes.data() + size, 1, bytes.size() - size, file);
    }
    bool failed = std::ferror(file);
    int error = errno;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), std::strerror(error));
        return kExitUsage;
    }
    ClipCheck check = CheckClip(bytes.data(), size);
    PrintClipCheck(check, stdout);
    return check.plays ? kExitWritten : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    MakeRequest request;
    int usage = ParseArguments(argc, argv, &request);
    if (usage >= 0) return usage;
    if (request.help) {
        PrintUsage(stdout);
        return kExitWritten;
    }
    if (!request.clipToCheck.empty()) return CheckClipFile(request.clipToCheck);

    ProgressLine line;
    line.output = &request.output;
    AviClipProgress progress = {DrawProgress, &line};
    AviClipFailure failure;
    FrameInputs inputs;
    bool written = WriteAviClipFrom(FrameInputSource(inputs, request.frames), request.options, kDefaultRate,
                                    request.output, isatty(STDERR_FILENO) ? &progress : nullptr, &failure);
    CloseFrameInputs(inputs);
    ClearProgress(line);
    ReportRemovedLeftovers();
    if (!written) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, failure.file.c_str(), failure.reason.c_str());
        return kExitFailed;
    }
    return kExitWritten;
}
