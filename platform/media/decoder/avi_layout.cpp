// Reads an AVI file's headers and the chunk heads of its "movi" list through a small window of the file,
// so that a walk over many small chunks costs few reads and one over large frames reads only their heads.
#include "platform/media/decoder/avi_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/avifile/avi_format.h"
#include "platform/base/byte_cursor.h"

namespace platform::media {

namespace {

namespace avi = platform::avifile;

// A film has more chunks than any clip the animation control plays (10,000 frames); walking all of them
// would keep the window from opening, so such a file is left to FFmpeg's index and headers.
constexpr std::uint32_t kMaxWalkedChunks = 1u << 18;
constexpr std::size_t kMaxPaletteChanges = 20000;
// The header list holds a few small chunks; one larger than this is not read for its colour table.
constexpr std::uint32_t kMaxHeaderListBytes = 1u << 20;
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

class FileWindow {
public:
    explicit FileWindow(int file) : file_(file) {
        struct stat about {};
        if (fstat(file, &about) == 0 && about.st_size > 0) size_ = static_cast<std::uint64_t>(about.st_size);
    }

    std::uint64_t size() const { return size_; }

    // The count bytes at offset, copied into out; false when the file does not hold them all.
    bool Read(std::uint64_t offset, void* out, std::size_t count) {
        if (offset > size_ || count > size_ - offset) return false;
        if (count > kWindowBytes) return ReadFully(offset, static_cast<std::uint8_t*>(out), count);
        if (offset < windowStart_ || offset + count > windowStart_ + windowBytes_) {
            window_.resize(kWindowBytes);
            std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size_ - offset));
            windowBytes_ = 0;
            if (!ReadFully(offset, window_.data(), wanted)) return false;
            windowStart_ = offset;
            windowBytes_ = wanted;
        }
        std::memcpy(out, window_.data() + (offset - windowStart_), count);
        return true;
    }

