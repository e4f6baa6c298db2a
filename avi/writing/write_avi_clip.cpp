// The save in two passes: every picture read for its size, colours and timing and every limit checked,
// one table chosen, then every frame converted through it and written straight into the new file.
#include "avi/writing/write_avi_clip.h"

#include <new>

#include "avi/writing/clip_alpha.h"
#include "avi/writing/clip_limits.h"
#include "avi/writing/clip_output.h"
#include "avi/writing/output_checks.h"
#include "avi/writing/read_pass.h"
#include "avi/writing/save_plan.h"
#include "avi/writing/save_reports.h"
#include "avi/writing/write_pass.h"

namespace {

constexpr const char* kNoRate = "the rate must be a whole number from 1 up";

// For a save that succeeded only: the output's compression, table and file size are read as they
// ended up. removedLeftovers is not touched here, the output having been given that list when it
// was made.
void Summarise(const ClipPlan& plan, const AviSaveOptions& options, const ClipOutput& output, AviClipSummary* summary) {
    summary->frames = plan.timing.frames;
    summary->width = plan.size.width;
    summary->height = plan.size.height;
    summary->rate = plan.timing.rate;
    summary->scale = plan.timing.scale;
    summary->compression = output.Compression();
    summary->colours = output.TableColours();
    summary->fileBytes = output.FileBytes();
    summary->scaledPictures = plan.scaledPictures;
    summary->firstScaledFile = plan.firstScaledFile;
    summary->firstScaledWidth = plan.firstScaledSize.width;
    summary->firstScaledHeight = plan.firstScaledSize.height;
    // Takes the fileBytes set above, and replaces the whole list, so the opacity warning can only
    // be appended after it.
    summary->warnings = AnimationControlWarnings(plan.size.width, plan.size.height, plan.timing.frames,
                                                 plan.timing.rate, plan.timing.scale, summary->fileBytes);
    summary->keyColour = plan.keyColour;
    summary->showsTransparency = plan.keysTransparency;
    const std::string alphaWarning = AlphaWarning(plan, options);
    if (!alphaWarning.empty()) summary->warnings.push_back(alphaWarning);
}

bool SaveInTwoPasses(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                     const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure,
                     AviClipSummary* summary) {
    // Lives until both passes are over. Its destructor sets the memory kept for freed frame blocks
    // back to 0 on each way out, a failure or an exception included.
    ClipPlan plan;
    platform::ClipColourCounter colours;
    if (!ReadPictures(source, options, fallbackRate, outputPath, &plan, &colours, progress, failure)) return false;
    // Made only after the first pass has succeeded, so a picture that cannot be read or a limit
    // passed there ends the save before this object exists.
    ClipOutput output(options, plan, outputPath, source.files, progress, summary ? &summary->removedLeftovers : nullptr);
    const bool written = ConvertAndWrite(source, options, plan, colours, outputPath, output, failure);
    if (written && summary) Summarise(plan, options, output, summary);
    return written;
}

// Bitmap files, which the save loads itself, in list order.
struct BitmapFiles {
    // Not owned: the caller's list must outlive the save and stay unchanged, as both passes index
    // it.
    const std::vector<std::string>* paths;
    std::size_t next = 0;
};

// Leaves the bitmap alone, since null tells the save to load the file itself. Each list position
// is its own source number, even for a path listed twice: three paths give 0, 1 and 2, and the
// fourth call returns 0 for the end. It has no failure to report, so it never returns -1.
int NextBitmapFile(void* context, AviClipPicture* picture, AviClipFailure*) {
    auto* files = static_cast<BitmapFiles*>(context);
    if (files->next >= files->paths->size()) return 0;
    picture->file = (*files->paths)[files->next];
    picture->source = static_cast<int>(files->next++);
    return 1;
}

void RestartBitmapFiles(void* context) { static_cast<BitmapFiles*>(context)->next = 0; }

}  // namespace

// A rate of 0 is accepted here, unlike in WriteAviClip, and leaves the choice to the pictures' own
// timing or fallbackRate, which must therefore be at least 1.
bool WriteAviClipFrom(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                      const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure,
                      AviClipSummary* summary) {
    if (options.rate < 0 || fallbackRate <= 0) {
        return Fail(failure, outputPath, kNoRate);
    }
    try {
        // A source with null files skips this check entirely, the one for a protected output
        // included.
        if (source.files && !OutputMayBeWritten(*source.files, outputPath, options.replaceProtected, failure)) {
            return false;
        }
        return SaveInTwoPasses(source, options, fallbackRate, outputPath, progress, failure, summary);
    } catch (const std::bad_alloc&) {
        // Reached when memory runs out where no step turned it into a reason of its own; the
        // failure then names the output, not a picture.
        return Fail(failure, outputPath, kSaveOutOfMemory);
    }
}

bool WriteAviClip(const std::vector<std::string>& framePaths, const AviSaveOptions& options,
                  const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure,
                  AviClipSummary* summary) {
    // Refused here, before the output is checked; the first pass gives the same reason for a
    // source that turns out empty.
    if (framePaths.empty()) return Fail(failure, outputPath, kNoFrames);
    if (options.rate <= 0) return Fail(failure, outputPath, kNoRate);
    // The source only points to files and names, which may be locals because the save is finished
    // when the call below returns.
    BitmapFiles files{&framePaths};
    const platform::PathList names(framePaths);
    AviClipPictureSource source = {NextBitmapFile, RestartBitmapFiles, &files, static_cast<int>(framePaths.size()),
                                   &names};
    // The rate is passed as the fallback as well, being already known to be above 0.
    return WriteAviClipFrom(source, options, options.rate, outputPath, progress, failure, summary);
}
