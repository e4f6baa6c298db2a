// The largest frame a clip can describe: its stream header keeps the frame rectangle in signed
// 16-bit numbers.
#pragma once

#include <string>

#include "avi/write_avi_clip.h"

constexpr long kMaxClipFrameSide = 32767;

// False, with the frame's size in failure, when a first frame of this size cannot be a clip's frame.
bool FrameFitsClip(const std::string& framePath, long width, long height, AviClipFailure* failure);
