// A pass of a save over its pictures: each handed out in order to a frame worker, and taken back in the
// same order on the save's own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "avi/writing/picture_slot.h"
#include "avi/writing/save_plan.h"
#include "avi/writing/write_avi_clip.h"
#include "platform/base/frame_workers.h"

// What a frame worker does with each picture of a pass.
struct PictureWork {
    void (*run)(PictureSlot& slot, void* context) noexcept;
    void* context;
};

// As many pictures at once as the plan has in flight. Frames too small to be worth a worker are worked
// on as they are handed out, on the save's own thread, one at a time.
class PicturePass {
public:
    // first: a picture already read to the clip's size, handed out before the source's; or null.
    PicturePass(const AviClipPictureSource& source, const ClipPlan& plan, PictureWork work, PictureSlot* first);
    PicturePass(const PicturePass&) = delete;
    PicturePass& operator=(const PicturePass&) = delete;

    // Whether frame workers do the work while this thread goes on.
    bool OnWorkers() const { return workers_.Threads() > 0; }
    // Hands out pictures until as many are in flight as the plan allows or the source has no more;
    // false, with the failure, when the source fails.
    bool HandOut(AviClipFailure* failure);
    // Goes on handing out the pictures, and gives each, in order once its work is done, to take(slot),
    // which returns false with the failure to end the pass; the slot is let go when take returns. False
    // when the source or take fails.
    template <class Take>
    bool TakeEach(Take&& take, AviClipFailure* failure) {
        for (;;) {
            if (!HandOut(failure)) return false;
            PictureSlot* oldest = Oldest();
            if (!oldest) return true;
            if (!take(*oldest)) return false;
            Taken();
        }
    }

private:
    // The oldest picture handed out, once its work is done; null once every picture has been taken.
    PictureSlot* Oldest();
    // Lets the oldest picture go, which makes room for the next.
    void Taken();

    struct InFlight {
        PictureSlot slot;
        const PictureWork* work = nullptr;
        std::atomic<bool> done{false};
    };
    static void Run(void* picture) noexcept;

    const AviClipPictureSource& source_;
    const PictureWork work_;
    PictureSlot* first_;
    bool ended_ = false;
    std::size_t handedOut_ = 0;
    std::size_t taken_ = 0;
    // The workers come after the pictures, so that they end, done with them, before the pictures go.
    std::vector<InFlight> pictures_;
    platform::FrameWorkers workers_;
};
