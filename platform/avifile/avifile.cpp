// The library's calls: a file handle is the file being written, one video stream, frame by frame, with
// an idx1 index; headers, a JUNK filler to the first frame's boundary, the movi chunks, the index.
#include "platform/avifile/avifile.h"

#include <algorithm>
#include <new>
#include <set>
#include <deque>
#include <vector>

#include "platform/avifile/avi_format.h"
#include "platform/avifile/replacing_file.h"
#include "platform/avifile/riff_writer.h"
#include "platform/graphics/gdi.h"

namespace avifile = platform::avifile;

struct IndexEntry {
    FOURCC id;
    DWORD flags;
    DWORD offset;  // from the movi list's type to the chunk's head
    DWORD bytes;
};

// The file being written: created beside its target, which it replaces only once complete.
struct IAVIFile {
    avifile::ReplacingFile file;
    avifile::RiffWriter riff{file};
    platform::AviFileReport* report = nullptr;
    unsigned references = 1;
    bool discard = false;

    bool hasStream = false;
    AVISTREAMINFOA info{};
    std::vector<BYTE> format;
    bool headersWritten = false;
    bool broken = false;  // a write failed: the stream takes no more frames

    std::uint64_t riffStart = 0;
    std::uint64_t movieStart = 0;
    std::uint64_t movieEnd = 0;  // the end of the last frame that reached the file whole
    // Where the counters known only at the end go.
    std::uint64_t maxBytesPerSecAt = 0;
    std::uint64_t totalFramesAt = 0;
    std::uint64_t mainBufferSizeAt = 0;
    std::uint64_t streamLengthAt = 0;
    std::uint64_t streamBufferSizeAt = 0;
    std::uint64_t imageSizeAt = 0;  // a compressed format's biSizeImage: the largest frame's encoding

    // A frame costs the file its entry alone: blocks of entries, none moved or copied as the list grows.
    std::deque<IndexEntry> index;
    std::uint32_t largestChunk = 0;
};

struct IAVIStream {
    IAVIFile* file;
};

namespace {

unsigned initialisations = 0;

// Handles that are alive, so that a stale or foreign handle is refused instead of followed.
std::set<IAVIFile*>& LiveFiles() {
    static std::set<IAVIFile*> files;
    return files;
}

std::set<IAVIStream*>& LiveStreams() {
    static std::set<IAVIStream*> streams;
    return streams;
}

bool IsLive(IAVIFile* file) { return file && LiveFiles().count(file) != 0; }
bool IsLive(IAVIStream* stream) { return stream && LiveStreams().count(stream) != 0; }

// The file's failure in its report: the step and the reason, or (a frame's write) the reason alone. A
// failure stands even without the memory for its words, which are then left out.
HRESULT Noted(IAVIFile* file, HRESULT result, bool reasonAlone = false) noexcept {
    if (!file->report || (result != AVIERR_FILEOPEN && result != AVIERR_FILEWRITE)) return result;
    try {
        file->report->failure = reasonAlone ? file->file.FailureReason() : file->file.FailureText();
    } catch (const std::bad_alloc&) {
        file->report->failure.clear();
    }
    return result;
}

constexpr std::uint64_t kMaxU32 = 0xFFFFFFFFu;

std::uint32_t ClampToU32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min(value, kMaxU32)); }

bool FitsInShort(LONG value) { return value >= -avifile::kMaxFrameSide - 1 && value <= avifile::kMaxFrameSide; }

std::uint64_t PaddedToEven(std::uint64_t bytes) { return bytes + (bytes & 1); }

LONG ReadLong(const std::vector<BYTE>& bytes, std::size_t offset) {
    DWORD value = static_cast<DWORD>(bytes[offset]) | (static_cast<DWORD>(bytes[offset + 1]) << 8) |
                  (static_cast<DWORD>(bytes[offset + 2]) << 16) | (static_cast<DWORD>(bytes[offset + 3]) << 24);
    return static_cast<LONG>(value);
}

bool FormatIsUncompressed(const IAVIFile& file) { return static_cast<DWORD>(ReadLong(file.format, 16)) == BI_RGB; }

FOURCC FrameChunkId(const IAVIFile& file) {
    return FormatIsUncompressed(file) ? avifile::kUncompressedFrameId : avifile::kCompressedFrameId;
}

std::uint32_t MicroSecondsPerFrame(const AVISTREAMINFOA& info) {
    // The nearest whole number: 166667 at 6 frames per second.
    std::uint64_t numerator = 1000000ull * info.dwScale;
    return ClampToU32((numerator + info.dwRate / 2) / info.dwRate);
}

