// The save in stages: every frame read for its colours, one table chosen, every frame converted through
// it, then the AVI file library's calls.
#include "avi/write_avi_clip.h"

#include <cstdint>
#include <new>

#include "avi/clip_frames.h"
#include "avi/clip_palette.h"
#include "avi/frame_size_limit.h"
#include "avi/memory_budget.h"
#include "avi/output_checks.h"
#include "platform/avifile/avi_format.h"

namespace {

bool Fail(AviClipFailure* failure, const std::string& file, const std::string& reason) {
    if (failure) *failure = {file, reason};
    return false;
}

void Report(const AviClipProgress* progress, AviSaveStage stage, int frame, int frames) {
    if (progress && progress->report) progress->report(stage, frame, frames, progress->context);
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// The first frame shows what every frame takes, since the others are scaled to its size: a clip that
// the AVI file cannot hold, or whose frames do not fit in memory, is refused before the others are read.
bool ClipFits(const FrameSize& size, std::size_t count, const std::string& outputPath, AviClipFailure* failure) {
    const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(size.width) * 8 + 31) / 32) * 4 *
                                   static_cast<std::uint64_t>(size.height);
    const std::uint64_t fitting = platform::avifile::MaxFramesOfSize(rowBytes);
    if (count > fitting) {
        return Fail(failure, outputPath,
                    "the clip would be too large for an AVI file: at most " + std::to_string(fitting) + " frames of " +
                        std::to_string(size.width) + " x " + std::to_string(size.height) + " fit, not " +
                        std::to_string(count));
    }
    const std::uint64_t needed = SaveMemoryNeeded(size.width, size.height, count);
    const std::uint64_t budget = FrameMemoryBudget();
    if (needed <= budget) return true;
    return Fail(failure, outputPath,
                "its " + std::to_string(count) + " frames need " + Megabytes(needed) + " of memory, more than the " +
                    Megabytes(budget) + " available");
}

// Reads frame i of the list; the first one read in a save is checked against the caps.
bool LoadFrame(ClipFrame& frame, std::size_t i, std::size_t count, const AviSaveOptions& options, FrameSize* size,
               const std::string& outputPath, AviClipFailure* failure) {
    std::string reason;
    if (!LoadClipFrame(frame, options, size, &reason)) return Fail(failure, frame.path, reason);
    if (i == 0 && (!FrameFitsClip(frame.path, size->width, size->height, failure) ||
                   !ClipFits(*size, count, outputPath, failure))) {
        ReleaseClipFrame(frame);
        return false;
    }
    return true;
}

// The counting stage: every frame is read and its colours counted, then let go, so that no more than
// one loaded frame is held at a time. The first frame gives the size and the key colour.
bool CountClipColours(const std::vector<std::string>& paths, const AviSaveOptions& options,
                      const std::string& outputPath, platform::ClipColourCounter* colours, std::uint32_t* keyColour,
                      const AviClipProgress* progress, AviClipFailure* failure) {
    FrameSize size;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ClipFrame frame{paths[i]};
        if (!LoadFrame(frame, i, paths.size(), options, &size, outputPath, failure)) return false;
        if (i == 0) *keyColour = FirstStoredPixel(frame.bitmap);
        bool counted = colours->CountBitmap(frame.bitmap);
        ReleaseClipFrame(frame);
        if (!counted) return Fail(failure, paths[i], "not enough memory to count its colours");
        Report(progress, AviSaveStage::kCounting, static_cast<int>(i) + 1, static_cast<int>(paths.size()));
    }
    return true;
}

void ReleaseFrames(std::vector<ClipFrame>& frames) {
    for (ClipFrame& frame : frames) ReleaseClipFrame(frame);
}

// The converting stage: every frame read and packed through the palette (null: the fixed table), all of
// them held, so that a frame that fails costs nothing before the output is touched.
bool ConvertFrames(const std::vector<std::string>& paths, const AviSaveOptions& options, HPALETTE palette,
                   const std::string& outputPath, std::vector<ClipFrame>* frames, const AviClipProgress* progress,
                   AviClipFailure* failure) {
    FrameSize size;
    try {
        frames->reserve(paths.size());  // room for every frame's record at once
    } catch (const std::bad_alloc&) {
        return Fail(failure, outputPath, "not enough memory to hold its frames");
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        frames->push_back(ClipFrame{paths[i]});
        ClipFrame& frame = frames->back();
        std::string reason;
        if (!LoadFrame(frame, i, paths.size(), options, &size, outputPath, failure)) return false;
        if (!PackClipFrame(frame, palette, options.dither, &reason)) return Fail(failure, frame.path, reason);
        Report(progress, AviSaveStage::kConverting, static_cast<int>(i) + 1, static_cast<int>(paths.size()));
    }
    return true;
}

