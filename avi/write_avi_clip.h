// The writing half of a save, shared by the Save command and reelsmith-make: bitmap files in, an AVI clip out.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

// Called as the save goes: step runs from 1 to steps, each frame counting once when it is read and
// once when it is written.
struct AviClipProgress {
    void (*report)(int step, int steps, void* context);
    void* context;
};

// Why a save did not put a complete clip in place.
struct AviClipFailure {
    std::string file;    // the frame or the output file that the reason is about
    std::string reason;  // one line, without the file's name
};

// Reads every frame and converts it to a packed 8-bit bitmap, scaling a frame whose size differs from
// the first frame's to that size; then writes all of them, in order, as one uncompressed video stream
// at rate frames per second. A frame that cannot be read or converted ends the save before the output
// is touched, and so do frames that all together would need more memory than is available (checked
// once the first frame shows their size). When a frame cannot be written, keepPartialClip puts the frames before it in place as
// the clip (what the Save command does); otherwise nothing is replaced. Returns true when the whole
// clip is in place; otherwise fills failure (when it is not null) and returns false.
// Before anything is read, an output that is one of the frames is refused, and so is an output that is
// a bitmap file or read-only unless replaceProtected is given.
bool WriteAviClip(const std::vector<std::string>& framePaths, int rate, const std::string& outputPath,
                  bool keepPartialClip, const AviClipProgress* progress, AviClipFailure* failure,
                  bool replaceProtected = false);
