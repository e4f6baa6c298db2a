// The plan of a save: what its first pass learns of the clip from the first picture and then from
// all of them, and what its second pass needs of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avi/writing/clip_frames.h"
#include "avi/writing/memory_budget.h"
#include "avi/writing/picture_slot.h"
#include "avi/writing/picture_timing.h"
#include "avi/writing/save_options.h"
#include "avi/writing/write_avi_clip.h"

// Freed frame blocks kept for the next frames, within what the frames in flight may hold, until the
// save ends.
struct KeptFrameBlocks {
    KeptFrameBlocks() = default;
    KeptFrameBlocks(const KeptFrameBlocks&) = delete;
    KeptFrameBlocks& operator=(const KeptFrameBlocks&) = delete;
    ~KeptFrameBlocks();
    void Keep(std::uint64_t bytes);
};

struct ClipPlan {
    KeptFrameBlocks keptFrameBlocks;  // first, so that it is the last to go
    FrameSize size;
    std::uint32_t keyColour = 0;
    // How pictures with an opacity are drawn (clip_alpha.h): transparent pixels in the key colour,
    // chosen once the first pass has seen every opaque one, or every pixel flattened onto flatBackground.
    bool keysTransparency = false;
    bool firstCornerTransparent = false;
    std::uint32_t flatBackground = 0;
    std::uint64_t picturesWithAlpha = 0;  // counted in the first pass
    std::vector<PictureTime> times;  // one a picture
    ClipTiming timing;
    // Pictures held at once: those the workers are on, and two more done or waiting, so that no worker
    // waits for the oldest picture to be taken before it gets another.
    int inFlight = 1;
    int workers = 1;
    // The pictures of another size than the first one's, scaled to it, and the first of them.
    std::uint64_t scaledPictures = 0;
    std::string firstScaledFile;
    FrameSize firstScaledSize;
    // What the pictures at work share for their scaling: what is left when all but one hold their share.
    std::unique_ptr<SharedMemory> memoryForScaling;
};

// Loads the first picture to the clip's size, which it gives with the options, and its key colour, and
// with them how many pictures fit in memory at once and how many workers the pictures expected (0 when
// not known) are worth. False, with the failure, when the picture cannot
// be had, is too large for a clip's frame, or not one picture of its size fits in memory.
bool PlanFromFirstPicture(PictureSlot& first, const AviSaveOptions& options, int expected,
                          const std::string& outputPath, ClipPlan* plan, AviClipFailure* failure);
