// A picture of a save, from its source to the clip's size.
#include "avi/writing/picture_slot.h"

#include <new>
#include <utility>

#include "platform/win32.h"

// Clearing first means the swaps hand the other slot empty members, so each bitmap keeps a single
// owner. The encoding and source colours are not carried over.
void PictureSlot::TakeOver(PictureSlot& other) {
    Clear();
    std::swap(picture, other.picture);
    std::swap(frame, other.frame);
    std::swap(loadedSize, other.loadedSize);
    std::swap(reason, other.reason);
}

void PictureSlot::Clear() {
    if (picture.bitmap) DeleteObject(picture.bitmap);
    picture = AviClipPicture{};
    ReleaseClipFrame(frame);
    frame = ClipFrame{};
    encoded.clear();
    sourceColours.clear();
    reason.clear();
}

int PullPicture(const AviClipPictureSource& source, PictureSlot& slot, AviClipFailure* failure) {
    slot.Clear();
    int next = source.next(source.context, &slot.picture, failure);
    // LoadPicture passes the loader the frame, not the picture, so the path has to be in the frame
    // before then.
    if (next > 0) slot.frame.path = slot.picture.file;
    return next;
}

bool LoadPicture(PictureSlot& slot, const AviSaveOptions& options) {
    if (slot.picture.bitmap) {
        slot.frame.bitmap = slot.picture.bitmap;
        // The frame owns the bitmap from here; left in both places, Clear would delete it twice.
        slot.picture.bitmap = nullptr;
    } else {
        const bool loaded = LoadClipFrame(slot.frame, options, &slot.reason);
        slot.picture.fileIdentity = platform::LastLoadedFileIdentity();
        if (!loaded) return false;
    }
    // Taken before LoadToClipSize fits the frame, which may change its size.
    slot.loadedSize = LoadedFrameSize(slot.frame);
    return true;
}

void LoadToClipSize(PictureSlot& slot, const AviSaveOptions& options, FrameSize size,
                    SharedMemory* memoryForScaling) noexcept {
    // An exception leaving a noexcept function ends the program, so running out of memory becomes
    // this slot's reason instead.
    try {
        if (LoadPicture(slot, options)) FitClipFrame(slot.frame, size, memoryForScaling, &slot.reason);
    } catch (const std::bad_alloc&) {
        slot.reason = platform::kImageOutOfMemory;
    }
}
