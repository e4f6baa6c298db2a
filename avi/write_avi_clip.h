// The writing half of a save, shared by the Save command and reelsmith-make: bitmap files in, an AVI clip out.
#pragma once

#include <string>
#include <vector>

#include "avi/save_options.h"
#include "platform/win32.h"

// The stages of a save, in order; a save with the fixed table has no counting stage.
enum class AviSaveStage {
    kCounting,    // every frame read for its colours
    kConverting,  // every frame read again and converted through the clip's table
    kWriting,     // the converted frames written
};

// Called as the save goes: frame runs from 1 to frames in each stage.
struct AviClipProgress {
    void (*report)(AviSaveStage stage, int frame, int frames, void* context);
    void* context;
};

// Why a save did not put a complete clip in place.
struct AviClipFailure {
    std::string file;    // the frame or the output file that the reason is about
    std::string reason;  // one line, without the file's name
};

// Makes the clip in stages: reads every frame and counts its colours, chooses one table from all of
// them, reads and converts every frame to a packed 8-bit bitmap through that table, then writes them,
// in order, as one uncompressed video stream at the options' rate. A frame whose size differs from the
// first frame's is scaled to that size. Before anything is read, an output that is one of the frames
// is refused, and so is an output that is a bitmap file or read-only unless options.replaceProtected
// is set. A frame that cannot be read or converted ends the save before the output is touched, and so
// does a clip that would be too large for an AVI file or need more memory than is available (both
// checked once the first frame shows its size, before the others are read). When a frame cannot be
// written, options.keepPartialClip puts the frames before it in place as the clip; otherwise nothing is
// replaced. Returns true when the whole clip is in place; otherwise fills failure (when it is not null)
// and returns false.
bool WriteAviClip(const std::vector<std::string>& framePaths, const AviSaveOptions& options,
                  const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure);