std::uint32_t MaxBytesPerSecond(const IAVIFile& file) {
    // What a player reads per second at the largest chunk, its head and padding included, rounded up.
    std::uint64_t chunk = file.largestChunk == 0 ? 0 : avifile::kChunkHeadBytes + PaddedToEven(file.largestChunk);
    std::uint64_t perScale = chunk * file.info.dwRate;
    return ClampToU32((perScale + file.info.dwScale - 1) / file.info.dwScale);
}

std::uint32_t SuggestedBufferSize(const IAVIFile& file) {
    return std::max<std::uint32_t>(file.info.dwSuggestedBufferSize, file.largestChunk);
}

void WriteMainHeader(IAVIFile& file) {
    const AVISTREAMINFOA& info = file.info;
    avifile::RiffWriter& riff = file.riff;
    LONG width = info.rcFrame.right - info.rcFrame.left;
    LONG height = info.rcFrame.bottom - info.rcFrame.top;
    if (width <= 0 || height <= 0) {
        width = ReadLong(file.format, 4);
        LONG formatHeight = ReadLong(file.format, 8);
        height = formatHeight == INT32_MIN ? 0 : (formatHeight < 0 ? -formatHeight : formatHeight);
    }
    std::uint64_t header = riff.StartChunk(avifile::kMainHeaderId);
    riff.PutU32(MicroSecondsPerFrame(info));  // dwMicroSecPerFrame
    file.maxBytesPerSecAt = riff.Position();
    riff.PutU32(0);  // dwMaxBytesPerSec, patched
    riff.PutU32(0);  // dwPaddingGranularity
    riff.PutU32(avifile::AVIF_HASINDEX | avifile::AVIF_TRUSTCKTYPE);  // dwFlags
    file.totalFramesAt = riff.Position();
    riff.PutU32(0);  // dwTotalFrames, patched
    riff.PutU32(0);  // dwInitialFrames
    riff.PutU32(1);  // dwStreams
    file.mainBufferSizeAt = riff.Position();
    riff.PutU32(0);  // dwSuggestedBufferSize, patched
    riff.PutU32(static_cast<DWORD>(width));   // dwWidth
    riff.PutU32(static_cast<DWORD>(height));  // dwHeight
    riff.PutZeros(16);                        // dwReserved[4]
    riff.EndChunk(header);
}

void WriteStreamList(IAVIFile& file) {
    const AVISTREAMINFOA& info = file.info;
    avifile::RiffWriter& riff = file.riff;
    std::uint64_t list = riff.StartList(avifile::kListId, avifile::kStreamList);
    std::uint64_t header = riff.StartChunk(avifile::kStreamHeaderId);
    riff.PutU32(info.fccType);          // fccType
    riff.PutU32(info.fccHandler);       // fccHandler
    riff.PutU32(info.dwFlags);          // dwFlags
    riff.PutU16(info.wPriority);        // wPriority
    riff.PutU16(info.wLanguage);        // wLanguage
    riff.PutU32(info.dwInitialFrames);  // dwInitialFrames
    riff.PutU32(info.dwScale);          // dwScale
    riff.PutU32(info.dwRate);           // dwRate
    riff.PutU32(info.dwStart);          // dwStart
    file.streamLengthAt = riff.Position();
    riff.PutU32(0);  // dwLength, patched
    file.streamBufferSizeAt = riff.Position();
    riff.PutU32(0);                    // dwSuggestedBufferSize, patched
    riff.PutU32(info.dwQuality);       // dwQuality
    riff.PutU32(info.dwSampleSize);    // dwSampleSize
    riff.PutU16(static_cast<WORD>(info.rcFrame.left));    // rcFrame.left
    riff.PutU16(static_cast<WORD>(info.rcFrame.top));     // rcFrame.top
    riff.PutU16(static_cast<WORD>(info.rcFrame.right));   // rcFrame.right
    riff.PutU16(static_cast<WORD>(info.rcFrame.bottom));  // rcFrame.bottom
    riff.EndChunk(header);

    std::uint64_t format = riff.StartChunk(avifile::kStreamFormatId);
    if (FrameChunkId(file) == avifile::kCompressedFrameId) {
        file.imageSizeAt = riff.Position() + avifile::kBitmapImageSizeOffset;
    }
    riff.PutBytes(file.format.data(), file.format.size());
    riff.EndChunk(format);
    riff.EndChunk(list);
}