    bool ReadU32(std::uint64_t offset, std::uint32_t& value) {
        std::uint8_t bytes[4];
        if (!Read(offset, bytes, sizeof bytes)) return false;
        ByteCursor cursor(bytes, sizeof bytes);
        value = cursor.u32();
        return true;
    }

private:
    bool ReadFully(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        while (count > 0) {
            ssize_t got = pread(file_, out, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

    int file_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowBytes_ = 0;
};

// The identifiers of one stream's data chunks: "NNdb", "NNdc" and "NNpc" for stream NN.
struct StreamChunkIds {
    FOURCC rows, compressed, palette;
};

StreamChunkIds ChunkIdsOf(int stream) {
    return {avi::StreamChunkId(stream, avi::kUncompressedFrameKind), avi::StreamChunkId(stream, avi::kCompressedFrameKind),
            avi::StreamChunkId(stream, avi::kPaletteChangeKind)};
}

std::uint32_t Word(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return kOpaqueBlack | std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue;
}

// strf of a video stream, a BITMAPINFOHEADER: biSize 0, biClrUsed 32; the colour table at biSize. A
// header that the chunk does not hold, or shorter than its 40 bytes, gives no table.
void ReadColourTable(ByteCursor body, AviLayout& layout) {
    const std::size_t bytes = body.remaining();
    DWORD headerSize = body.u32();
    body.seek(avi::kBitmapColourCountOffset);
    DWORD colourCount = body.u32();
    if (!body.ok() || bytes < avi::kBitmapHeaderBytes || headerSize < avi::kBitmapHeaderBytes || headerSize > bytes) return;
    std::uint32_t entries = avi::FormatColourEntries(bytes, headerSize, colourCount);
    body.seek(headerSize);
    layout.colourTable.fill(kOpaqueBlack);
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint8_t blue = body.u8(), green = body.u8(), red = body.u8();
        body.u8();
        layout.colourTable[i] = Word(red, green, blue);
    }
    layout.haveColourTable = body.ok();
}

// The next chunk of a header list; false at its end or where it is damaged.
bool NextChunk(ByteCursor& list, FOURCC& id, ByteCursor& body) {
    if (!list.has(avi::kChunkHeadBytes)) return false;
    id = list.u32();
    DWORD size = list.u32();
    body = list.sub(size);
    if ((size & 1) && list.has(1)) list.skip(1);
    return list.ok();
}

// hdrl: avih, then one "strl" per stream, each with strh and strf.
void ReadHeaderList(ByteCursor list, int streamNumber, AviLayout& layout) {
    FOURCC id;
    ByteCursor body(nullptr, 0);
    while (NextChunk(list, id, body)) {
        if (id != avi::kListId || body.u32() != avi::kStreamList) continue;
        if (static_cast<int>(layout.streams++) != streamNumber) continue;
        FOURCC inner;
        ByteCursor innerBody(nullptr, 0);
        while (NextChunk(body, inner, innerBody)) {
            if (inner == avi::kStreamFormatId) ReadColourTable(innerBody, layout);
        }
    }
}

// AVIPALCHANGE: bFirstEntry, bNumEntries (0: 256), wFlags, then red, green, blue, flags per entry. A change
// that runs past the table or past its chunk changes nothing.
bool ReadPaletteChange(FileWindow& in, std::uint64_t body, std::uint32_t size, std::uint32_t slot,
                       AviPaletteChange& change) {
    std::uint8_t bytes[avi::kPaletteChangeHeadBytes + avi::kColourEntryBytes * avi::kMaxColourEntries];
    std::size_t held = std::min<std::size_t>(size, sizeof bytes);
    if (!in.Read(body, bytes, held)) return false;
    ByteCursor cursor(bytes, held);
    std::uint32_t first = cursor.u8();
    std::uint32_t count = cursor.u8();
    cursor.u16();
    if (count == 0) count = avi::kMaxColourEntries;
    if (!cursor.ok() || first + count > avi::kMaxColourEntries || !cursor.has(std::uint64_t{4} * count)) return false;
    change.slot = slot;
    change.first = first;
    change.entries.resize(count);
    for (std::uint32_t& entry : change.entries) {
        std::uint8_t red = cursor.u8(), green = cursor.u8(), blue = cursor.u8();
        cursor.u8();
        entry = Word(red, green, blue);
    }
    return true;
}

struct MovieWalk {
    FileWindow& in;
    StreamChunkIds ids;
    AviLayout& layout;
    std::uint32_t chunks = 0;
    bool overLimit = false;

    // The chunks of [start, end): frames and palette changes of the stream, and "rec " lists of one level
    // holding them. A chunk that runs past the end is a damaged tail; the walk of this list ends there.
    void Walk(std::uint64_t start, std::uint64_t end, bool insideRecord) {
        std::uint64_t at = start;
        while (!overLimit && at + avi::kChunkHeadBytes <= end) {
            std::uint32_t id = 0, size = 0;
            if (!in.ReadU32(at, id) || !in.ReadU32(at + 4, size)) return;
            std::uint64_t body = at + avi::kChunkHeadBytes;
            if (size > end - body) return;
            if (++chunks > kMaxWalkedChunks) {
                overLimit = true;
                return;
            }
            Visit(id, body, size, insideRecord);
            at = body + size + (size & 1);
        }
    }

    void Visit(std::uint32_t id, std::uint64_t body, std::uint32_t size, bool insideRecord) {
        if (id == avi::kListId) {
            std::uint32_t type = 0;
            if (!insideRecord && size >= 4 && in.ReadU32(body, type) && type == avi::kRecordList)
                Walk(body + 4, body + size, true);
        } else if (id == ids.rows || id == ids.compressed) {
            if (size > 0) layout.frames.push_back({body - avi::kChunkHeadBytes, size, layout.frameSlots});
            ++layout.frameSlots;
        } else if (id == ids.palette) {
            AviPaletteChange change;
            if (!ReadPaletteChange(in, body, size, layout.frameSlots, change)) return;
            if (layout.paletteChanges.size() >= kMaxPaletteChanges) {
                overLimit = true;
                return;
            }
            layout.paletteChanges.push_back(std::move(change));
        }
    }
};

void ForgetMovie(AviLayout& layout) {
    layout.walked = false;
    layout.frameSlots = 0;
    std::vector<AviFrameChunk>().swap(layout.frames);
    std::vector<AviPaletteChange>().swap(layout.paletteChanges);
}

// A second RIFF form after the first one ("AVIX", a file larger than 1 GiB) continues the stream; the
// walk of the first form's "movi" does not cover it.
bool AnotherFormFollows(FileWindow& in, std::uint64_t formEnd) {
    std::uint32_t id = 0;
    return formEnd < in.size() && in.ReadU32(formEnd, id) && id == avi::kRiffId;
}

}  // namespace

bool IsAviFile(int file) {
    FileWindow in(file);
    std::uint32_t riffId = 0, form = 0;
    return in.ReadU32(0, riffId) && in.ReadU32(8, form) && riffId == avi::kRiffId && form == avi::kAviForm;
}

AviLayout ReadAviLayout(int file, int streamNumber) {
    AviLayout layout;
    FileWindow in(file);
    std::uint32_t riffId = 0, riffSize = 0, form = 0;
    if (!in.ReadU32(0, riffId) || !in.ReadU32(4, riffSize) || !in.ReadU32(8, form)) return layout;
    layout.isAvi = riffId == avi::kRiffId && form == avi::kAviForm;
    if (!layout.isAvi) return layout;
    // A RIFF size of 0, below the form's own four bytes or beyond the file runs to the file's end.
    std::uint64_t formEnd = riffSize < 4 || std::uint64_t{8} + riffSize > in.size() ? in.size() : std::uint64_t{8} + riffSize;
    MovieWalk walk{in, ChunkIdsOf(streamNumber), layout};
    bool haveHeaders = false, haveMovie = false;
    std::uint64_t at = avi::kListHeadBytes;
    while (at + avi::kChunkHeadBytes <= formEnd && !(haveHeaders && haveMovie)) {
        std::uint32_t id = 0, size = 0, type = 0;
        if (!in.ReadU32(at, id) || !in.ReadU32(at + 4, size)) break;
        std::uint64_t body = at + avi::kChunkHeadBytes;
        bool cut = size > formEnd - body;
        std::uint64_t bodyEnd = cut ? formEnd : body + size;
        if (id == avi::kListId && in.ReadU32(body, type)) {
            if (type == avi::kHeaderList && !haveHeaders && !cut && size >= 4 && size <= kMaxHeaderListBytes) {
                std::vector<std::uint8_t> list(size - 4);
                if (in.Read(body + 4, list.data(), list.size()))
                    ReadHeaderList(ByteCursor(list.data(), list.size()), streamNumber, layout);
                haveHeaders = true;
            } else if (type == avi::kMovieList && !haveMovie && size < 4 && !cut) {
                // A "movi" of size 0, from a writer that never came back to set it, runs to the form's end.
                walk.Walk(body + 4, formEnd, false);
                haveMovie = true;
                break;
            } else if (type == avi::kMovieList && !haveMovie) {
                walk.Walk(body + 4, bodyEnd, false);
                haveMovie = true;
            }
        }
        if (cut) break;
        at = bodyEnd + (size & 1);
    }
    layout.walked = haveMovie && !walk.overLimit && !AnotherFormFollows(in, formEnd);
    if (!layout.walked) ForgetMovie(layout);
    return layout;
}

void ApplyPaletteChanges(const AviLayout& layout, std::uint32_t slot, std::size_t& next, PaletteWords& palette) {
    while (next < layout.paletteChanges.size() && layout.paletteChanges[next].slot <= slot) {
        const AviPaletteChange& change = layout.paletteChanges[next++];
        std::copy(change.entries.begin(), change.entries.end(), palette.begin() + change.first);
    }
}

}  // namespace platform::media
