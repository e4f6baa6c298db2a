// The limits of a clip: an AVI file's refuse it, the animation control's give warnings.
#include "avi/writing/clip_limits.h"

#include "platform/avifile/avi_format.h"
#include "platform/controls/avi_clip_reader.h"

namespace {

// Compares a clip's frame size, frame count, rate and file size with limits taken from the
// platform headers. FrameFitsClip and FramesFitAviFile answer false and describe the failure,
// while AnimationControlWarnings only collects sentences, so an empty list means no limit was
// passed. Nothing is stored between calls and no file is touched, so the checks can run in any
// order.
std::string Size(long width, long height) { return std::to_string(width) + " x " + std::to_string(height); }

// What every warning adds: the clip is still good for the program's own player.
std::string ControlRefuses(const std::string& what) {
    // The text passed in is a clause without a full stop, since this ending follows it after a
    // semicolon.
    return what + "; the animation control will not play it, the preview player will";
}

}  // namespace

bool FrameFitsClip(const std::string& framePath, long width, long height, AviClipFailure* failure) {
    constexpr long kSide = platform::avifile::kMaxFrameSide;
    // Both sides are inclusive: a frame of exactly kSide by kSide passes.
    if (width <= kSide && height <= kSide) return true;
    // The failure is optional; with null the caller still gets the refusal, without its text.
    if (failure) {
        *failure = {framePath, "is " + std::to_string(width) + " x " + std::to_string(height) +
                                   " pixels, more than an AVI clip's frame can be (" + std::to_string(kSide) +
                                   " x " + std::to_string(kSide) + " at most)"};
    }
    return false;
}

// Counts the padding of each row: a frame 5 wide and 3 high has rows of 8 bytes, so 24 bytes, not
// 15. Neither side may be negative, as the casts would turn it into a huge number.
std::uint64_t FrameRowBytes(long width, long height) {
    // Widths and heights are below 2^31: no product wraps.
    return DibStride(static_cast<std::uint64_t>(width), kFrameBitsPerPixel) * static_cast<std::uint64_t>(height);
}

bool FramesFitAviFile(std::uint64_t frames, long width, long height, const std::string& outputPath,
                      AviClipFailure* failure) {
    // The count rests on uncompressed rows, whatever coding the save will use.
    const std::uint64_t fitting = platform::avifile::MaxFramesOfSize(FrameRowBytes(width, height));
    if (frames <= fitting) return true;
    if (failure) {
        *failure = {outputPath, "would be too large for an AVI file: at most " + std::to_string(fitting) +
                                    " frames of " + Size(width, height) + " fit, not " + std::to_string(frames)};
    }
    return false;
}

std::vector<std::string> AnimationControlWarnings(long width, long height, std::uint64_t frames, std::uint32_t rate,
                                                  std::uint32_t scale, std::uint64_t fileBytes) {
    std::vector<std::string> warnings;
    const long side = platform::kMaxClipDimension;
    // One chain, so at most one of these three warnings is given. The order matters: the pixel
    // product is worked out only when both sides and the frame count are within their own limits,
    // which keeps it from growing without bound.
    if (width > side || height > side) {
        warnings.push_back(ControlRefuses("its frames of " + Size(width, height) + " are larger than the " +
                                          std::to_string(side) + " pixels a side that the animation control shows"));
    } else if (frames > platform::kMaxClipFrames) {
        warnings.push_back(ControlRefuses("its " + std::to_string(frames) + " frames are more than the " +
                                          std::to_string(platform::kMaxClipFrames) + " the animation control holds"));
    } else if (frames * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
               platform::kMaxClipPixelBytes) {
        warnings.push_back(ControlRefuses("its " + std::to_string(frames) + " frames of " + Size(width, height) +
                                          " are more than the " + std::to_string(platform::kMaxClipPixelBytes >> 20) +
                                          " MB of pixels the animation control holds"));
    }
    // Separate from the chain, so it can join a warning from there. An unknown size, passed as 0,
    // never gets here. The size is rounded up: one byte over 10 MB reads as 11 MB.
    if (fileBytes > platform::kMaxClipFileBytes) {
        warnings.push_back(ControlRefuses("the file of " + std::to_string((fileBytes + (1u << 20) - 1) >> 20) +
                                          " MB is larger than the " + std::to_string(platform::kMaxClipFileBytes >> 20) +
                                          " MB the animation control reads"));
    }
    // The control shows a frame for at least kMinMicroSecPerFrame: a faster clip it plays at that pace.
    const std::uint64_t fastest = 1000000 / platform::kMinMicroSecPerFrame;
    // Multiplying instead of dividing rate by scale keeps the fraction: were the fastest 60,
    // 60001/1000 would exceed it, though whole division gives 60. The 64-bit operand keeps the
    // product from wrapping.
    if (rate > std::uint64_t{scale} * fastest) {
        const std::string given = scale == 1 ? std::to_string(rate) : std::to_string(rate) + "/" + std::to_string(scale);
        // Does not use ControlRefuses, because the control still plays such a clip, only slower.
        warnings.push_back("its rate of " + given + " frames a second is more than the " + std::to_string(fastest) +
                           " the animation control plays, which shows it at " + std::to_string(fastest) +
                           "; the preview player plays it at its own rate");
    }
    return warnings;
}
