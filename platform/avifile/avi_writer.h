// The AVI writer: one video stream, uncompressed or not, written frame by frame with an idx1 index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/avifile/avifile.h"
#include "platform/avifile/replacing_file.h"
#include "platform/avifile/riff_writer.h"

namespace platform::avifile {

class AviWriter {
public:
    // Creates the file beside the target; the target is replaced only by Complete.
    HRESULT Open(const std::string& path);
    HRESULT SetStream(const AVISTREAMINFOA& info);
    HRESULT SetFormat(const void* format, std::size_t bytes);
    // Appends one frame as one chunk. After a failed write the stream takes no more frames.
    HRESULT WriteFrame(std::uint32_t sample, const void* data, std::uint32_t bytes, DWORD flags);
    // Ends the file with the frames that reached it and puts it in place; on failure, or when a write
    // failed before any frame reached the file, nothing is replaced and the temporary file is removed.
    HRESULT Complete();
    // Removes what was written; the target stays as it was.
    void Discard() { file_.Abandon(); }
    // Files that Complete must never put the clip in place of (ReplacingFile::KeepApart).
    void KeepApart(const std::vector<std::string>& paths) { file_.KeepApart(paths); }

    std::uint32_t Frames() const { return static_cast<std::uint32_t>(index_.size()); }
    const std::string& FailureText() const { return file_.FailureText(); }
    const std::vector<std::string>& RemovedLeftovers() const { return file_.RemovedLeftovers(); }

private:
    struct IndexEntry {
        FOURCC id;
        DWORD flags;
        DWORD offset;  // from the movi list's type to the chunk's head
        DWORD bytes;
    };

    bool WriteHeaders();
    void WriteMainHeader();
    void WriteStreamList();
    void WriteJunkToFirstFrame();
    bool RecoverFromFailedWrite();
    void WriteIndex();
    void PatchCounters();
    bool FormatIsUncompressed() const;
    FOURCC FrameChunkId() const;
    std::uint32_t MicroSecondsPerFrame() const;
    std::uint32_t MaxBytesPerSecond() const;
    std::uint32_t SuggestedBufferSize() const;

    ReplacingFile file_;
    RiffWriter riff_{file_};
    bool hasStream_ = false;
    AVISTREAMINFOA info_{};
    std::vector<BYTE> format_;
    bool headersWritten_ = false;
    bool broken_ = false;

    std::uint64_t riffStart_ = 0;
    std::uint64_t movieStart_ = 0;
    std::uint64_t movieEnd_ = 0;  // the end of the last frame that reached the file whole
    // Where the counters known only at the end go.
    std::uint64_t maxBytesPerSecAt_ = 0;
    std::uint64_t totalFramesAt_ = 0;
    std::uint64_t mainBufferSizeAt_ = 0;
    std::uint64_t streamLengthAt_ = 0;
    std::uint64_t streamBufferSizeAt_ = 0;
    std::uint64_t imageSizeAt_ = 0;  // a compressed format's biSizeImage: the largest frame's encoding

    std::vector<IndexEntry> index_;
    std::uint32_t largestChunk_ = 0;
};

}  // namespace platform::avifile
