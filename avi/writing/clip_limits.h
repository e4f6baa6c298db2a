// The limits a clip is held to before its file is touched: those of an AVI file, which refuse it, and
// those of the animation control, which only warn, since the preview player plays such a clip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avi/writing/write_avi_clip.h"

// False, with the frame's size in failure, when a first frame of this size cannot be a clip's frame.
bool FrameFitsClip(const std::string& framePath, long width, long height, AviClipFailure* failure);

// The bytes of one 8-bit frame's rows of this size.
std::uint64_t FrameRowBytes(long width, long height);

// False, naming the largest count that fits, when frames of this size are too many for one AVI file.
bool FramesFitAviFile(std::uint64_t frames, long width, long height, const std::string& outputPath,
                      AviClipFailure* failure);

// The animation control's limits that a clip of these frames at rate / scale frames a second passes,
// one line each. fileBytes is the clip's size, or 0 when it is not known yet.
std::vector<std::string> AnimationControlWarnings(long width, long height, std::uint64_t frames, std::uint32_t rate,
                                                  std::uint32_t scale, std::uint64_t fileBytes);
