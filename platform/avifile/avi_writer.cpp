// The AVI writer: headers, a JUNK filler to the first frame's boundary, the movi chunks, the index.
#include "platform/avifile/avi_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/avifile/avi_format.h"
#include "platform/graphics/gdi.h"

namespace platform::avifile {
namespace {

constexpr std::uint64_t kMaxU32 = 0xFFFFFFFFu;

std::uint32_t ClampToU32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min(value, kMaxU32)); }

bool FitsInShort(LONG value) { return value >= -kMaxFrameSide - 1 && value <= kMaxFrameSide; }

std::uint64_t PaddedToEven(std::uint64_t bytes) { return bytes + (bytes & 1); }

LONG ReadLong(const std::vector<BYTE>& bytes, std::size_t offset) {
    DWORD value = static_cast<DWORD>(bytes[offset]) | (static_cast<DWORD>(bytes[offset + 1]) << 8) |
                  (static_cast<DWORD>(bytes[offset + 2]) << 16) | (static_cast<DWORD>(bytes[offset + 3]) << 24);
    return static_cast<LONG>(value);
}

}  // namespace

HRESULT AviWriter::Open(const std::string& path) { return file_.Open(path) ? AVIERR_OK : AVIERR_FILEOPEN; }

HRESULT AviWriter::SetStream(const AVISTREAMINFOA& info) {
    if (hasStream_) return AVIERR_UNSUPPORTED;
    if (info.fccType != streamtypeVIDEO) return AVIERR_UNSUPPORTED;
    if (info.dwScale == 0 || info.dwRate == 0) return AVIERR_BADPARAM;
    // strh keeps the frame rectangle in 16-bit fields.
    const RECT& frame = info.rcFrame;
    if (!FitsInShort(frame.left) || !FitsInShort(frame.top) || !FitsInShort(frame.right) ||
        !FitsInShort(frame.bottom)) {
        return AVIERR_BADPARAM;
    }
    info_ = info;
    hasStream_ = true;
    return AVIERR_OK;
}

HRESULT AviWriter::SetFormat(const void* format, std::size_t bytes) {
    if (!hasStream_) return AVIERR_BADPARAM;
    if (bytes < kBitmapHeaderBytes || bytes > kMaxFormatBytes) return AVIERR_BADFORMAT;
    const auto* first = static_cast<const BYTE*>(format);
    std::vector<BYTE> candidate(first, first + bytes);
    DWORD headerBytes = static_cast<DWORD>(ReadLong(candidate, 0));
    if (headerBytes < kBitmapHeaderBytes || headerBytes > bytes) return AVIERR_BADFORMAT;
    if (!format_.empty()) {
        // The format is written once, before the frames; setting the same one again is harmless.
        return candidate == format_ ? AVIERR_OK : AVIERR_UNSUPPORTED;
    }
    if (headersWritten_) return AVIERR_UNSUPPORTED;
    format_ = std::move(candidate);
    return AVIERR_OK;
}

bool AviWriter::FormatIsUncompressed() const { return static_cast<DWORD>(ReadLong(format_, 16)) == BI_RGB; }

FOURCC AviWriter::FrameChunkId() const { return FormatIsUncompressed() ? kUncompressedFrameId : kCompressedFrameId; }

std::uint32_t AviWriter::MicroSecondsPerFrame() const {
    // The nearest whole number: 166667 at 6 frames per second.
    std::uint64_t numerator = 1000000ull * info_.dwScale;
    return ClampToU32((numerator + info_.dwRate / 2) / info_.dwRate);
}

std::uint32_t AviWriter::MaxBytesPerSecond() const {
    // What a player reads per second at the largest chunk, its head and padding included, rounded up.
    std::uint64_t chunk = largestChunk_ == 0 ? 0 : kChunkHeadBytes + PaddedToEven(largestChunk_);
    std::uint64_t perScale = chunk * info_.dwRate;
    return ClampToU32((perScale + info_.dwScale - 1) / info_.dwScale);
}

std::uint32_t AviWriter::SuggestedBufferSize() const {
    return std::max<std::uint32_t>(info_.dwSuggestedBufferSize, largestChunk_);
}

