// The writing of a save: every frame loaded and converted first, then the AVI file library's calls.
#include "avi/write_avi_clip.h"

#include <cstdint>

#include "avi/bitmap_to_packed_dib.h"
#include "avi/frame_size_limit.h"
#include "avi/memory_budget.h"
#include "avi/output_checks.h"

namespace {

constexpr DWORD kFrameDepth = 8;
constexpr DWORD kFrameColours = 256;

bool Fail(AviClipFailure* failure, const std::string& file, const std::string& reason) {
    if (failure) *failure = {file, reason};
    return false;
}

void Report(const AviClipProgress* progress, int step, int steps) {
    if (progress && progress->report) progress->report(step, steps, progress->context);
}

void BitmapSize(HBITMAP bitmap, LONG* width, LONG* height) {
    BITMAP record = {};
    GetObjectA(bitmap, sizeof record, &record);
    *width = record.bmWidth;
    *height = record.bmHeight;
}

// A copy of the bitmap at the given size, stretched with averaging so that small details survive;
// null when it cannot be made.
HBITMAP ScaleBitmap(HBITMAP source, LONG sourceWidth, LONG sourceHeight, LONG width, LONG height) {
    HDC sourceDc = CreateCompatibleDC(nullptr);
    HDC scaledDc = CreateCompatibleDC(nullptr);
    HBITMAP scaled = nullptr;
    if (sourceDc && scaledDc) {
        HGDIOBJ oldSource = SelectObject(sourceDc, source);
        scaled = CreateCompatibleBitmap(sourceDc, width, height);
        if (scaled) {
            HGDIOBJ oldScaled = SelectObject(scaledDc, scaled);
            SetStretchBltMode(scaledDc, HALFTONE);
            BOOL drawn = StretchBlt(scaledDc, 0, 0, width, height, sourceDc, 0, 0, sourceWidth, sourceHeight,
                                    SRCCOPY);
            SelectObject(scaledDc, oldScaled);
            if (!drawn) {
                DeleteObject(scaled);
                scaled = nullptr;
            }
        }
        SelectObject(sourceDc, oldSource);
    }
    if (scaledDc) DeleteDC(scaledDc);
    if (sourceDc) DeleteDC(sourceDc);
    return scaled;
}

// The converter's block, checked before it is trusted: 8 bits, a full colour table, the frame's size,
// and rows that lie inside the block.
bool IsPackedFrame(HGLOBAL block, const BITMAPINFOHEADER* header, LONG width, LONG height) {
    if (header->biSize < sizeof(BITMAPINFOHEADER) || header->biBitCount != kFrameDepth ||
        header->biClrUsed != kFrameColours || header->biWidth != width || header->biHeight != height) {
        return false;
    }
    std::uint64_t needed = std::uint64_t{header->biSize} + 4ull * header->biClrUsed + header->biSizeImage;
    return needed <= GlobalSize(block) && header->biSizeImage <= 0x7FFFFFFFu;
}

// Loads one frame and returns its locked PackedDib, or null with the reason. The first frame sets
// the size (*width, *height at 0); a later frame of another size is scaled to it.
LPVOID LoadPackedFrame(const std::string& path, LONG* width, LONG* height, AviClipFailure* failure) {
    auto bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_LOADTRANSPARENT));
    if (!bitmap) {
        Fail(failure, path, platform::LastImageLoadFailure());
        return nullptr;
    }
    LONG bitmapWidth = 0, bitmapHeight = 0;
    BitmapSize(bitmap, &bitmapWidth, &bitmapHeight);
    if (*width == 0) {
        if (!FrameFitsClip(path, bitmapWidth, bitmapHeight, failure)) {
            DeleteObject(bitmap);
            return nullptr;
        }
        *width = bitmapWidth;
        *height = bitmapHeight;
    } else if (bitmapWidth != *width || bitmapHeight != *height) {
        HBITMAP scaled = ScaleBitmap(bitmap, bitmapWidth, bitmapHeight, *width, *height);
        DeleteObject(bitmap);
        if (!scaled) {
            Fail(failure, path, "not enough memory to scale it to the size of the first frame");
            return nullptr;
        }
        bitmap = scaled;
    }

    HGLOBAL block = BitmapToPackedDib(bitmap, kFrameDepth);
    DeleteObject(bitmap);  // the conversion is all the save needs of it
    if (!block) {
        Fail(failure, path, "not enough memory to convert it to 8 bits per pixel");
        return nullptr;
    }
    LPVOID address = GlobalLock(block);
    if (!address || !IsPackedFrame(block, static_cast<const BITMAPINFOHEADER*>(address), *width, *height)) {
        if (address) GlobalUnlock(block);
        GlobalFree(block);
        Fail(failure, path, "cannot be converted to 8 bits per pixel");
        return nullptr;
    }
    return address;
}

