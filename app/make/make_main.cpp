// reelsmith-make: the Save command from a command line, for scripts and builds.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/make/clip_check.h"
#include "app/make/frame_inputs.h"
#include "app/version.h"
#include "avi/writing/output_checks.h"
#include "avi/writing/write_avi_clip.h"
#include "platform/base/path_list.h"
#include "platform/avifile/avi_format.h"
#include "platform/controls/avi_clip_reader.h"
#include "platform/image/load_image.h"

namespace {

constexpr const char* kProgram = "reelsmith-make";
// The exit statuses of a save, of --help, and of --check.
constexpr int kExitWritten = 0;       // the whole clip is in place
constexpr int kExitFailed = 1;        // nothing was replaced
constexpr int kExitUsage = 2;         // the command line asks for nothing the program can do
constexpr int kExitHelped = 0;        // the help or the version was shown
constexpr int kExitPlays = 0;         // the animation control plays the checked clip
constexpr int kExitDoesNotPlay = 1;   // it does not
constexpr int kExitCannotCheck = 2;   // the clip to check cannot be read

// A save shorter than this shows no progress; after it, the line is redrawn at most this often.
constexpr std::chrono::duration<double> kQuietTime{kSaveProgressDelaySeconds};
constexpr auto kRedrawTime = std::chrono::milliseconds(100);

// The rate is 0 until -r gives one, so that animations and videos keep their own. Paletted frames keep
// their colours unless --window-colour-key asks for the Save command's rule.
AviSaveOptions MakeOptions() {
    AviSaveOptions options;
    options.rate = 0;
    options.keepKeyColour = true;
    return options;
}

struct MakeRequest {
    AviSaveOptions options = MakeOptions();
    std::string output;
    std::string clipToCheck;  // --check: nothing is written
    platform::PathList frames;  // the command line's own names, not copied: a frame costs no more than its name
    bool help = false;
    bool version = false;
    bool verbose = false;  // the summary of the written clip also when standard error is no terminal
};

constexpr const char* kUsage = "[-r RATE] [OPTION...] -o OUT.avi FRAME... | --check CLIP.avi";
// What the rate and --key-every take (ParseWholeNumber).
constexpr const char* kWholeNumber = "a whole number from 1 to 2147483647";

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: %s %s\n"
                 "Makes an AVI clip of 8-bit frames in the order given: one frame a bitmap or still image,\n"
                 "every picture of an animation or video. Or checks whether the animation control plays a clip.\n"
                 "  -r, --rate RATE          frames per second, %s (default: an\n"
                 "                           animation's or video's own rate, else %d)\n"
                 "  -o, --output FILE        the clip to write; a file of that name is replaced only by a complete clip,\n"
                 "                           and only when it is an AVI clip or empty (any other file is refused)\n"
                 "  -f, --force              replace the output even when it is read-only or not an AVI clip\n"
                 "      --colours clip|fixed\n"
                 "                           the clip's one colour table: chosen from all its frames (default),\n"
                 "                           or the display's fixed table\n"
                 "      --dither none|ordered|diffuse\n"
                 "                           how colours between the table's entries are drawn (default none)\n"
                 "      --static-colours on|off\n"
                 "                           keep the twenty static colours in a chosen table (default on)\n"
                 "      --window-colour-key  the table entry of a paletted frame's first pixel takes the window\n"
                 "                           colour, as in the Save command; by default every colour is kept\n"
                 "                           (--keep-key-colour)\n"
                 "      --rle                encode the frames as RLE8, far smaller for drawn art (photos grow a little):\n"
                 "                           the first frame whole, each after it as what changed since the one\n"
                 "                           before where that is smaller\n"
                 "      --key-every N        with --rle, a whole frame at least every N frames\n"
                 "      --size WxH, --size W, --size xH\n"
                 "                           scale every frame to this size (one side alone keeps the first\n"
                 "                           frame's proportions); without it, frames take the first frame's size\n"
                 "      --background #rrggbb flatten pictures with transparency onto this colour; by default\n"
                 "                           their transparent pixels are drawn in the clip's key colour, which\n"
                 "                           the animation control draws transparent (when the first frame's\n"
                 "                           top-left pixel is transparent; else they are flattened onto white)\n"
                 "      --check CLIP         tell rule by rule whether the animation control plays CLIP;\n"
                 "                           exit 0 when it plays, 1 when it does not\n"
                 "  -v, --verbose            end with a line on what was written, as on a terminal\n"
                 "  -h, --help               show this text\n"
                 "      --version            show the version\n"
                 "Options may be shortened while they stay unambiguous; colour may be spelt color.\n",
                 kProgram, kUsage, kWholeNumber, kDefaultFramesPerSecond);
    PrintHelpVersionLine(out);
}

