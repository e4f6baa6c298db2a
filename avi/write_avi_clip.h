// The writing half of a save, shared by the Save command and reelsmith-make: bitmap files in, an AVI clip out.
#pragma once

#include <string>
#include <vector>

#include "avi/save_options.h"
#include "platform/win32.h"

// The stages of a save, in order; a save with the fixed table has no reading stage.
enum class AviSaveStage {
    kReading,  // every frame read for its colours
    kWriting,  // every frame read again and converted through the clip's table, then the frames written
};

// Called as the save goes: frame runs from 1 to frames in each stage (twice in the writing stage, once
// as the frames are converted and once as they are written). report returns true for the save to go
// on, false to cancel it.
struct AviClipProgress {
    bool (*report)(AviSaveStage stage, int frame, int frames, void* context);
    void* context;
};

// Why a save did not put a complete clip in place.
struct AviClipFailure {
    std::string file;    // the frame or the output file that the reason is about
    std::string reason;  // one line, without the file's name
};

// The reason of a save that its progress report cancelled, about the output file: nothing was replaced.
inline constexpr char kAviClipCancelled[] = "was cancelled";

// Makes the clip in stages: reads every frame and counts its colours, chooses one table from all of
// them, reads and converts every frame to a packed 8-bit bitmap through that table, then writes them,
// in order, as one uncompressed video stream at the options' rate. A frame whose size differs from the
// first frame's is scaled to that size. Before anything is read, an output that is one of the frames
// is refused, and so is an output that is a bitmap file or read-only unless options.replaceProtected
// is set. A frame that cannot be read or converted ends the save before the output is touched, and so
// does a clip that would be too large for an AVI file or need more memory than is available (both
// checked once the first frame shows its size, before the others are read). When a frame cannot be
// written, options.keepPartialClip puts the frames before it in place as the clip; otherwise nothing is
// replaced. A save that its progress cancels replaces nothing either way. Returns true when the whole clip is in place; otherwise fills failure (when it is not null)
// and returns false.
bool WriteAviClip(const std::vector<std::string>& framePaths, const AviSaveOptions& options,
                  const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure);

// One picture of a save from a source other than a list of bitmap files, and how long it is shown.
struct AviClipPicture {
    HBITMAP bitmap = nullptr;  // taken over by the save; null: the save loads the bitmap file itself
    std::string file;          // where it came from, for messages (and the bitmap file to load)
    double seconds = 0;        // how long its file shows it; 0 for a still, which is one frame
    int source = 0;            // the pictures of one file share a number
};

// Where a save's pictures come from, in order; the save goes over them twice when it chooses the clip's
// table (once to count their colours, once to convert them).
struct AviClipPictureSource {
    // Gives the next picture and returns 1; returns 0 when there are no more, or -1 with failure filled.
    int (*next)(void* context, AviClipPicture* picture, AviClipFailure* failure);
    // Goes back to the first picture.
    void (*restart)(void* context);
    void* context;
    int expected;                           // the pictures expected, for the progress and the size checks
    const std::vector<std::string>* files;  // the files they come from, which the output must not be
};

// The same save for pictures from any source. A file of several timed pictures (an animation, a video)
// keeps its timing, a picture being repeated for as many frames as it is shown (picture_timing.h); the
// clip runs at options.rate when it is above 0, else at the first such file's own rate, else at
// fallbackRate.
bool WriteAviClipFrom(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                      const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure);
