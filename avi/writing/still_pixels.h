// Error diffusion carries each pixel's error on to its neighbours, so that a pixel whose colour stays
// from one frame to the next may still get another entry when something above or left of it moves: the
// still parts of the clip would crawl. On the save's own thread, in frame order, a diffused frame takes
// the previous frame's entry for every pixel whose source colour did not change, which needs one frame
// of memory and gives the same bytes on any number of cores.
#pragma once

#include <cstdint>
#include <vector>

#include "avi/writing/picture_slot.h"
#include "platform/win32.h"

// The colours of the frame's bitmap at the clip's size (0x00RRGGBB, bottom-up as the packed rows),
// into the slot, before the bitmap is packed and let go. False when there is no memory for them.
bool KeepSourceColours(PictureSlot& slot);

class StillPixels {
public:
    // The slot's packed rows take the previous frame's entry wherever its kept source colour is the
    // previous frame's; the slot's colours and rows are then kept for the next frame.
    void Hold(PictureSlot& slot);

private:
    std::vector<std::uint32_t> previousSource_;
    std::vector<BYTE> previousRows_;
    LONG width_ = 0;
};
