// The one reader of an AVI clip's chunks: its headers, the chunks of one stream in "movi" and its index,
// as the animation control reads them. The control, the clip check, the media window and the summary of
// a written clip all take their facts from this layout, so that they read a damaged file alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/avifile/avi_format.h"

namespace platform::avifile {

// Where a clip's bytes come from: a buffer that holds the whole file, or a file read through a window.
class ClipBytes {
public:
    virtual ~ClipBytes() = default;
    virtual std::uint64_t size() const = 0;
    // The count bytes at offset, copied into out; false when the source does not hold them all.
    virtual bool Read(std::uint64_t offset, void* out, std::size_t count) = 0;
    // The count bytes at offset where they stand in memory; null when they are not held there.
    virtual const std::uint8_t* View(std::uint64_t offset, std::size_t count) = 0;
};

class BufferBytes final : public ClipBytes {
public:
    BufferBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    std::uint64_t size() const override { return size_; }
    bool Read(std::uint64_t offset, void* out, std::size_t count) override;
    const std::uint8_t* View(std::uint64_t offset, std::size_t count) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// An open file read through a small window, so that a walk over many small chunks costs few reads and
// one over large frames reads only their heads.
class FileWindow final : public ClipBytes {
public:
    explicit FileWindow(int file);
    std::uint64_t size() const override { return size_; }
    bool Read(std::uint64_t offset, void* out, std::size_t count) override;
    const std::uint8_t* View(std::uint64_t, std::size_t) override { return nullptr; }

private:
    bool ReadFully(std::uint64_t offset, std::uint8_t* out, std::size_t count);

    int file_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowBytes_ = 0;
};

// Colours as a little-endian RGBQUAD reads: 0x00RRGGBB.
using ClipColours = std::array<std::uint32_t, kMaxColourEntries>;

// What one "strl" says. Where a list holds a header or a format twice, the last one counts.
struct ClipStreamFacts {
    bool haveHeader = false;
    std::uint32_t headerBytes = 0;
    FOURCC type = 0;
    DWORD scale = 0;
    DWORD rate = 0;
    DWORD length = 0;  // dwLength: the stream's frames, as its writer counted them
    bool haveFormatChunk = false;
    std::uint32_t formatBytes = 0;
    DWORD formatHeaderSize = 0;  // biSize
    bool haveFormat = false;     // a header of at least 40 bytes that the chunk holds whole
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows stored top-down
    WORD bitCount = 0;
    DWORD compression = 0;
    std::uint32_t tableEntries = 0;  // the colour table's entries, as FormatColourEntries gives them
    std::uint32_t bytesAfterTable = 0;
    ClipColours colours{};  // entries the format does not hold are 0
};

// A header or format of the first stream list that a later one of the list replaced: the facts as they
// stood with it. The control reads each of them, and plays no clip with one it cannot read.
struct ClipReplacedChunk {
    bool isFormat;
    ClipStreamFacts stream;
};

// A frame's chunk ("##db" or "##dc") of the stream read.
struct ClipFrameChunk {
    FOURCC id;
    std::uint64_t head;  // where the chunk's identifier stands in the file
    std::uint32_t size;
};

// An AVIPALCHANGE chunk ("##pc"): bFirstEntry, bNumEntries (0: 256), wFlags, then red, green, blue and
// flags per entry.
struct ClipPaletteChange {
    std::uint32_t slot;  // the frames before it: it holds from this frame on
    std::uint32_t size;
    bool haveHead = false;   // the chunk holds its four bytes of head
    std::uint32_t first = 0;
    std::uint32_t count = 0;  // entries it claims
    std::uint32_t held = 0;   // entries the chunk holds
    std::vector<std::uint32_t> entries;  // 0x00RRGGBB; only when the change is usable