void WriteJunkToFirstFrame(avifile::RiffWriter& riff) {
    // The filler's head and the movi list's head come before the first frame.
    std::uint64_t heads = avifile::kChunkHeadBytes + avifile::kListHeadBytes;
    std::uint64_t alignment = avifile::kFirstFrameAlignment;
    std::uint64_t firstFrame = (riff.Position() + heads + alignment - 1) / alignment * alignment;
    std::uint64_t junk = riff.StartChunk(avifile::kJunkId);
    riff.PutZeros(firstFrame - heads - junk);
    riff.EndChunk(junk);
}

bool WriteHeaders(IAVIFile& file) {
    avifile::RiffWriter& riff = file.riff;
    file.riffStart = riff.StartList(avifile::kRiffId, avifile::kAviForm);
    std::uint64_t headers = riff.StartList(avifile::kListId, avifile::kHeaderList);
    WriteMainHeader(file);
    WriteStreamList(file);
    riff.EndChunk(headers);
    // Uncompressed frames start on a boundary of their own, as the embedded clip has them; a compressed
    // clip, whose frames are small, is the smaller without the filler, and no reader needs it.
    if (FormatIsUncompressed(file)) WriteJunkToFirstFrame(riff);
    file.movieStart = riff.StartList(avifile::kListId, avifile::kMovieList);
    file.movieEnd = riff.Position();
    file.headersWritten = true;
    // The headers go out on their own, so that the first frame's write stands for that frame alone.
    return riff.Ok() && file.file.Flush();
}

// Appends one frame as one chunk.
HRESULT WriteFrame(IAVIFile& file, std::uint32_t sample, const void* data, std::uint32_t bytes, DWORD flags) {
    if (file.format.empty()) return AVIERR_BADFORMAT;
    if (file.broken) return AVIERR_FILEWRITE;
    if (sample != file.index.size()) return AVIERR_BADPARAM;  // frames are appended in order
    if (file.index.size() >= avifile::kMaxFrames) return AVIERR_TOOLARGE;
    if (!file.headersWritten && !WriteHeaders(file)) {
        file.broken = true;
        return AVIERR_FILEWRITE;
    }
    // The file must still hold the index, this frame's entry included, below the cap.
    std::uint64_t end = file.movieEnd + avifile::kChunkHeadBytes + PaddedToEven(bytes);
    std::uint64_t indexBytes = avifile::kChunkHeadBytes + (file.index.size() + 1) * std::uint64_t{avifile::kIndexEntryBytes};
    if (end + indexBytes > avifile::kMaxFileBytes) return AVIERR_TOOLARGE;

    // The index grows before the frame is written, so that a lack of memory leaves the file as it was.
    std::deque<IndexEntry>& index = file.index;
    index.emplace_back();
    FOURCC id = FrameChunkId(file);
    BYTE head[avifile::kChunkHeadBytes];
    avifile::StoreU32(head, id);
    avifile::StoreU32(head + 4, bytes);
    static const BYTE pad = 0;
    avifile::ByteRange chunk[3] = {{head, sizeof head}, {data, bytes}, {&pad, bytes & 1u}};
    // One write per frame, so that a failure is reported by the frame whose data it lost.
    if (!file.file.AppendRanges(chunk, 3) || !file.file.Flush()) {
        index.pop_back();
        file.broken = true;
        return AVIERR_FILEWRITE;
    }
    DWORD offset = static_cast<DWORD>(file.movieEnd - (file.movieStart + avifile::kChunkHeadBytes));
    index.back() = {id, flags & AVIIF_KEYFRAME, offset, bytes};
    file.movieEnd = end;
    file.largestChunk = std::max(file.largestChunk, bytes);
    return AVIERR_OK;
}

// The entries go out a block at a time, so that the end of a long clip needs no copy of its index.
void WriteIndex(IAVIFile& file) {
    constexpr std::size_t kEntriesABlock = 1024;
    BYTE entries[kEntriesABlock * avifile::kIndexEntryBytes];
    std::uint64_t chunk = file.riff.StartChunk(avifile::kIndexId);
    std::size_t inBlock = 0;
    for (const IndexEntry& entry : file.index) {
        BYTE* at = entries + inBlock * avifile::kIndexEntryBytes;
        for (DWORD field : {entry.id, entry.flags, entry.offset, entry.bytes}) {
            avifile::StoreU32(at, field);
            at += 4;
        }
        if (++inBlock == kEntriesABlock) {
            file.riff.PutBytes(entries, sizeof entries);
            inBlock = 0;
        }
    }
    file.riff.PutBytes(entries, inBlock * avifile::kIndexEntryBytes);
    file.riff.EndChunk(chunk);
}