void PrintUsageLine() { std::fprintf(stderr, "usage: %s %s (see --help)\n", kProgram, kUsage); }

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    PrintUsageLine();
    return kExitUsage;
}

// Digits only, from 1 to the largest int: "0", "-3", "+4", " 5", "6x" and "abc" are none.
bool ParseWholeNumber(const std::string& text, int* number) {
    if (text.empty() || text.size() > 10) return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 0x7FFFFFFF) return false;
    *number = static_cast<int>(value);
    return true;
}

// A side of a frame: digits only, from 1 to the largest side an AVI clip's frame can have.
bool ParseSide(const std::string& text, LONG* side) {
    int value = 0;
    if (!ParseWholeNumber(text, &value) || value > platform::avifile::kMaxFrameSide) return false;
    *side = value;
    return true;
}

// "#rrggbb" or "rrggbb", as web pages and drawing programs write colours; the # may be left out, since
// an unquoted word that starts with it is a comment to the shell.
bool ParseHexColour(const std::string& text, std::uint32_t* colour) {
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (digits.size() != 6) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    *colour = value;
    return true;
}

// "WxH", "W" or "xH".
bool ParseSize(const std::string& text, LONG* width, LONG* height) {
    const std::size_t x = text.find('x');
    *width = 0;
    *height = 0;
    if (x == std::string::npos) return ParseSide(text, width);
    if (x > 0 && !ParseSide(text.substr(0, x), width)) return false;
    return ParseSide(text.substr(x + 1), height);
}

// The options without a short name; those with one are their letter.
enum LongOnly {
    kColours = 0x100,
    kDither,
    kStaticColours,
    kKeepKeyColour,
    kWindowColourKey,
    kRle,
    kKeyEvery,
    kSize,
    kBackground,
    kCheck,
    kVersion,
};

constexpr const char kShortOptions[] = "r:o:fvh";
// Each spelling with "color" is the same option as its "colour", so that a prefix of both is no ambiguity.
constexpr option kLongOptions[] = {
    {"rate", required_argument, nullptr, 'r'},
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"colours", required_argument, nullptr, kColours},
    {"colors", required_argument, nullptr, kColours},
    {"dither", required_argument, nullptr, kDither},
    {"static-colours", required_argument, nullptr, kStaticColours},
    {"static-colors", required_argument, nullptr, kStaticColours},
    {"window-colour-key", no_argument, nullptr, kWindowColourKey},
    {"window-color-key", no_argument, nullptr, kWindowColourKey},
    {"keep-key-colour", no_argument, nullptr, kKeepKeyColour},
    {"keep-key-color", no_argument, nullptr, kKeepKeyColour},
    {"rle", no_argument, nullptr, kRle},
    {"key-every", required_argument, nullptr, kKeyEvery},
    {"size", required_argument, nullptr, kSize},
    {"background", required_argument, nullptr, kBackground},
    {"check", required_argument, nullptr, kCheck},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Edits between two names (a letter added, dropped, changed, or two swapped).
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The first name of the option, which the help uses: "colours" for "colors".
const char* MainName(int id) {
    const option* o = kLongOptions;
    while (o->val != id) ++o;
    return o->name;
}

// The long option nearest to a misspelt one ("--colr", "--outptu=x") by its main name, or nothing when
// none is near: at most two edits, or a third of the name's letters.
std::string NearestOption(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    std::string nearest;
    std::size_t best = std::max<std::size_t>(2, name.size() / 3) + 1;
    for (const option* o = kLongOptions; o->name; ++o) {
        std::size_t distance = EditDistance(name, o->name);
        if (distance < best) {
            best = distance;
            nearest = MainName(o->val);
        }
    }
    return nearest;
}

