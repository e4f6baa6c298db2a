// The frame size check, made once the first frame's size is known and before it is converted.
#include "avi/frame_size_limit.h"

bool FrameFitsClip(const std::string& framePath, long width, long height, AviClipFailure* failure) {
    if (width <= kMaxClipFrameSide && height <= kMaxClipFrameSide) return true;
    if (failure) {
        *failure = {framePath, "is " + std::to_string(width) + " \u00d7 " + std::to_string(height) +
                                   " pixels, more than an AVI clip's frame can be (" +
                                   std::to_string(kMaxClipFrameSide) + " \u00d7 " +
                                   std::to_string(kMaxClipFrameSide) + " at most)"};
    }
    return false;
}
