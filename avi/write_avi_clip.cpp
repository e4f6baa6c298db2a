// The save in stages: every frame read for its colours, one table chosen, every frame converted through
// it, then the AVI file library's calls.
#include "avi/write_avi_clip.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "avi/clip_frames.h"
#include "avi/clip_palette.h"
#include "avi/frame_size_limit.h"
#include "avi/memory_budget.h"
#include "avi/output_checks.h"
#include "avi/picture_timing.h"
#include "platform/avifile/avi_format.h"
#include "platform/avifile/rle8_encoder.h"

namespace {

bool Fail(AviClipFailure* failure, const std::string& file, const std::string& reason) {
    if (failure) *failure = {file, reason};
    return false;
}

// False when the progress cancels the save.
bool Report(const AviClipProgress* progress, AviSaveStage stage, int frame, int frames) {
    return !progress || !progress->report || progress->report(stage, frame, frames, progress->context);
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

// One pass of the save over its pictures.
struct PicturePass {
    const AviClipPictureSource& source;
    const AviSaveOptions& options;
    const std::string& outputPath;
    FrameSize size;
    int count = 0;

    int Expected() const { return std::max({source.expected, count, 1}); }
};

// The next picture of the pass, loaded and at the clip's size: 1, or 0 at the end, or -1 with the reason.
// The first picture, and any beyond those expected, are checked against the caps.
int NextFrame(PicturePass& pass, ClipFrame& frame, AviClipPicture& picture, AviClipFailure* failure) {
    int next = pass.source.next(pass.source.context, &picture, failure);
    if (next <= 0) return next;
    frame.path = picture.file;
    frame.bitmap = picture.bitmap;
    std::string reason;
    bool loaded = frame.bitmap ? FitClipFrame(frame, &pass.size, &reason)
                               : LoadClipFrame(frame, pass.options, &pass.size, &reason);
    if (!loaded) {
        Fail(failure, frame.path, reason);
        return -1;
    }
    ++pass.count;
    if (pass.count == 1 && !FrameFitsClip(frame.path, pass.size.width, pass.size.height, failure)) {
        ReleaseClipFrame(frame);
        return -1;
    }
    if ((pass.count == 1 || pass.count > pass.source.expected) &&
        !ClipFits(pass.size, static_cast<std::size_t>(pass.Expected()), pass.outputPath, failure)) {
        ReleaseClipFrame(frame);
        return -1;
    }
    return 1;
}

// The counting stage: every picture is read and its colours counted, then let go, so that no more than
// one loaded picture is held at a time. The first one gives the size and the key colour.
bool CountClipColours(const AviClipPictureSource& source, const AviSaveOptions& options,
                      const std::string& outputPath, platform::ClipColourCounter* colours, std::uint32_t* keyColour,
                      const AviClipProgress* progress, AviClipFailure* failure) {
    source.restart(source.context);
    PicturePass pass{source, options, outputPath, FrameSize{}, 0};
    for (;;) {
        ClipFrame frame;
        AviClipPicture picture;
        int next = NextFrame(pass, frame, picture, failure);
        if (next <= 0) return next == 0;
        if (pass.count == 1) *keyColour = FirstStoredPixel(frame.bitmap);
        bool counted = colours->CountBitmap(frame.bitmap);
        ReleaseClipFrame(frame);
        if (!counted) return Fail(failure, frame.path, "cannot have its colours counted (out of memory)");
        if (!Report(progress, AviSaveStage::kReading, pass.count, pass.Expected())) {
            return Fail(failure, outputPath, kAviClipCancelled);
        }
    }
}

void ReleaseFrames(std::vector<ClipFrame>& frames) {
    for (ClipFrame& frame : frames) ReleaseClipFrame(frame);
}

// The converting stage: every picture read and packed through the palette (null: the fixed table), all
// of them held, so that a picture that fails costs nothing before the output is touched.
bool ConvertFrames(const AviClipPictureSource& source, const AviSaveOptions& options, HPALETTE palette,
                   const std::string& outputPath, std::vector<ClipFrame>* frames, std::vector<PictureTime>* times,
                   const AviClipProgress* progress, AviClipFailure* failure) {
    source.restart(source.context);
    PicturePass pass{source, options, outputPath, FrameSize{}, 0};
    frames->reserve(static_cast<std::size_t>(std::max(source.expected, 0)));
    for (;;) {
        frames->push_back(ClipFrame{});
        ClipFrame& frame = frames->back();
        AviClipPicture picture;
        int next = NextFrame(pass, frame, picture, failure);
        if (next <= 0) {
            frames->pop_back();
            if (next < 0) return false;
            return !frames->empty() || Fail(failure, outputPath, "no frames to write");
        }
        std::string reason;
        if (!PackClipFrame(frame, palette, options.dither, &reason)) return Fail(failure, frame.path, reason);
        times->push_back({picture.seconds, picture.source});
        if (!Report(progress, AviSaveStage::kWriting, pass.count, pass.Expected())) {
            return Fail(failure, outputPath, kAviClipCancelled);
        }
    }
}

// The first frame's header and colour table, marked as RLE8. Its image size and the stream's buffer
// size are left to the library, which sets both to the largest frame once every frame is written.
std::vector<BYTE> Rle8Format(const ClipFrame& first) {
    auto* bytes = reinterpret_cast<const BYTE*>(first.header);
    std::vector<BYTE> format(bytes, bytes + first.FormatBytes());
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
    header->biCompression = BI_RLE8;
    header->biSizeImage = 0;
    return format;
}

// Opens the output and makes its one stream, sized and formatted after the first frame.
HRESULT OpenClip(const std::string& outputPath, const ClipFrame& first, int rate, AviFrameCoding coding,
                 PAVIFILE* file, PAVISTREAM* stream, std::string* reason) {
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
    info.dwSuggestedBufferSize = coding == AviFrameCoding::kRle8 ? 0 : first.header->biSizeImage;
    SetRect(&info.rcFrame, 0, 0, first.header->biWidth, first.header->biHeight);
    result = AVIFileCreateStreamA(*file, stream, &info);
    if (result != 0) {
        *reason = "cannot make the video stream: " + platform::AVIFileErrorText(result);
        return result;
    }
    if (coding == AviFrameCoding::kRle8) {
        std::vector<BYTE> format = Rle8Format(first);
        result = AVIStreamSetFormat(*stream, 0, format.data(), static_cast<LONG>(format.size()));
    } else {
        result = AVIStreamSetFormat(*stream, 0, first.header, static_cast<LONG>(first.FormatBytes()));
    }
    if (result != 0) *reason = "cannot set the stream format: " + platform::AVIFileErrorText(result);
    return result;
}

// Writes the frames in order as key frames, each as many times as it repeats, stopping at the first write
// that fails or when the progress cancels the save; returns how many were written.
int WriteEveryFrame(PAVISTREAM stream, const std::vector<ClipFrame>& frames, const std::vector<int>& repeats,
                    AviFrameCoding coding, const AviClipProgress* progress, std::string* reason, bool* cancelled) {
    int count = 0;
    for (int times : repeats) count += times;
    std::vector<BYTE> encoded;
    int sample = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const ClipFrame& frame = frames[i];
        const BYTE* data = frame.Rows();
        auto bytes = static_cast<LONG>(frame.RowBytes());
        if (coding == AviFrameCoding::kRle8) {
            const LONG width = frame.header->biWidth;
            encoded.clear();
            platform::avifile::EncodeRle8Frame(data, width, frame.header->biHeight,
                                               (static_cast<std::size_t>(width) + 3) & ~std::size_t{3}, encoded);
            data = encoded.data();
            bytes = static_cast<LONG>(encoded.size());
        }
        for (int repeat = 0; repeat < repeats[i]; ++repeat, ++sample) {
            HRESULT result = AVIStreamWrite(stream, sample, 1, const_cast<BYTE*>(data), bytes, AVIIF_KEYFRAME,
                                            nullptr, nullptr);
            if (result != 0) {
                *reason = "cannot write frame " + std::to_string(sample + 1) + ": " + platform::AVIFileErrorText(result);
                return sample;
            }
            if (!Report(progress, AviSaveStage::kWriting, sample + 1, count)) {
                *reason = kAviClipCancelled;
                *cancelled = true;
                return sample + 1;
            }
        }
    }
    return sample;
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
bool WriteFrames(const std::vector<ClipFrame>& frames, const ClipTiming& timing, const AviSaveOptions& options,
                 const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure) {
    std::string reason;
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    int written = 0;
    bool wroteAll = false, cancelled = false;
    if (OpenClip(outputPath, frames[0], timing.rate, options.coding, &file, &stream, &reason) == 0) {
        written = WriteEveryFrame(stream, frames, timing.repeats, options.coding, progress, &reason, &cancelled);
        int count = 0;
        for (int times : timing.repeats) count += times;
        wroteAll = written == count && !cancelled;
    }
    // A cancelled save leaves the old file as it was, even when a failed one would keep its frames.
    bool inPlace = CloseClip(file, stream, wroteAll, options.keepPartialClip && !cancelled, written, &reason);
    AVIFileExit();
    return inPlace || Fail(failure, outputPath, reason);
}

// The table stage: the clip's own table as a palette, or none for the fixed table. False, with the
// reason, when a chosen table cannot be had.
bool ChoosePalette(const AviClipPictureSource& source, const AviSaveOptions& options,
                   const std::string& outputPath, HPALETTE* palette, const AviClipProgress* progress,
                   AviClipFailure* failure) {
    *palette = nullptr;
    if (options.colours == ClipColours::kFixed) return true;
    platform::ClipColourCounter colours;
    std::uint32_t keyColour = 0;
    if (!CountClipColours(source, options, outputPath, &colours, &keyColour, progress, failure)) return false;
    *palette = CreateClipPalette(colours, options, keyColour);
    return *palette || Fail(failure, outputPath, "not enough memory to choose the clip's colours");
}

// Bitmap files, which the save loads itself, in list order.
struct BitmapFiles {
    const std::vector<std::string>* paths;
    std::size_t next = 0;
};

int NextBitmapFile(void* context, AviClipPicture* picture, AviClipFailure*) {
    auto* files = static_cast<BitmapFiles*>(context);
    if (files->next >= files->paths->size()) return 0;
    picture->file = (*files->paths)[files->next];
    picture->source = static_cast<int>(files->next++);
    return 1;
}

void RestartBitmapFiles(void* context) { static_cast<BitmapFiles*>(context)->next = 0; }

}  // namespace

bool WriteAviClipFrom(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                      const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure) {
    if (options.rate < 0 || fallbackRate <= 0) {
        return Fail(failure, outputPath, "the rate must be a whole number from 1 up");
    }
    if (source.files && !OutputMayBeWritten(*source.files, outputPath, options.replaceProtected, failure)) {
        return false;
    }
    HPALETTE palette = nullptr;
    if (!ChoosePalette(source, options, outputPath, &palette, progress, failure)) return false;
    std::vector<ClipFrame> frames;
    std::vector<PictureTime> times;
    bool written = ConvertFrames(source, options, palette, outputPath, &frames, &times, progress, failure) &&
                   WriteFrames(frames, TimePictures(times, options.rate, fallbackRate), options, outputPath, progress,
                               failure);
    ReleaseFrames(frames);
    if (palette) DeleteObject(palette);
    return written;
}

bool WriteAviClip(const std::vector<std::string>& framePaths, const AviSaveOptions& options,
                  const std::string& outputPath, const AviClipProgress* progress, AviClipFailure* failure) {
    if (framePaths.empty()) return Fail(failure, outputPath, "no frames to write");
    if (options.rate <= 0) return Fail(failure, outputPath, "the rate must be a whole number from 1 up");
    BitmapFiles files{&framePaths};
    AviClipPictureSource source = {NextBitmapFile, RestartBitmapFiles, &files, static_cast<int>(framePaths.size()),
                                   &framePaths};
    return WriteAviClipFrom(source, options, options.rate, outputPath, progress, failure);
}
