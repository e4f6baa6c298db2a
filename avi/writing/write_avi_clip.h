// The writing half of a save, shared by the Save command and reelsmith-make: bitmap files in, an AVI clip out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avi/writing/save_options.h"
#include "platform/base/path_list.h"
#include "platform/win32.h"

// The two passes of a save, in order.
enum class AviSaveStage {
    kReading,  // every picture read for its size, its colours and its timing
    kWriting,  // every frame converted and written
};

// A save done sooner than this shows no progress, only the busy cursor or nothing: a progress shown for
// a moment would only flicker.
inline constexpr double kSaveProgressDelaySeconds = 0.5;

// Called as the save goes: frame runs from 1 to frames in each stage. Returns true to go on; false
// cancels the save, which then replaces nothing.
struct AviClipProgress {
    bool (*report)(AviSaveStage stage, int frame, int frames, void* context);
    void* context;
};

// Why a save did not put a complete clip in place.
struct AviClipFailure {
    std::string file;    // the frame or the output file that the reason is about
    std::string reason;  // one line, without the file's name
    bool cancelled = false;  // its progress cancelled the save: the output is the file, and no fault is told
};
// The reason about the output of a save that memory ran short for.
inline constexpr const char* kSaveOutOfMemory = "cannot be saved: there is not enough memory";

// What a save that put its clip in place wrote, for a word to the user.
struct AviClipSummary {
    std::uint64_t frames = 0;
    LONG width = 0;
    LONG height = 0;
    std::uint32_t rate = 0;  // frames per second: rate / scale
    std::uint32_t scale = 1;
    DWORD compression = BI_RGB;  // of the frames: BI_RGB or BI_RLE8
    std::size_t colours = 0;     // the different colours of the clip's table
    std::uint64_t fileBytes = 0;
    // The key colour (0x00RRGGBB), which the animation control draws transparent, and whether it stands
    // for the frames' own transparency (their pixels below half opacity) rather than for the colour of
    // the first frame's top-left pixel.
    std::uint32_t keyColour = 0;
    bool showsTransparency = false;
    // Pictures of another size than the first one's, scaled to its size when no size was asked for, and
    // the first of them with its own size.
    std::uint64_t scaledPictures = 0;
    std::string firstScaledFile;
    LONG firstScaledWidth = 0;
    LONG firstScaledHeight = 0;
    // Limits of the animation control that the clip passes, one line each ("its 12000 frames are more
    // than the 10000 the animation control holds"); the preview player plays such a clip all the same.
    std::vector<std::string> warnings;
    // Also when the save failed: the temporary files that saves ended by force (KILL, a power cut) had
    // left beside the output, and that this one removed.
    std::vector<std::string> removedLeftovers;
};

// Makes the clip in two passes. The first reads every frame once for its size, its colours and its
// timing, and checks every limit before the output is touched: a clip too large for an AVI file is
// refused, naming the largest count that fits, and so is one whose frames need more memory than is
// available; a clip that the animation control will not play is saved with a warning in summary.
// One colour table is then chosen from all the frames, and the second pass converts each frame to a
// packed 8-bit bitmap through that table and writes it straight into the new file, which replaces
// the old one only once it is complete. A frame whose size differs from the first frame's is scaled to
// that size, or every frame to the options' size when they give one. Before anything is read, an output
// that is one of the frames is refused, and so is an output that is a bitmap file or read-only unless
// options.replaceProtected is set. A frame that cannot be read, converted or written ends the save
// with nothing replaced. Memory does not grow with the number of frames. Returns true when the whole
// clip is in place (filling summary when it is not null); otherwise fills failure (when it is not
// null) and returns false.
bool WriteAviClip(const std::vector<std::string>& framePaths, const AviSaveOptions& options,
                  const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure,
                  AviClipSummary* summary = nullptr);

// One picture of a save from a source other than a list of bitmap files, and how long it is shown.
struct AviClipPicture {
    HBITMAP bitmap = nullptr;  // taken over by the save; null: the save loads the bitmap file itself
    std::string file;          // where it came from, for messages (and the bitmap file to load)
    double seconds = 0;        // how long its file shows it; 0 for a still, which is one frame
    int source = 0;            // the pictures of one file share a number
    // What its file was when it was opened (platform::FileIdentity), which the second pass checks; 0
    // when the save loads the file itself, which it then checks.
    std::uint32_t fileIdentity = 0;
};

// Where a save's pictures come from, in order; the save goes over them twice, and both times they must
// be the same pictures.
struct AviClipPictureSource {
    // Gives the next picture and returns 1; returns 0 when there are no more, or -1 with failure filled.
    int (*next)(void* context, AviClipPicture* picture, AviClipFailure* failure);
    // Goes back to the first picture.
    void (*restart)(void* context);
    void* context;
    int expected;                           // the pictures expected, for the progress
    const platform::PathList* files;  // the files they come from, which the output must not be
};

// The same save for pictures from any source. A file of several timed pictures (an animation, a video)
// keeps its timing, a picture being repeated for as many frames as it is shown (picture_timing.h); the
// clip runs at options.rate when it is above 0, else at the first such file's own rate, else at
// fallbackRate.
bool WriteAviClipFrom(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                      const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure,
                      AviClipSummary* summary = nullptr);