void AviWriter::WriteMainHeader() {
    LONG width = info_.rcFrame.right - info_.rcFrame.left;
    LONG height = info_.rcFrame.bottom - info_.rcFrame.top;
    if (width <= 0 || height <= 0) {
        width = ReadLong(format_, 4);
        LONG formatHeight = ReadLong(format_, 8);
        height = formatHeight == INT32_MIN ? 0 : (formatHeight < 0 ? -formatHeight : formatHeight);
    }
    std::uint64_t header = riff_.StartChunk(kMainHeaderId);
    riff_.PutU32(MicroSecondsPerFrame());  // dwMicroSecPerFrame
    maxBytesPerSecAt_ = riff_.Position();
    riff_.PutU32(0);  // dwMaxBytesPerSec, patched
    riff_.PutU32(0);  // dwPaddingGranularity
    riff_.PutU32(AVIF_HASINDEX | AVIF_TRUSTCKTYPE);  // dwFlags
    totalFramesAt_ = riff_.Position();
    riff_.PutU32(0);  // dwTotalFrames, patched
    riff_.PutU32(0);  // dwInitialFrames
    riff_.PutU32(1);  // dwStreams
    mainBufferSizeAt_ = riff_.Position();
    riff_.PutU32(0);  // dwSuggestedBufferSize, patched
    riff_.PutU32(static_cast<DWORD>(width));   // dwWidth
    riff_.PutU32(static_cast<DWORD>(height));  // dwHeight
    riff_.PutZeros(16);                        // dwReserved[4]
    riff_.EndChunk(header);
}

void AviWriter::WriteStreamList() {
    std::uint64_t list = riff_.StartList(kListId, kStreamList);
    std::uint64_t header = riff_.StartChunk(kStreamHeaderId);
    riff_.PutU32(info_.fccType);          // fccType
    riff_.PutU32(info_.fccHandler);       // fccHandler
    riff_.PutU32(info_.dwFlags);          // dwFlags
    riff_.PutU16(info_.wPriority);        // wPriority
    riff_.PutU16(info_.wLanguage);        // wLanguage
    riff_.PutU32(info_.dwInitialFrames);  // dwInitialFrames
    riff_.PutU32(info_.dwScale);          // dwScale
    riff_.PutU32(info_.dwRate);           // dwRate
    riff_.PutU32(info_.dwStart);          // dwStart
    streamLengthAt_ = riff_.Position();
    riff_.PutU32(0);  // dwLength, patched
    streamBufferSizeAt_ = riff_.Position();
    riff_.PutU32(0);                     // dwSuggestedBufferSize, patched
    riff_.PutU32(info_.dwQuality);       // dwQuality
    riff_.PutU32(info_.dwSampleSize);    // dwSampleSize
    riff_.PutU16(static_cast<WORD>(info_.rcFrame.left));    // rcFrame.left
    riff_.PutU16(static_cast<WORD>(info_.rcFrame.top));     // rcFrame.top
    riff_.PutU16(static_cast<WORD>(info_.rcFrame.right));   // rcFrame.right
    riff_.PutU16(static_cast<WORD>(info_.rcFrame.bottom));  // rcFrame.bottom
    riff_.EndChunk(header);

    std::uint64_t format = riff_.StartChunk(kStreamFormatId);
    if (FrameChunkId() == kCompressedFrameId) imageSizeAt_ = riff_.Position() + kBitmapImageSizeOffset;
    riff_.PutBytes(format_.data(), format_.size());
    riff_.EndChunk(format);
    riff_.EndChunk(list);
}

void AviWriter::WriteJunkToFirstFrame() {
    // The filler's head and the movi list's head come before the first frame.
    std::uint64_t heads = kChunkHeadBytes + kListHeadBytes;
    std::uint64_t firstFrame = (riff_.Position() + heads + kFirstFrameAlignment - 1) / kFirstFrameAlignment *
                               kFirstFrameAlignment;
    std::uint64_t junk = riff_.StartChunk(kJunkId);
    riff_.PutZeros(firstFrame - heads - junk);
    riff_.EndChunk(junk);
}

bool AviWriter::WriteHeaders() {
    riffStart_ = riff_.StartList(kRiffId, kAviForm);
    std::uint64_t headers = riff_.StartList(kListId, kHeaderList);
    WriteMainHeader();
    WriteStreamList();
    riff_.EndChunk(headers);
    // Uncompressed frames start on a boundary of their own, as the embedded clip has them; a compressed
    // clip, whose frames are small, is the smaller without the filler, and no reader needs it.
    if (FormatIsUncompressed()) WriteJunkToFirstFrame();
    movieStart_ = riff_.StartList(kListId, kMovieList);
    movieEnd_ = riff_.Position();
    headersWritten_ = true;
    // The headers go out on their own, so that the first frame's write stands for that frame alone.
    return riff_.Ok() && file_.Flush();
}

