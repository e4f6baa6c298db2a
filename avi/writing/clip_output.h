// The output of a save's second pass: the one way its frames reach the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "avi/writing/picture_slot.h"
#include "avi/writing/save_options.h"
#include "avi/writing/save_plan.h"
#include "avi/writing/write_avi_clip.h"
#include "platform/win32.h"

// On the save's own thread: the AVI file library's calls in the order the Save command makes them, the
// file opened with the first frame, every picture written as many times as it repeats, and in an RLE8
// clip each frame after the first as what changed since the frame before, wherever that is smaller than
// the whole frame. The library is shut down, and whatever is still open discarded, when the output
// goes, however the save ends.
class ClipOutput {
public:
    // removedLeftovers, when not null, takes the temporary files of earlier saves that the opening of the
    // file removed, however the save then ends.
    ClipOutput(const AviSaveOptions& options, const ClipPlan& plan, const std::string& outputPath,
               const platform::PathList* inputFiles, const AviClipProgress* progress,
               std::vector<std::string>* removedLeftovers);
    ~ClipOutput();
    ClipOutput(const ClipOutput&) = delete;
    ClipOutput& operator=(const ClipOutput&) = delete;

    // One converted picture, which is let go once written; false with the failure.
    bool Take(PictureSlot& slot, std::uint32_t repeats, AviClipFailure* failure);

    // Releases the stream and the file, which completes it when every frame was written; otherwise what
    // was written is removed and any file of its name stays as it was. Returns whether the whole clip is
    // in place.
    bool Finish(bool written, AviClipFailure* failure);

    // What the clip put in place holds beyond the plan: its frames' coding, the colours of its table and
    // its size.
    DWORD Compression() const { return compression_; }
    std::size_t TableColours() const { return tableColours_; }
    std::uint64_t FileBytes() const { return report_.bytes; }

private:
    bool Open(const ClipFrame& first, AviClipFailure* failure);
    bool Write(const BYTE* data, std::size_t bytes, DWORD flags, AviClipFailure* failure);
    bool WriteEncoded(const PictureSlot& slot, bool again, AviClipFailure* failure);
    void Release();

    const AviSaveOptions& options_;
    const ClipPlan& plan_;
    const std::string& outputPath_;
    const platform::PathList* inputFiles_;
    const AviClipProgress* progress_;
    std::vector<std::string>* removedLeftovers_;
    platform::AviFileReport report_;  // before the handles, which fill it in until they are released
    PAVIFILE file_ = nullptr;
    PAVISTREAM stream_ = nullptr;
    std::uint64_t written_ = 0;
    std::vector<BYTE> previous_;  // the rows of the picture written last, for the change to the next
    std::vector<BYTE> change_;    // a frame encoded as a change
    std::vector<BYTE> unchanged_;  // a frame that changes nothing, made when first needed
    std::uint32_t sinceKeyFrame_ = 0;
    DWORD compression_ = BI_RGB;
    std::size_t tableColours_ = 0;
};