// After getopt's own message on a refused option: the nearest option to an unknown long one, and the usage.
int RefusedOption(const char* argument) {
    const std::string text = argument ? argument : "";
    if (optopt == 0 && text.rfind("--", 0) == 0) {
        std::string nearest = NearestOption(text);
        if (!nearest.empty()) std::fprintf(stderr, "%s: did you mean '--%s'?\n", kProgram, nearest.c_str());
    }
    PrintUsageLine();
    return kExitUsage;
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
int ParseChoice(const char* value, const char* longName, const Choice<Setting> (&choices)[N], Setting* setting) {
    std::string words;
    for (const Choice<Setting>& choice : choices) words += std::string(words.empty() ? "" : "|") + choice.word;
    for (const Choice<Setting>& choice : choices) {
        if (std::strcmp(value, choice.word) == 0) {
            *setting = choice.setting;
            return -1;
        }
    }
    return UsageError(std::string("--") + longName + " takes " + words + ", not '" + value + "'");
}

// Takes one option and its value into the request; returns the exit status of a usage error, or -1.
int TakeOption(int id, const char* value, MakeRequest* request) {
    AviSaveOptions& options = request->options;
    switch (id) {
        case 'r':
            if (!ParseWholeNumber(value, &options.rate)) {
                return UsageError(std::string("the rate must be ") + kWholeNumber + ", not '" + value + "'");
            }
            return -1;
        case 'o':
            if (!*value) return UsageError("-o needs a file name");
            request->output = value;
            return -1;
        case 'f': options.replaceProtected = true; return -1;
        case 'v': request->verbose = true; return -1;
        case 'h': request->help = true; return -1;
        case kVersion: request->version = true; return -1;
        case kColours: return ParseChoice(value, "colours", kColourChoices, &options.colours);
        case kDither: return ParseChoice(value, "dither", kDitherChoices, &options.dither);
        case kStaticColours: return ParseChoice(value, "static-colours", kSwitchChoices, &options.staticColours);
        case kKeepKeyColour: options.keepKeyColour = true; return -1;
        case kWindowColourKey: options.keepKeyColour = false; return -1;
        case kRle: options.coding = AviFrameCoding::kRle8; return -1;
        case kKeyEvery: {
            int frames = 0;
            if (!ParseWholeNumber(value, &frames)) {
                return UsageError(std::string("--key-every takes ") + kWholeNumber + ", not '" + value + "'");
            }
            options.keyFrameInterval = static_cast<std::uint32_t>(frames);
            return -1;
        }
        case kSize:
            if (!ParseSize(value, &options.width, &options.height)) {
                return UsageError("--size takes WxH, W or xH, each from 1 to " +
                                  std::to_string(platform::avifile::kMaxFrameSide) + ", not '" + value + "'");
            }
            return -1;
        case kBackground:
            if (!ParseHexColour(value, &options.background)) {
                return UsageError(std::string("--background takes a colour as #rrggbb (six hexadecimal digits, "
                                              "the # may be left out), not '") + value + "'");
            }
            options.hasBackground = true;
            return -1;
        case kCheck:
            if (!*value) return UsageError("--check needs the clip to check");
            request->clipToCheck = value;
            return -1;
        default: return kExitUsage;
    }
}

// Uncompressed frames are key frames all: --key-every would do nothing without --rle, which is more
// likely a forgotten --rle than a wish. Returns the exit status of a usage error, or -1.
int RefuseKeyFramesWithoutRle(const AviSaveOptions& options) {
    if (options.keyFrameInterval == 0 || options.coding == AviFrameCoding::kRle8) return -1;
    return UsageError("--key-every needs --rle: uncompressed frames are all key frames");
}

// Options as GNU tools take them (getopt_long: unambiguous prefixes, "--rate=6" and "--rate 6", "-r6",
// options and frames in any order, "--" before frames that start with a dash), with getopt's own
// messages under the program's name. Returns the exit status of a usage error, or -1 when the request
// is complete.
int ParseArguments(int argc, char** argv, MakeRequest* request) {
    // getopt puts the frames after the options in argv itself, where the request then finds them.
    argv[0] = const_cast<char*>(kProgram);  // getopt names the program by its first argument
    optind = 1;
    opterr = 1;
    for (;;) {
        int id = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (id == -1) break;
        if (id == '?') return RefusedOption(argv[optind - 1]);
        int usage = TakeOption(id, optarg, request);
        if (usage >= 0) return usage;
        if (request->help || request->version) return -1;
    }
    request->frames = platform::PathList(argv + optind, static_cast<std::size_t>(argc - optind));
    if (!request->clipToCheck.empty()) {
        if (!request->output.empty() || !request->frames.empty()) {
            return UsageError("--check takes one clip and makes none");
        }
        return -1;
    }
    if (int usage = RefuseKeyFramesWithoutRle(request->options); usage >= 0) return usage;
    if (request->output.empty()) return UsageError("no output file: give it with -o OUT.avi");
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

// Whether the save refused an output that --force would have replaced (read-only, or not an AVI clip);
// the Save command shares those refusals, and there is no --force there to mention.
bool ForceWouldReplace(const MakeRequest& request, const AviClipFailure& failure) {
    if (request.options.replaceProtected || failure.file != request.output) return false;
    return !OutputMayBeWritten(request.frames, request.output, false, nullptr) &&
           OutputMayBeWritten(request.frames, request.output, true, nullptr);
}

// Frames of another size are scaled to the first frame's without being asked for: said once.
void ReportScaledFrames(const std::string& output, const AviClipSummary& summary) {
    if (summary.scaledPictures == 0) return;
    const std::string count = summary.scaledPictures == 1 ? "a frame" : std::to_string(summary.scaledPictures) + " frames";
    std::fprintf(stderr, "%s: %s: %s of another size scaled to the first frame's, %ld x %ld, the first of them %s (%ld x %ld); "
                 "--size sets every frame's size\n",
                 kProgram, output.c_str(), count.c_str(), static_cast<long>(summary.width), static_cast<long>(summary.height),
                 summary.firstScaledFile.c_str(), static_cast<long>(summary.firstScaledWidth),
                 static_cast<long>(summary.firstScaledHeight));
}

std::string RateText(std::uint32_t rate, std::uint32_t scale) {
    if (rate % scale == 0) return std::to_string(rate / scale);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(rate) / scale);
    std::string trimmed = text;
    while (trimmed.back() == '0') trimmed.pop_back();
    return trimmed;
}

std::string Counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "out.avi: 3 frames of 40 x 30 at 2 fps, a table of 21 colours, uncompressed, 13256 bytes": what the save
// wrote, as it tells it.
std::string WrittenClipLine(const std::string& output, const AviClipSummary& clip) {
    const char* coding = clip.compression == BI_RGB ? "uncompressed" : clip.compression == BI_RLE8 ? "RLE8" : "compressed";
    return output + ": " + Counted(clip.frames, "frame", "frames") + " of " + std::to_string(clip.width) + " x " +
           std::to_string(clip.height) + " at " + RateText(clip.rate, clip.scale) + " fps, a table of " +
           Counted(clip.colours, "colour", "colours") + ", " + coding + ", " + Counted(clip.fileBytes, "byte", "bytes");
}

// Temporary files of saves that were ended by force are removed by the next save to the same target.
void ReportRemovedLeftovers(const AviClipSummary& summary) {
    for (const std::string& leftover : summary.removedLeftovers) {
        std::fprintf(stderr, "%s: removed %s, left by a save that did not finish\n", kProgram, leftover.c_str());
    }
}

// Reads the clip (no more of it than the animation control would) and prints the check.
int CheckClipFile(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {  // a FIFO would block the read
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(),
                     S_ISDIR(status.st_mode) ? "is a folder, not a clip" : "is not a regular file");
        return kExitCannotCheck;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {  // in the words of a frame that cannot be opened
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), platform::FileOpenRefusal(errno).c_str());
        return kExitCannotCheck;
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
        return kExitCannotCheck;
    }
    ClipCheck check = CheckClip(bytes.data(), size);
    PrintClipCheck(check, stdout);
    return check.plays ? kExitPlays : kExitDoesNotPlay;
}