const BITMAPINFOHEADER* HeaderOf(LPVOID frame) { return static_cast<const BITMAPINFOHEADER*>(frame); }

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// Every frame takes as much as the first, since the others are scaled to its size; all of them are held
// at once, so a save that would not fit is refused after one frame instead of the system ending the
// program half-way through.
bool FramesFitInMemory(LPVOID firstFrame, int count, const std::string& outputPath, AviClipFailure* failure) {
    std::uint64_t frameBytes = std::uint64_t{HeaderOf(firstFrame)->biSize} + 4ull * HeaderOf(firstFrame)->biClrUsed +
                               HeaderOf(firstFrame)->biSizeImage;
    std::uint64_t needed = frameBytes * static_cast<std::uint64_t>(count);  // both below 2^32: no overflow
    std::uint64_t budget = FrameMemoryBudget();
    if (needed <= budget) return true;
    return Fail(failure, outputPath,
                "its " + std::to_string(count) + " frames need " + Megabytes(needed) + " of memory, more than the " +
                    Megabytes(budget) + " available");
}

void FreeFrameTable(std::vector<LPVOID>& frames) {
    for (LPVOID& address : frames) {
        if (!address) continue;
        HGLOBAL block = GlobalHandle(address);
        GlobalUnlock(block);
        GlobalFree(block);
        address = nullptr;
    }
}

// The header and colour table: the stream's format, and where the rows begin.
LONG FormatBytes(LPVOID frame) {
    return static_cast<LONG>(HeaderOf(frame)->biSize + 4 * HeaderOf(frame)->biClrUsed);
}

// Opens the output and makes its one stream, sized and formatted after the first frame.
HRESULT OpenClip(const std::string& outputPath, LPVOID firstFrame, int rate, PAVIFILE* file, PAVISTREAM* stream,
                 std::string* reason) {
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
    info.dwSuggestedBufferSize = HeaderOf(firstFrame)->biSizeImage;
    SetRect(&info.rcFrame, 0, 0, HeaderOf(firstFrame)->biWidth, HeaderOf(firstFrame)->biHeight);
    result = AVIFileCreateStreamA(*file, stream, &info);
    if (result != 0) {
        *reason = "cannot make the video stream: " + platform::AVIFileErrorText(result);
        return result;
    }
    result = AVIStreamSetFormat(*stream, 0, firstFrame, FormatBytes(firstFrame));
    if (result != 0) *reason = "cannot set the stream format: " + platform::AVIFileErrorText(result);
    return result;
}

// Writes the frames in order as key frames, stopping at the first write that fails; returns how many
// were written.
int WriteEveryFrame(PAVISTREAM stream, const std::vector<LPVOID>& frames, const AviClipProgress* progress,
                    std::string* reason) {
    const int count = static_cast<int>(frames.size());
    for (int i = 0; i < count; ++i) {
        LPVOID frame = frames[i];
        auto* rows = static_cast<BYTE*>(frame) + FormatBytes(frame);
        HRESULT result = AVIStreamWrite(stream, i, 1, rows, static_cast<LONG>(HeaderOf(frame)->biSizeImage),
                                        AVIIF_KEYFRAME, nullptr, nullptr);
        if (result != 0) {
            *reason = "cannot write frame " + std::to_string(i + 1) + ": " + platform::AVIFileErrorText(result);
            return i;
        }
        Report(progress, count + i + 1, 2 * count);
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

// The library's calls, in the order the Save command makes them.
bool WriteFrames(const std::vector<LPVOID>& frames, int rate, const std::string& outputPath, bool keepPartialClip,
                 const AviClipProgress* progress, AviClipFailure* failure) {
    std::string reason;
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    int written = 0;
    bool wroteAll = false;
    if (OpenClip(outputPath, frames[0], rate, &file, &stream, &reason) == 0) {
        written = WriteEveryFrame(stream, frames, progress, &reason);
        wroteAll = written == static_cast<int>(frames.size());
    }
    bool inPlace = CloseClip(file, stream, wroteAll, keepPartialClip, written, &reason);
    AVIFileExit();
    return inPlace || Fail(failure, outputPath, reason);
}

}  // namespace

bool WriteAviClip(const std::vector<std::string>& framePaths, int rate, const std::string& outputPath,
                  bool keepPartialClip, const AviClipProgress* progress, AviClipFailure* failure,
                  bool replaceProtected) {
    if (framePaths.empty()) return Fail(failure, outputPath, "no frames to write");
    if (rate <= 0) return Fail(failure, outputPath, "the rate must be a whole number from 1 up");
    if (!OutputMayBeWritten(framePaths, outputPath, replaceProtected, failure)) return false;
    const int count = static_cast<int>(framePaths.size());

    // Every frame is in memory before the output is touched, so a frame that fails costs nothing.
    std::vector<LPVOID> frames(framePaths.size(), nullptr);
    LONG width = 0, height = 0;
    for (int i = 0; i < count; ++i) {
        frames[i] = LoadPackedFrame(framePaths[i], &width, &height, failure);
        if (!frames[i] || (i == 0 && !FramesFitInMemory(frames[0], count, outputPath, failure))) {
            FreeFrameTable(frames);
            return false;
        }
        Report(progress, i + 1, 2 * count);
    }
    bool written = WriteFrames(frames, rate, outputPath, keepPartialClip, progress, failure);
    FreeFrameTable(frames);
    return written;
}
