// A pass over the pictures of a save on the frame workers, in order.
#include "avi/writing/picture_pass.h"

#include <cstdint>

namespace {

// Frames smaller than this are read and converted on the save's own thread: handing one to a worker
// would cost about as much as its work.
constexpr std::int64_t kLeastPixelsForAWorker = 16384;

int Workers(const ClipPlan& plan) {
    return std::int64_t{plan.size.width} * plan.size.height < kLeastPixelsForAWorker ? 0 : plan.workers;
}

}  // namespace

PicturePass::PicturePass(const AviClipPictureSource& source, const ClipPlan& plan, PictureWork work,
                         PictureSlot* first)
    : source_(source), work_(work), first_(first), workers_(Workers(plan)) {
    // Without workers every picture is worked on as it is handed out: one at a time is enough.
    pictures_ = std::vector<InFlight>(OnWorkers() ? static_cast<std::size_t>(plan.inFlight) : 1);
}

void PicturePass::Run(void* picture) noexcept {
    auto* inFlight = static_cast<InFlight*>(picture);
    inFlight->work->run(inFlight->slot, inFlight->work->context);
}

bool PicturePass::HandOut(AviClipFailure* failure) {
    while (!ended_ && handedOut_ - taken_ < pictures_.size()) {
        InFlight& next = pictures_[handedOut_ % pictures_.size()];
        if (first_) {
            next.slot.TakeOver(*first_);
            first_ = nullptr;
        } else {
            int pulled = PullPicture(source_, next.slot, failure);
            if (pulled < 0) return false;
            if (pulled == 0) {
                ended_ = true;
                break;
            }
        }
        next.work = &work_;
        next.done.store(false);
        workers_.Submit(Run, &next, &next.done);
        ++handedOut_;
    }
    return true;
}

PictureSlot* PicturePass::Oldest() {
    if (taken_ == handedOut_) return nullptr;
    InFlight& oldest = pictures_[taken_ % pictures_.size()];
    workers_.WaitFor(oldest.done);
    return &oldest.slot;
}

void PicturePass::Taken() {
    pictures_[taken_ % pictures_.size()].slot.Clear();
    ++taken_;
}