void PatchCounters(IAVIFile& file) {
    avifile::RiffWriter& riff = file.riff;
    const auto frames = static_cast<std::uint32_t>(file.index.size());
    riff.PatchU32(file.maxBytesPerSecAt, MaxBytesPerSecond(file));
    riff.PatchU32(file.totalFramesAt, frames);
    riff.PatchU32(file.mainBufferSizeAt, SuggestedBufferSize(file));
    riff.PatchU32(file.streamLengthAt, frames);
    riff.PatchU32(file.streamBufferSizeAt, SuggestedBufferSize(file));
    if (file.imageSizeAt != 0) riff.PatchU32(file.imageSizeAt, file.largestChunk);
}

// Ends the file with the frames that reached it and puts it in place; on failure, or when a write failed
// before any frame reached the file, nothing is replaced and the temporary file is removed.
HRESULT Complete(IAVIFile& file) {
    if (!file.hasStream || file.format.empty()) {
        file.file.Abandon();
        return AVIERR_BADFORMAT;
    }
    if (file.broken && file.index.empty()) {
        // Not one frame reached the file: an empty clip must not take the place of the old file.
        file.file.Abandon();
        return AVIERR_FILEWRITE;
    }
    // The frames that reached the file whole stay; the rest of the failed write goes.
    bool ok = !file.broken || file.file.RecoverTo(file.movieEnd);
    if (ok && !file.headersWritten) ok = WriteHeaders(file);
    if (ok) {
        file.riff.EndChunk(file.movieStart);
        WriteIndex(file);
        file.riff.EndChunk(file.riffStart);
        PatchCounters(file);
        ok = file.riff.Ok() && file.file.Commit();
    }
    if (!ok) {
        file.file.Abandon();
        return AVIERR_FILEWRITE;
    }
    return AVIERR_OK;
}

// Completing a file allocates its index: without the memory for it, the old file stays.
HRESULT CompleteOrDiscard(IAVIFile* file) noexcept {
    if (file->discard) {
        file->file.Abandon();
        return AVIERR_OK;
    }
    try {
        return Noted(file, Complete(*file));
    } catch (const std::bad_alloc&) {
        file->file.Abandon();
        return AVIERR_MEMORY;
    }
}

DWORD DropFileReference(IAVIFile* file) noexcept {
    if (--file->references != 0) return file->references;
    const HRESULT completion = CompleteOrDiscard(file);
    if (platform::AviFileReport* report = file->report) {
        report->completed = true;
        report->completion = completion;
        report->bytes = completion == AVIERR_OK && !file->discard ? file->file.Size() : 0;
    }
    LiveFiles().erase(file);
    delete file;
    return 0;
}

}  // namespace

void AVIFileInit() noexcept { ++initialisations; }

void AVIFileExit() noexcept {
    // Files still open stay usable until they are released.
    if (initialisations > 0) --initialisations;
}

HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR path, UINT mode, void* handler, platform::AviFileReport* report) noexcept {
    if (!file) return AVIERR_BADPARAM;
    *file = nullptr;
    if (initialisations == 0) return AVIERR_NOTINIT;
    if (!path) return AVIERR_BADPARAM;
    // One handler, for every name: the library writes new files and reads none.
    if (mode != (OF_WRITE | OF_CREATE) || handler) return AVIERR_BADFLAGS;
    auto* opened = new (std::nothrow) IAVIFile;
    if (!opened) return AVIERR_MEMORY;
    opened->report = report;
    HRESULT result = AVIERR_MEMORY;
    try {
        result = Noted(opened, opened->file.Open(path) ? AVIERR_OK : AVIERR_FILEOPEN);
        if (report) report->removedLeftovers = opened->file.RemovedLeftovers();
        if (result == AVIERR_OK) LiveFiles().insert(opened);
    } catch (const std::bad_alloc&) {
        result = AVIERR_MEMORY;
    }
    if (result != AVIERR_OK) {
        delete opened;  // removes the temporary file, if there was one
        return result;
    }
    *file = opened;
    return AVIERR_OK;
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info) noexcept {
    if (!stream) return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!IsLive(file) || !info) return AVIERR_BADPARAM;
    if (file->hasStream || info->fccType != streamtypeVIDEO) return AVIERR_UNSUPPORTED;
    if (info->dwScale == 0 || info->dwRate == 0) return AVIERR_BADPARAM;
    // strh keeps the frame rectangle in 16-bit fields.
    const RECT& frame = info->rcFrame;
    if (!FitsInShort(frame.left) || !FitsInShort(frame.top) || !FitsInShort(frame.right) ||
        !FitsInShort(frame.bottom)) {
        return AVIERR_BADPARAM;
    }
    auto* made = new (std::nothrow) IAVIStream{file};
    if (!made) return AVIERR_MEMORY;
    try {
        LiveStreams().insert(made);
    } catch (const std::bad_alloc&) {
        delete made;
        return AVIERR_MEMORY;
    }
    file->info = *info;
    file->hasStream = true;
    ++file->references;
    *stream = made;
    return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG formatBytes) noexcept {
    if (!IsLive(stream) || !format || formatBytes <= 0) return AVIERR_BADPARAM;
    if (position != 0) return AVIERR_UNSUPPORTED;
    IAVIFile& file = *stream->file;
    const auto bytes = static_cast<std::size_t>(formatBytes);
    if (bytes < avifile::kBitmapHeaderBytes || bytes > avifile::kMaxFormatBytes) return AVIERR_BADFORMAT;
    try {
        const auto* first = static_cast<const BYTE*>(format);
        std::vector<BYTE> candidate(first, first + bytes);
        DWORD headerBytes = static_cast<DWORD>(ReadLong(candidate, 0));
        if (headerBytes < avifile::kBitmapHeaderBytes || headerBytes > bytes) return AVIERR_BADFORMAT;
        if (!file.format.empty()) {
            // The format is written once, before the frames; setting the same one again is harmless.
            return candidate == file.format ? AVIERR_OK : AVIERR_UNSUPPORTED;
        }
        if (file.headersWritten) return AVIERR_UNSUPPORTED;
        file.format = std::move(candidate);
        return AVIERR_OK;
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID data, LONG bytes, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten) noexcept {
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    if (!IsLive(stream) || start < 0 || bytes < 0 || (bytes > 0 && !data)) return AVIERR_BADPARAM;
    // A video stream of whole frames: one frame per chunk.
    if (samples != 1) return AVIERR_UNSUPPORTED;
    IAVIFile* file = stream->file;
    HRESULT result = AVIERR_MEMORY;
    try {
        // The index grows before the frame is written, so a frame that finds no memory is not in the file.
        result = WriteFrame(*file, static_cast<std::uint32_t>(start), data, static_cast<std::uint32_t>(bytes), flags);
    } catch (const std::bad_alloc&) {
        result = AVIERR_MEMORY;
    }
    // The caller names the frame it could not write: the system's reason alone follows.
    if (result != AVIERR_OK) return Noted(file, result, true);
    if (samplesWritten) *samplesWritten = 1;
    if (bytesWritten) *bytesWritten = bytes;
    return AVIERR_OK;
}

DWORD AVIStreamRelease(PAVISTREAM stream) noexcept {
    if (!IsLive(stream)) return 0;
    IAVIFile* file = stream->file;
    LiveStreams().erase(stream);
    delete stream;
    DropFileReference(file);
    return 0;
}

DWORD AVIFileRelease(PAVIFILE file) noexcept {
    if (!IsLive(file)) return 0;
    return DropFileReference(file);
}

namespace platform {

void AVIFileDiscardOnRelease(PAVIFILE file) noexcept {
    if (IsLive(file)) file->discard = true;
}

void AVIFileKeepApart(PAVIFILE file, const PathList& paths) noexcept {
    if (IsLive(file)) file->file.KeepApart(paths);
}

std::string AVIFileErrorText(HRESULT result, const AviFileReport* report) {
    const bool fileFailure = result == AVIERR_FILEOPEN || result == AVIERR_FILEWRITE;
    if (fileFailure && report && !report->failure.empty()) return report->failure;
    switch (result) {
        case AVIERR_OK: return "no error";
        case AVIERR_BADPARAM: return "invalid argument";
        case AVIERR_BADFLAGS: return "unsupported open mode";
        case AVIERR_UNSUPPORTED: return "unsupported stream or format change";
        case AVIERR_BADFORMAT: return "no valid stream format";
        case AVIERR_TOOLARGE: return "the clip would be too large for an AVI file";
        case AVIERR_NOTINIT: return "the AVI library is not initialised";
        case AVIERR_MEMORY: return "not enough memory to write the clip";
        case AVIERR_FILEOPEN: return "cannot create the file";
        case AVIERR_FILEWRITE: return "cannot write the file";
        default: return "unknown AVI library error";
    }
}

}  // namespace platform
