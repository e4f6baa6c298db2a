// The walk of a clip's chunks: the RIFF form, its header list, "movi" (directly or in "rec " lists of one
// level) and its index. A chunk that runs past its list ends the walk of that list: what came before it
// counts, the rest is not read.
#include "platform/avifile/avi_clip_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/avifile/avi_format.h"
#include "platform/base/byte_cursor.h"

namespace platform::avifile {

namespace {

constexpr std::size_t kWindowBytes = 64 * 1024;

}  // namespace

bool BufferBytes::Read(std::uint64_t offset, void* out, std::size_t count) {
    const std::uint8_t* bytes = View(offset, count);
    if (!bytes) return false;
    if (count > 0) std::memcpy(out, bytes, count);
    return true;
}

const std::uint8_t* BufferBytes::View(std::uint64_t offset, std::size_t count) {
    if (offset > size_ || count > size_ - offset) return nullptr;
    return data_ + offset;
}

FileWindow::FileWindow(int file) : file_(file) {
    struct stat about {};
    if (fstat(file, &about) == 0 && about.st_size > 0) size_ = static_cast<std::uint64_t>(about.st_size);
}

bool FileWindow::Read(std::uint64_t offset, void* out, std::size_t count) {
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
    if (count > 0) std::memcpy(out, window_.data() + (offset - windowStart_), count);
    return true;
}

bool FileWindow::ReadFully(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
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

bool IsFrameChunkOf(FOURCC id, int stream) {
    return StreamOfChunk(id) == stream && (ChunkKind(id) == kUncompressedFrameKind || ChunkKind(id) == kCompressedFrameKind);
}

namespace {

// ----- the header list, held in memory ---------------------------------------------------------------

enum class ListRead { kChunk, kEnd, kDamaged };

// The next chunk of a header list: its body bounded by its size, which must fit in the list.
ListRead NextListChunk(ByteCursor& list, FOURCC& id, ByteCursor& body, const std::uint8_t*& head) {
    head = list.here();
    if (list.remaining() == 0) return ListRead::kEnd;
    id = list.u32();
    DWORD size = list.u32();
    body = list.sub(size);
    if (!list.ok()) return ListRead::kDamaged;
    if ((size & 1) && list.has(1)) list.skip(1);  // chunks are padded to even length; the last pad may be cut
    return ListRead::kChunk;
}

// strh: fccType 0, fccHandler 4, dwFlags 8, wPriority 12, wLanguage 14, dwInitialFrames 16, dwScale 20,
// dwRate 24, dwStart 28, dwLength 32.
void ReadStreamHeader(ByteCursor body, ClipStreamFacts& stream) {
    stream.haveHeader = true;
    stream.headerBytes = static_cast<std::uint32_t>(body.remaining());
    stream.type = body.u32();
    body.skip(16);
    stream.scale = body.u32();
    stream.rate = body.u32();
    body.skip(4);
    stream.length = body.u32();
}

// strf of a video stream, a BITMAPINFOHEADER: biSize 0, biWidth 4, biHeight 8, biPlanes 12, biBitCount 14,
// biCompression 16, biClrUsed 32; then the colour table at biSize. A header that the chunk does not hold
// whole, or shorter than its 40 bytes, is no format.
void ReadStreamFormat(ByteCursor body, ClipStreamFacts& stream) {
    const std::size_t bytes = body.remaining();
    stream.haveFormatChunk = true;
    stream.formatBytes = static_cast<std::uint32_t>(bytes);
    stream.formatHeaderSize = body.u32();
    stream.width = body.s32();
    stream.height = body.s32();
    body.u16();
    stream.bitCount = body.u16();
    stream.compression = body.u32();
    body.seek(kBitmapColourCountOffset);
    DWORD colourCount = body.u32();
    stream.haveFormat = body.ok() && stream.formatHeaderSize >= kBitmapHeaderBytes && stream.formatHeaderSize <= bytes;
    stream.tableEntries = 0;
    stream.bytesAfterTable = 0;
    stream.colours.fill(0);
    if (!stream.haveFormat) return;
    stream.tableEntries = FormatColourEntries(bytes, stream.formatHeaderSize, colourCount);
    stream.bytesAfterTable =
        static_cast<std::uint32_t>(bytes - stream.formatHeaderSize - kColourEntryBytes * stream.tableEntries);
    body.seek(stream.formatHeaderSize);
    for (std::uint32_t i = 0; i < stream.tableEntries; ++i) stream.colours[i] = body.u32() & 0xFFFFFF;
}

struct HeaderWalk {
    ClipLayout& layout;
    const std::uint8_t* list;  // the list's bytes after its type
    std::uint64_t listOffset;  // where they stand in the file

    void Damage(const std::uint8_t* head, bool played) {
        layout.playedHeadersDamaged |= played;
        if (layout.headersDamaged) return;
        layout.headersDamaged = true;
        layout.headerDamageAt = listOffset + static_cast<std::uint64_t>(head - list);
    }

    void StreamList(ByteCursor list, ClipStreamFacts& stream, bool played) {
        FOURCC id;
        ByteCursor body(nullptr, 0);
        const std::uint8_t* head;
        ListRead read;
        while ((read = NextListChunk(list, id, body, head)) == ListRead::kChunk) {
            if (id == kStreamHeaderId) {
                if (played && stream.haveHeader) Replaced(false, stream);
                ReadStreamHeader(body, stream);
            }
            if (id == kStreamFormatId) {
                if (played && stream.haveFormatChunk) Replaced(true, stream);
                ReadStreamFormat(body, stream);
            }
        }
        if (read == ListRead::kDamaged) Damage(head, played);
    }

    void Replaced(bool isFormat, const ClipStreamFacts& stream) {
        ++layout.replacedChunkCount;
        if (layout.replacedChunks.size() < kMaxReplacedChunks) layout.replacedChunks.push_back({isFormat, stream});
    }

    // hdrl: avih, then one "strl" per stream, each with strh and strf.
    void Walk(ByteCursor chunks) {
        FOURCC id;
        ByteCursor body(nullptr, 0);
        const std::uint8_t* head;
        ListRead read;
        while ((read = NextListChunk(chunks, id, body, head)) == ListRead::kChunk) {
            if (id == kMainHeaderId) {
                ++layout.mainHeaders;
                layout.microSecPerFrame = body.u32();
                layout.shortMainHeader |= body.failed();
                body.skip(8);
                layout.mainFlags = body.ok() ? body.u32() : 0;
            } else if (id == kListId && body.u32() == kStreamList) {
                ClipStreamFacts stream;
                const bool first = layout.streamLists == 0;
                StreamList(body, stream, first);
                ++layout.streamLists;
                if (layout.streams.size() < kMaxLayoutStreams) layout.streams.push_back(stream);
            }
        }
        if (read == ListRead::kDamaged) Damage(head, true);
    }
};

// ----- the walk of the form and of "movi" ------------------------------------------------------------

struct ChunkHead {
    FOURCC id = 0;
    DWORD size = 0;
    std::uint64_t head = 0;
    std::uint64_t body = 0;
    std::uint64_t bodyEnd = 0;
    bool cut = false;  // its size runs past the list's end: its body is what the list still holds
};

class FormWalk {
public:
    FormWalk(ClipBytes& bytes, const ClipReadOptions& options, ClipLayout& layout)
        : bytes_(bytes), options_(options), layout_(layout) {}

    bool ReadU32(std::uint64_t offset, std::uint32_t& value) {
        std::uint8_t four[4];
        if (!bytes_.Read(offset, four, sizeof four)) return false;
        value = ByteCursor(four, sizeof four).u32();
        return true;
    }

    // The chunk at *at within [.., end); false when not even its head is there (or cannot be read).
    bool Next(std::uint64_t& at, std::uint64_t end, ChunkHead& chunk) {
        if (at >= end) return false;
        chunk.head = at;
        if (end - at < kChunkHeadBytes) {
            NoteCut(at, true, 0);
            return false;
        }
        if (!ReadU32(at, chunk.id) || !ReadU32(at + 4, chunk.size)) return false;
        chunk.body = at + kChunkHeadBytes;
        chunk.cut = chunk.size > end - chunk.body;
        chunk.bodyEnd = chunk.cut ? end : chunk.body + chunk.size;
        if (chunk.cut) NoteCut(at, false, chunk.id);
        at = chunk.bodyEnd + ((chunk.size & 1) && chunk.bodyEnd < end ? 1 : 0);  // the last pad may be cut
        return true;
    }

    void Form() {
        std::uint64_t at = kListHeadBytes;
        const std::uint64_t end = layout_.formEnd;
        ChunkHead chunk;
        while (Next(at, end, chunk)) {
            if (chunk.id == kIndexId && !layout_.haveIndex && !chunk.cut && options_.readIndex && !options_.headersOnly)
                Index(chunk);
            if (chunk.id == kListId) {
                if (!chunk.cut && chunk.size < 4) {
                    // A "movi" list of size 0, from a writer that never came back to set it, runs to the
                    // form's end. The type after it is only looked at: any other such list is skipped.
                    std::uint32_t type = 0;
                    if (!layout_.haveMovie && !options_.headersOnly && at + 4 <= end && ReadU32(at, type) &&
                        type == kMovieList) {
                        layout_.haveMovie = true;
                        layout_.movieUnsized = true;
                        layout_.movieType = at;
                        Movie(at + 4, end, false);
                        return;
                    }
                    continue;
                }
                std::uint32_t type = 0;
                if (chunk.bodyEnd - chunk.body >= 4 && ReadU32(chunk.body, type)) {
                    if (type == kHeaderList && !layout_.haveHeaderList) {
                        HeaderList(chunk);
                        if (options_.headersOnly) return;
                    } else if (type == kMovieList && !layout_.haveMovie && !options_.headersOnly) {
                        layout_.haveMovie = true;
                        layout_.movieType = chunk.body;
                        Movie(chunk.body + 4, chunk.bodyEnd, false);
                    }
                }
            }
            if (chunk.cut) return;
        }
    }

private:
    void NoteCut(std::uint64_t at, bool inHead, FOURCC id) {
        if (layout_.cut.found) return;
        layout_.cut = ClipCut{true, at, inHead, id};
    }

    void HeaderList(const ChunkHead& chunk) {
        layout_.haveHeaderList = true;
        if (chunk.cut) {
            layout_.headerListCut = true;
            return;
        }
        const std::uint64_t start = chunk.body + 4;
        const std::size_t bytes = static_cast<std::size_t>(chunk.bodyEnd - start);
        const std::uint8_t* held = bytes_.View(start, bytes);
        std::vector<std::uint8_t> copy;
        if (!held) {
            if (chunk.size > kMaxFileHeaderListBytes) {
                layout_.headerListUnread = true;
                return;
            }
            copy.resize(bytes);
            if (!bytes_.Read(start, copy.data(), copy.size())) {
                layout_.headerListUnread = true;
                return;
            }
            held = copy.data();
        }
        HeaderWalk walk{layout_, held, start};
        walk.Walk(ByteCursor(held, bytes));
    }

    bool Counted() {
        if (++walked_ <= options_.maxChunks) return true;
        layout_.overLimit = true;
        return false;
    }

    // The chunks of [start, end): frames and palette changes of the stream, and "rec " lists of one level
    // holding them. A chunk that runs past the end is a damaged tail: the walk of this list ends there.
    void Movie(std::uint64_t start, std::uint64_t end, bool insideRecord) {
        std::uint64_t at = start;
        ChunkHead chunk;
        while (!layout_.overLimit && Next(at, end, chunk) && !chunk.cut) {
            if (!Counted()) return;
            if (chunk.id == kListId) {
                std::uint32_t type = 0;
                if (!insideRecord && chunk.size >= 4 && ReadU32(chunk.body, type) && type == kRecordList)
                    Movie(chunk.body + 4, chunk.bodyEnd, true);
                continue;
            }
            const int stream = StreamOfChunk(chunk.id);
            if (stream < 0) continue;  // JUNK, indexes of other kinds
            if (stream != options_.stream) {
                ++layout_.otherStreamChunks;
            } else if (IsFrameChunkOf(chunk.id, stream)) {
                if (layout_.frames.size() < kMaxLayoutFrames) layout_.frames.push_back({chunk.id, chunk.head, chunk.size});
                ++layout_.frameCount;
            } else if (ChunkKind(chunk.id) == kPaletteChangeKind) {
                PaletteChange(chunk);
            }
        }
    }

    void PaletteChange(const ChunkHead& chunk) {
        ++layout_.paletteChangeCount;
        ClipPaletteChange change;
        change.slot = static_cast<std::uint32_t>(std::min<std::uint64_t>(layout_.frameCount, UINT32_MAX));
        change.size = chunk.size;
        std::uint8_t bytes[kPaletteChangeHeadBytes + kColourEntryBytes * kMaxColourEntries];
        const std::size_t held = std::min<std::size_t>(chunk.size, sizeof bytes);
        if (!bytes_.Read(chunk.body, bytes, held)) return;
        ByteCursor in(bytes, held);
        change.first = in.u8();
        change.count = in.u8();
        in.u16();
        change.haveHead = in.ok();
        if (change.count == 0) change.count = kMaxColourEntries;
        change.held = static_cast<std::uint32_t>((chunk.size >= kPaletteChangeHeadBytes ? chunk.size - kPaletteChangeHeadBytes : 0) /
                                                 kColourEntryBytes);
        if (change.usable()) {
            ++layout_.usablePaletteChanges;
            if (layout_.paletteChanges.size() >= kMaxLayoutPaletteChanges) return;
            change.entries.resize(change.count);
            for (std::uint32_t& entry : change.entries) {
                const std::uint32_t red = in.u8(), green = in.u8(), blue = in.u8();
                in.u8();
                entry = red << 16 | green << 8 | blue;
            }
        }
        if (layout_.paletteChanges.size() < kMaxLayoutPaletteChanges) layout_.paletteChanges.push_back(std::move(change));
    }

    void Index(const ChunkHead& chunk) {
        layout_.haveIndex = true;
        std::uint64_t at = chunk.body;
        std::uint8_t entry[kIndexEntryBytes];
        while (chunk.bodyEnd - at >= kIndexEntryBytes && layout_.index.size() < kMaxLayoutIndexEntries) {
            if (!bytes_.Read(at, entry, sizeof entry)) return;
            at += kIndexEntryBytes;
            ByteCursor in(entry, sizeof entry);
            ClipIndexEntry read{in.u32(), in.u32(), in.u32(), in.u32()};
            if (IsFrameChunkOf(read.id, options_.stream)) layout_.index.push_back(read);
        }
    }

    ClipBytes& bytes_;
    const ClipReadOptions& options_;
    ClipLayout& layout_;
    std::uint64_t walked_ = 0;
};

}  // namespace

ClipLayout ReadClipLayout(ClipBytes& bytes, const ClipReadOptions& options) {
    ClipLayout layout;
    std::uint8_t head[kListHeadBytes];
    if (!bytes.Read(0, head, sizeof head)) return layout;
    ByteCursor file(head, sizeof head);
    const FOURCC riffId = file.u32();
    const DWORD riffSize = file.u32();
    layout.isAvi = riffId == kRiffId && file.u32() == kAviForm;
    if (!layout.isAvi) return layout;
    // A RIFF size of 0, below the form's own four bytes or beyond the file (a cut) runs to the file's end;
    // data after the form (a resource's padding) is not read.
    const std::uint64_t size = bytes.size();
    const std::uint64_t riffEnd = std::uint64_t{kChunkHeadBytes} + riffSize;
    if (riffSize < 4 || riffEnd > size) {
        layout.formEnd = size;
        if (riffSize >= 4) layout.riffShortfall = riffEnd - size;
    } else {
        layout.formEnd = riffEnd;
    }
    FormWalk walk(bytes, options, layout);
    walk.Form();
    std::uint32_t next = 0;
    layout.anotherFormFollows = layout.formEnd < size && walk.ReadU32(layout.formEnd, next) && next == kRiffId;
    return layout;
}

IndexAgreement CompareIndex(const ClipLayout& layout) {
    IndexAgreement agreement;
    agreement.frameEntries = layout.index.size();
    if (layout.index.size() != layout.frames.size()) return agreement;
    auto matches = [&](std::size_t i, std::uint64_t base) {
        const ClipIndexEntry& entry = layout.index[i];
        const ClipFrameChunk& frame = layout.frames[i];
        return entry.id == frame.id && entry.size == frame.size && base + entry.offset == frame.head;
    };
    std::uint64_t base = layout.movieType;
    if (!layout.index.empty() && !matches(0, base)) base = 0;
    for (std::size_t i = 0; i < layout.index.size(); ++i) {
        if (!matches(i, base)) {
            agreement.firstMismatch = i;
            return agreement;
        }
    }
    agreement.agrees = true;
    return agreement;
}

}  // namespace platform::avifile