HRESULT AviWriter::WriteFrame(std::uint32_t sample, const void* data, std::uint32_t bytes, DWORD flags) {
    if (format_.empty()) return AVIERR_BADFORMAT;
    if (broken_) return AVIERR_FILEWRITE;
    if (sample != index_.size()) return AVIERR_BADPARAM;  // frames are appended in order
    if (index_.size() >= kMaxFrames) return AVIERR_TOOLARGE;
    if (!headersWritten_ && !WriteHeaders()) {
        broken_ = true;
        return AVIERR_FILEWRITE;
    }
    // The file must still hold the index, this frame's entry included, below the cap.
    std::uint64_t end = movieEnd_ + kChunkHeadBytes + PaddedToEven(bytes);
    std::uint64_t indexBytes = kChunkHeadBytes + (index_.size() + 1) * std::uint64_t{kIndexEntryBytes};
    if (end + indexBytes > kMaxFileBytes) return AVIERR_TOOLARGE;

    // The index grows before the frame is written, so that a lack of memory leaves the file as it was.
    if (index_.size() == index_.capacity()) index_.reserve(std::max<std::size_t>(64, 2 * index_.capacity()));
    FOURCC id = FrameChunkId();
    BYTE head[kChunkHeadBytes];
    StoreU32(head, id);
    StoreU32(head + 4, bytes);
    static const BYTE pad = 0;
    ByteRange chunk[3] = {{head, sizeof head}, {data, bytes}, {&pad, bytes & 1u}};
    // One write per frame, so that a failure is reported by the frame whose data it lost.
    if (!file_.AppendRanges(chunk, 3) || !file_.Flush()) {
        broken_ = true;
        return AVIERR_FILEWRITE;
    }
    DWORD offset = static_cast<DWORD>(movieEnd_ - (movieStart_ + kChunkHeadBytes));
    index_.push_back({id, flags & AVIIF_KEYFRAME, offset, bytes});
    movieEnd_ = end;
    largestChunk_ = std::max(largestChunk_, bytes);
    return AVIERR_OK;
}

bool AviWriter::RecoverFromFailedWrite() {
    // The frames that reached the file whole stay; the rest of the failed write goes.
    return file_.RecoverTo(movieEnd_);
}

void AviWriter::WriteIndex() {
    std::vector<BYTE> entries(index_.size() * kIndexEntryBytes);
    BYTE* at = entries.data();
    for (const IndexEntry& entry : index_) {
        for (DWORD field : {entry.id, entry.flags, entry.offset, entry.bytes}) {
            StoreU32(at, field);
            at += 4;
        }
    }
    std::uint64_t chunk = riff_.StartChunk(kIndexId);
    riff_.PutBytes(entries.data(), entries.size());
    riff_.EndChunk(chunk);
}

void AviWriter::PatchCounters() {
    riff_.PatchU32(maxBytesPerSecAt_, MaxBytesPerSecond());
    riff_.PatchU32(totalFramesAt_, Frames());
    riff_.PatchU32(mainBufferSizeAt_, SuggestedBufferSize());
    riff_.PatchU32(streamLengthAt_, Frames());
    riff_.PatchU32(streamBufferSizeAt_, SuggestedBufferSize());
    if (imageSizeAt_ != 0) riff_.PatchU32(imageSizeAt_, largestChunk_);
}

HRESULT AviWriter::Complete() {
    if (!hasStream_ || format_.empty()) {
        file_.Abandon();
        return AVIERR_BADFORMAT;
    }
    if (broken_ && index_.empty()) {
        // Not one frame reached the file: an empty clip must not take the place of the old file.
        file_.Abandon();
        return AVIERR_FILEWRITE;
    }
    bool ok = true;
    if (broken_) ok = RecoverFromFailedWrite();
    if (ok && !headersWritten_) ok = WriteHeaders();
    if (ok) {
        riff_.EndChunk(movieStart_);
        WriteIndex();
        riff_.EndChunk(riffStart_);
        PatchCounters();
        ok = riff_.Ok() && file_.Commit();
    }
    if (!ok) {
        file_.Abandon();
        return AVIERR_FILEWRITE;
    }
    return AVIERR_OK;
}

}  // namespace platform::avifile
