// The summary of a written clip: its header list as the clip reader walks it, and the file's size.
#include "app/make/clip_summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "platform/avifile/avi_clip_layout.h"
#include "platform/graphics/gdi.h"

namespace {

namespace avi = platform::avifile;

// strh up to dwLength, which gives the frames.
constexpr std::uint32_t kStreamHeaderBytesRead = 36;

// The first stream's header and format, from a layout read up to the header list.
bool TakeWrittenClip(const avi::ClipLayout& layout, WrittenClip* clip) {
    if (!layout.haveHeaderList || layout.headerListCut || layout.playedHeadersDamaged || layout.streams.empty())
        return false;
    const avi::ClipStreamFacts& stream = layout.streams[0];
    // The 36 bytes must cover the header as far as the stream's length, so a shorter one is
    // refused. A zero scale is refused here because RateText divides by it.
    if (!stream.haveHeader || stream.headerBytes < kStreamHeaderBytesRead || stream.type != streamtypeVIDEO ||
        stream.scale == 0 || !stream.haveFormat)
        return false;
    // Nothing is stored until every check has passed, so a false return leaves *clip as it was.
    clip->frames = stream.length;
    clip->scale = stream.scale;
    clip->rate = stream.rate;
    clip->width = static_cast<std::int32_t>(stream.width);
    // A bitmap stored top row first has a negative height: -30 is reported as 30.
    clip->height = static_cast<std::int32_t>(stream.height < 0 ? -stream.height : stream.height);
    clip->compression = stream.compression;
    // The set folds repeated entries together, so a table padded with copies of black counts black
    // once. tableEntries must not exceed the size of colours.
    const std::set<std::uint32_t> colours(stream.colours.begin(), stream.colours.begin() + stream.tableEntries);
    clip->colours = colours.size();
    return true;
}

// Both the in-memory reader and DescribeWrittenClip come through here, so they accept the same
// clips.
bool ReadWrittenClip(avi::ClipBytes& bytes, WrittenClip* clip) {
    avi::ClipReadOptions options;
    options.headersOnly = true;
    return TakeWrittenClip(avi::ReadClipLayout(bytes, options), clip);
}

// Needs a scale other than 0. 30 over 2 divides evenly and gives "15"; 15 over 2 prints as "7.500"
// and is trimmed to "7.5".
std::string RateText(std::uint32_t rate, std::uint32_t scale) {
    if (rate % scale == 0) return std::to_string(rate / scale);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(rate) / scale);
    std::string trimmed = text;
    while (trimmed.back() == '0') trimmed.pop_back();
    return trimmed;
}

// Zero takes the plural, as in "0 frames".
std::string Counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

const char* CodingText(std::uint32_t compression) {
    if (compression == BI_RGB) return "uncompressed";
    if (compression == BI_RLE8) return "RLE8";
    return "compressed";
}

}  // namespace

bool ReadWrittenClip(const BYTE* data, std::size_t size, WrittenClip* clip) {
    avi::BufferBytes bytes(data, size);
    return ReadWrittenClip(bytes, clip);
}

std::string DescribeWrittenClip(const std::string& path) {
    struct stat status;
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return path;
    avi::FileWindow window(file);
    WrittenClip clip;
    // fstat runs first and its failure skips the headers, so status is filled whenever the size is
    // printed below. Both use the one descriptor, so they describe the same file even if the path
    // is replaced meanwhile.
    const bool read = fstat(file, &status) == 0 && ReadWrittenClip(window, &clip);
    close(file);
    if (!read) return path;
    return path + ": " + Counted(clip.frames, "frame", "frames") + " of " + std::to_string(clip.width) +
           " \u00d7 " + std::to_string(clip.height) + " at " + RateText(clip.rate, clip.scale) +
           " fps, a table of " + Counted(clip.colours, "colour", "colours") + ", " + CodingText(clip.compression) +
           ", " + Counted(static_cast<std::uint64_t>(status.st_size), "byte", "bytes");
}
