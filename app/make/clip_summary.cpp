// The summary of a written clip: the header list walked with the checked reader, and the file's size.
#include "app/make/clip_summary.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <vector>

#include "platform/avifile/avi_format.h"
#include "platform/base/byte_cursor.h"
#include "platform/graphics/gdi.h"

namespace {

using platform::ByteCursor;
namespace avi = platform::avifile;

// The header list comes first and holds at most a format of kMaxFormatBytes beside a few headers.
constexpr std::size_t kHeadBytes = 2 * avi::kMaxFormatBytes;

// strh: fccType 0, fccHandler 4, dwFlags 8, wPriority 12, wLanguage 14, dwInitialFrames 16, dwScale 20,
// dwRate 24, dwStart 28, dwLength 32, ...
bool ReadStreamHeader(ByteCursor chunk, WrittenClip* clip) {
    FOURCC type = chunk.u32();
    chunk.skip(16);
    clip->scale = chunk.u32();
    clip->rate = chunk.u32();
    chunk.skip(4);
    clip->frames = chunk.u32();
    return chunk.ok() && type == streamtypeVIDEO && clip->scale != 0;
}

// strf: a BITMAPINFOHEADER (biSize 0, biWidth 4, biHeight 8, biPlanes 12, biBitCount 14, biCompression
// 16, biSizeImage 20, biXPelsPerMeter 24, biYPelsPerMeter 28, biClrUsed 32, biClrImportant 36), then
// the colour table at biSize, as many entries as biClrUsed says (or 2 to the depth) and the chunk holds.
bool ReadStreamFormat(ByteCursor chunk, WrittenClip* clip) {
    const std::uint32_t headerBytes = chunk.u32();
    clip->width = chunk.s32();
    const std::int32_t height = chunk.s32();
    clip->height = height < 0 && height != INT32_MIN ? -height : height;
    chunk.skip(2);
    const std::uint16_t bitCount = chunk.u16();
    clip->compression = chunk.u32();
    chunk.skip(12);
    std::uint64_t entries = chunk.u32();
    if (chunk.failed() || headerBytes < avi::kBitmapHeaderBytes) return false;
    if (entries == 0 && bitCount <= 8) entries = std::uint64_t{1} << bitCount;
    chunk.seek(headerBytes);
    std::set<std::uint32_t> colours;
    for (std::uint64_t i = 0; i < entries && i < 256 && chunk.has(4); ++i) colours.insert(chunk.u32() & 0xFFFFFF);
    clip->colours = colours.size();
    return chunk.ok();
}

// The chunks of a list, each handed to take with its id; false when one of them runs past the list.
template <typename Take>
bool ForEachChunk(ByteCursor list, Take take) {
    while (list.has(avi::kChunkHeadBytes)) {
        FOURCC id = list.u32();
        std::uint32_t bytes = list.u32();
        ByteCursor chunk = list.sub(bytes);
        if (list.failed()) return false;
        if (bytes & 1) list.skip(list.has(1) ? 1 : 0);
        if (!take(id, chunk)) return false;
    }
    return true;
}

// The list's type, and a cursor over what follows it.
FOURCC ListType(ByteCursor& list) { return list.u32(); }

bool ReadStreamList(ByteCursor list, WrittenClip* clip, bool* haveHeader, bool* haveFormat) {
    return ForEachChunk(list, [&](FOURCC id, ByteCursor chunk) {
        if (id == avi::kStreamHeaderId) *haveHeader = ReadStreamHeader(chunk, clip);
        if (id == avi::kStreamFormatId) *haveFormat = ReadStreamFormat(chunk, clip);
        return true;
    });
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

const char* CodingText(std::uint32_t compression) {
    if (compression == BI_RGB) return "uncompressed";
    if (compression == BI_RLE8) return "RLE8";
    return "compressed";
}

}  // namespace

bool ReadWrittenClip(const BYTE* data, std::size_t size, WrittenClip* clip) {
    ByteCursor file(data, size);
    if (file.u32() != avi::kRiffId) return false;
    file.skip(4);  // the form's size: the file need not be here whole
    if (file.u32() != avi::kAviForm || file.u32() != avi::kListId) return false;
    ByteCursor headers = file.sub(file.u32());
    if (file.failed() || ListType(headers) != avi::kHeaderList) return false;
    bool haveStreamList = false, haveHeader = false, haveFormat = false;
    bool whole = ForEachChunk(headers, [&](FOURCC id, ByteCursor chunk) {
        if (id != avi::kListId || haveStreamList || ListType(chunk) != avi::kStreamList) return true;
        haveStreamList = true;
        return ReadStreamList(chunk, clip, &haveHeader, &haveFormat);
    });
    return whole && haveHeader && haveFormat;
}

std::string DescribeWrittenClip(const std::string& path) {
    struct stat status;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return path;
    std::vector<BYTE> head(kHeadBytes);
    head.resize(std::fread(head.data(), 1, head.size(), file));
    const bool sized = fstat(fileno(file), &status) == 0;
    std::fclose(file);
    WrittenClip clip;
    if (!sized || !ReadWrittenClip(head.data(), head.size(), &clip)) return path;
    return path + ": " + Counted(clip.frames, "frame", "frames") + " of " + std::to_string(clip.width) +
           " \u00d7 " + std::to_string(clip.height) + " at " + RateText(clip.rate, clip.scale) +
           " fps, a table of " + Counted(clip.colours, "colour", "colours") + ", " + CodingText(clip.compression) +
           ", " + Counted(static_cast<std::uint64_t>(status.st_size), "byte", "bytes");
}