    bool usable() const { return haveHead && first + count <= kMaxColourEntries && held >= count; }
};

struct ClipIndexEntry {
    FOURCC id;
    DWORD flags;
    DWORD offset;
    DWORD size;
};

// Where a chunk runs past the end of its list, or a list ends in part of a chunk head.
struct ClipCut {
    bool found = false;
    std::uint64_t at = 0;  // the chunk's head in the file
    bool inHead = false;   // only part of a chunk head is left
    FOURCC id = 0;
};

// Every list is bounded: a film holds far more chunks than any clip that the control plays, and the
// layout must not grow with them.
constexpr std::uint64_t kMaxBufferChunks = std::uint64_t{1} << 24;  // as many as 128 MB of chunk heads
constexpr std::uint32_t kMaxLayoutStreams = 100;                    // two digits of a chunk's id
constexpr std::size_t kMaxReplacedChunks = 16;
constexpr std::size_t kMaxLayoutFrames = std::size_t{1} << 18;
constexpr std::size_t kMaxLayoutPaletteChanges = 20001;
constexpr std::size_t kMaxLayoutIndexEntries = std::size_t{1} << 18;
// A header list larger than this is not read from a file: it holds a few small chunks.
constexpr std::uint32_t kMaxFileHeaderListBytes = 1u << 20;

struct ClipReadOptions {
    int stream = 0;            // whose frames and palette changes are read
    bool headersOnly = false;  // stop once the header list is read
    bool readIndex = true;
    std::uint64_t maxChunks = kMaxBufferChunks;  // chunks of "movi" walked before the walk gives up
};

struct ClipLayout {
    bool isAvi = false;  // a RIFF "AVI " form
    std::uint64_t formEnd = 0;
    // The RIFF size says more than the file holds (the form then runs to the file's end): by how much.
    std::uint64_t riffShortfall = 0;
    bool anotherFormFollows = false;  // a second RIFF form ("AVIX") after the first

    // The first "hdrl" list, wherever it stands in the form.
    bool haveHeaderList = false;
    bool headerListCut = false;     // it runs past the form's end
    bool headerListUnread = false;  // too large to read from a file
    // A chunk of the list, or of a stream list in it, runs past its list. The control reads no clip whose
    // main list or first stream list is damaged; a later stream list is not read.
    bool headersDamaged = false;
    std::uint64_t headerDamageAt = 0;  // the first damaged chunk's head
    bool playedHeadersDamaged = false;  // at the top of "hdrl" or in the first "strl"
    std::uint32_t mainHeaders = 0;  // "avih" chunks
    bool shortMainHeader = false;   // one of them holds less than dwMicroSecPerFrame
    DWORD microSecPerFrame = 0;
    DWORD mainFlags = 0;
    std::uint32_t streamLists = 0;          // every "strl", up to a damage of the header list
    std::vector<ClipStreamFacts> streams;   // the first kMaxLayoutStreams of them
    std::uint32_t replacedChunkCount = 0;
    std::vector<ClipReplacedChunk> replacedChunks;  // the first kMaxReplacedChunks of them

    // The first "movi" list.
    bool haveMovie = false;
    bool movieUnsized = false;    // a "movi" of size 0, which runs to the form's end
    std::uint64_t movieType = 0;  // where its type stands, which index offsets count from
    ClipCut cut;                  // the first cut chunk anywhere in the form
    bool overLimit = false;       // the walk of "movi" gave up after maxChunks chunks
    std::uint64_t frameCount = 0;          // frames of the stream read, empty ones too
    std::vector<ClipFrameChunk> frames;    // the first kMaxLayoutFrames of them
    std::uint64_t paletteChangeCount = 0;
    std::uint64_t usablePaletteChanges = 0;
    std::vector<ClipPaletteChange> paletteChanges;  // the first kMaxLayoutPaletteChanges of them
    std::uint64_t otherStreamChunks = 0;   // data chunks of other streams

    // The first whole "idx1": its entries for frames of the stream read, in order.
    bool haveIndex = false;
    std::vector<ClipIndexEntry> index;  // the first kMaxLayoutIndexEntries of them
};

// Reads the layout of a clip. Nothing is refused here: the layout says what the file holds and where it
// is damaged, and each reader decides from it.
ClipLayout ReadClipLayout(ClipBytes& bytes, const ClipReadOptions& options = {});

// Whether the frame chunks's index entries, in order, name each frame where it stands and with its size.
// Offsets count from the "movi" list's type, or, in some writers' files, from the file's start.
struct IndexAgreement {
    bool agrees = false;
    std::size_t frameEntries = 0;
    std::size_t firstMismatch = 0;  // where it does not agree although it has one entry a frame
};
IndexAgreement CompareIndex(const ClipLayout& layout);

// Whether a frame chunk holds frames of the given stream: "##db" or "##dc".
bool IsFrameChunkOf(FOURCC id, int stream);

}  // namespace platform::avifile