// Opens the output and makes its one stream, sized and formatted after the first frame.
HRESULT OpenClip(const std::string& outputPath, const ClipFrame& first, int rate, PAVIFILE* file,
                 PAVISTREAM* stream, std::string* reason) {
    HRESULT result = AVIFileOpenA(file, outputPath.c_str(), OF_WRITE | OF_CREATE, nullptr);
    if (result != 0) {
        *reason = platform::AVIFileErrorText(result);
        return result;
    }
    AVISTREAMINFOA info = {};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = 0;
    info.dwScale = 1;
    info.dwRate = static_cast<DWORD>(rate);
    info.dwSuggestedBufferSize = first.header->biSizeImage;
    SetRect(&info.rcFrame, 0, 0, first.header->biWidth, first.header->biHeight);
    result = AVIFileCreateStreamA(*file, stream, &info);
    if (result != 0) {
        *reason = "cannot make the video stream: " + platform::AVIFileErrorText(result);
        return result;
    }
    result = AVIStreamSetFormat(*stream, 0, first.header, static_cast<LONG>(first.FormatBytes()));
    if (result != 0) *reason = "cannot set the stream format: " + platform::AVIFileErrorText(result);
    return result;
}

// Writes the frames in order as key frames, stopping at the first write that fails; returns how many
// were written.
int WriteEveryFrame(PAVISTREAM stream, const std::vector<ClipFrame>& frames, const AviClipProgress* progress,
                    std::string* reason) {
    const int count = static_cast<int>(frames.size());
    for (int i = 0; i < count; ++i) {
        const ClipFrame& frame = frames[i];
        HRESULT result = AVIStreamWrite(stream, i, 1, const_cast<BYTE*>(frame.Rows()),
                                        static_cast<LONG>(frame.RowBytes()), AVIIF_KEYFRAME, nullptr, nullptr);
        if (result != 0) {
            *reason = "cannot write frame " + std::to_string(i + 1) + ": " + platform::AVIFileErrorText(result);
            return i;
        }
        Report(progress, AviSaveStage::kWriting, i + 1, count);
    }
    return count;
}

// Releases what was made; the release of the file completes it. Returns whether the whole clip is in place.
bool CloseClip(PAVIFILE file, PAVISTREAM stream, bool wroteAll, bool keepPartialClip, int written,
               std::string* reason) {
    if (file && !wroteAll && !keepPartialClip) platform::AVIFileDiscardOnRelease(file);
    if (stream) AVIStreamRelease(stream);
    if (!file) return false;
    AVIFileRelease(file);
    HRESULT completion = platform::AVIFileLastCompletionResult();
    if (wroteAll) {
        if (completion != 0) *reason = platform::AVIFileErrorText(completion);
        return completion == 0;
    }
    if (keepPartialClip && completion != 0) *reason += "; the file was left as it was";
    if (keepPartialClip && completion == 0 && written > 0) {
        *reason += "; the " + std::to_string(written) + " frames before it were kept";
    }
    return false;
}

// The writing stage: the library's calls, in the order the Save command makes them.
bool WriteFrames(const std::vector<ClipFrame>& frames, const AviSaveOptions& options, const std::string& outputPath,
                 const AviClipProgress* progress, AviClipFailure* failure) {
    std::string reason;
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    int written = 0;
    bool wroteAll = false;
    if (OpenClip(outputPath, frames[0], options.rate, &file, &stream, &reason) == 0) {
        written = WriteEveryFrame(stream, frames, progress, &reason);
        wroteAll = written == static_cast<int>(frames.size());
    }
    bool inPlace = CloseClip(file, stream, wroteAll, options.keepPartialClip, written, &reason);
    AVIFileExit();
    return inPlace || Fail(failure, outputPath, reason);
}

// The table stage: the clip's own table as a palette, or none for the fixed table. False, with the
// reason, when a chosen table cannot be had.
bool ChoosePalette(const std::vector<std::string>& paths, const AviSaveOptions& options,
                   const std::string& outputPath, HPALETTE* palette, const AviClipProgress* progress,
                   AviClipFailure* failure) {
    *palette = nullptr;
    if (options.colours == ClipColours::kFixed) return true;
    platform::ClipColourCounter colours;
    std::uint32_t keyColour = 0;
    if (!CountClipColours(paths, options, outputPath, &colours, &keyColour, progress, failure)) return false;
    *palette = CreateClipPalette(colours, options, keyColour);
    return *palette || Fail(failure, outputPath, "not enough memory to choose the clip's colours");
}

}  // namespace

bool WriteAviClip(const std::vector<std::string>& framePaths, const AviSaveOptions& options,
                  const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure) {
    if (framePaths.empty()) return Fail(failure, outputPath, "no frames to write");
    if (options.rate <= 0) return Fail(failure, outputPath, "the rate must be a whole number from 1 up");
    if (!OutputMayBeWritten(framePaths, outputPath, options.replaceProtected, failure)) return false;

    HPALETTE palette = nullptr;
    if (!ChoosePalette(framePaths, options, outputPath, &palette, progress, failure)) return false;
    std::vector<ClipFrame> frames;
    bool written = ConvertFrames(framePaths, options, palette, outputPath, &frames, progress, failure) &&
                   WriteFrames(frames, options, outputPath, progress, failure);
    ReleaseFrames(frames);
    if (palette) DeleteObject(palette);
    return written;
}
