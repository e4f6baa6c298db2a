// One picture on its way through a pass of a save: what the source gave, then what a frame worker
// made of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "avi/writing/clip_frames.h"
#include "avi/writing/memory_budget.h"
#include "avi/writing/save_options.h"
#include "avi/writing/write_avi_clip.h"
#include "platform/graphics/colour_quantiser.h"

struct PictureSlot {
    AviClipPicture picture;
    ClipFrame frame;
    std::vector<BYTE> encoded;  // the frame's RLE8 encoding, when the clip is RLE8
    FrameSize loadedSize;            // the picture's own size, before it was scaled to the clip's
    std::vector<std::uint32_t> sourceColours;  // the frame's colours at the clip's size, when it is diffused
    std::string reason;              // why the frame could not be had; empty when it could
    // What the save's own thread adds to the clip's colours in frame order (the picture's exact colours,
    // or a grid of them), as the first pass counts them on a frame worker: kept by the slot from
    // picture to picture, each count replacing what the one before it left.
    std::unique_ptr<platform::FrameColours> colours;

    PictureSlot() = default;
    PictureSlot(const PictureSlot&) = delete;
    PictureSlot& operator=(const PictureSlot&) = delete;
    ~PictureSlot() { Clear(); }

    // Takes over another slot's picture and frame, which is left empty; each keeps its colours.
    void TakeOver(PictureSlot& other);
    // Lets the picture and frame go; the colours' tally stays for the next picture.
    void Clear();
};

// The next picture of the source into the slot: 1, 0 at the end, or -1 with the failure.
int PullPicture(const AviClipPictureSource& source, PictureSlot& slot, AviClipFailure* failure);

// The picture's bitmap, the source's or else loaded from its file, and its own size. False, with the
// reason in the slot, when the file cannot be read.
bool LoadPicture(PictureSlot& slot, const AviSaveOptions& options);

// The picture's bitmap at the clip's size, the reason filled when it cannot be had. Runs on a frame
// worker: nothing may escape it.
void LoadToClipSize(PictureSlot& slot, const AviSaveOptions& options, FrameSize size,
                    SharedMemory* memoryForScaling) noexcept;