int MakeClip(int argc, char** argv) {
    MakeRequest request;
    int usage = ParseArguments(argc, argv, &request);
    if (usage >= 0) return usage;
    if (request.help) {
        PrintUsage(stdout);
        return kExitHelped;
    }
    if (request.version) {
        PrintVersion(kProgram, stdout);
        return kExitHelped;
    }
    if (!request.clipToCheck.empty()) return CheckClipFile(request.clipToCheck);

    const bool onTerminal = isatty(STDERR_FILENO);
    ProgressLine line;
    line.output = &request.output;
    AviClipProgress progress = {DrawProgress, &line};
    AviClipFailure failure;
    AviClipSummary summary;
    FrameInputs inputs;
    bool written = WriteAviClipFrom(FrameInputSource(inputs, request.frames), request.options, kDefaultFramesPerSecond,
                                    request.output, onTerminal ? &progress : nullptr, &failure, &summary);
    CloseFrameInputs(inputs);
    ClearProgress(line);
    ReportRemovedLeftovers(summary);
    if (!written) {
        std::fprintf(stderr, "%s: %s: %s%s\n", kProgram, failure.file.c_str(), failure.reason.c_str(),
                     ForceWouldReplace(request, failure) ? " (--force replaces it)" : "");
        return kExitFailed;
    }
    for (const std::string& warning : summary.warnings) {
        std::fprintf(stderr, "%s: %s: warning: %s\n", kProgram, request.output.c_str(), warning.c_str());
    }
    ReportScaledFrames(request.output, summary);
    // The progress line has erased itself: the last line says what was written.
    if (onTerminal || request.verbose) {
        std::fprintf(stderr, "%s: wrote %s\n", kProgram, WrittenClipLine(request.output, summary).c_str());
    }
    return kExitWritten;
}

// Whether the program has room to run at all. With less than this left when it starts, the C++ runtime
// may have had no room for the reserve it raises a lack of memory from, and the first allocation that
// failed would end the program without a word.
bool RoomToStart() {
    constexpr std::size_t kStartRoom = std::size_t{256} << 10;
    void* volatile room = std::malloc(kStartRoom);  // volatile: the trial is made, not folded away
    const bool made = room != nullptr;
    std::free(room);
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    if (!RoomToStart()) {
        std::fprintf(stderr, "%s: not enough memory to start\n", kProgram);
        return kExitFailed;
    }
    // The save names a lack of memory itself; this is for whatever else runs out, so that no lack of
    // memory ends the program without a word.
    try {
        return MakeClip(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: not enough memory\n", kProgram);
        return kExitFailed;
    }
}
