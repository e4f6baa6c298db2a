// Loading, scaling and packing one frame of a save.
#include "avi/writing/clip_frames.h"

#include <cstdint>
#include <string>

#include "avi/writing/bitmap_to_packed_dib.h"
#include "platform/graphics/bitmap_makers.h"

namespace {

void BitmapSize(HBITMAP bitmap, LONG* width, LONG* height) {
    BITMAP record = {};
    GetObjectA(bitmap, sizeof record, &record);
    *width = record.bmWidth;
    *height = record.bmHeight;
}

// The converter's block, checked before it is trusted: 8 bits, a full colour table, the frame's size,
// and rows that lie inside the block.
bool IsPackedFrame(HGLOBAL block, const BITMAPINFOHEADER* header, LONG width, LONG height) {
    if (header->biSize < sizeof(BITMAPINFOHEADER) || header->biBitCount != kFrameBitsPerPixel ||
        header->biClrUsed != kFrameColours || header->biWidth != width || header->biHeight != height) {
        return false;
    }
    std::uint64_t needed = PackedDibRowsOffset(header->biSize, header->biClrUsed) + header->biSizeImage;
    return needed <= GlobalSize(block) && header->biSizeImage <= 0x7FFFFFFFu;
}

void ReleaseBitmap(ClipFrame& frame) {
    if (frame.bitmap) DeleteObject(frame.bitmap);
    frame.bitmap = nullptr;
}

// Megabytes, rounded up: a need of a few bytes is not "0 MB".
std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// Why a frame cannot be scaled: a size larger than any picture may be, or a lack of memory, with what
// the scaling needed and, when that was more than the save's share for it, how much that was.
std::string CannotScale(FrameSize size, std::uint64_t needed, const SharedMemory& memory) {
    std::string reason = "cannot be scaled to " + std::to_string(size.width) + "x" + std::to_string(size.height);
    if (!platform::BitmapSizeAllowed(size.width, size.height)) {
        const std::uint64_t pictureBytes = 4 * static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
        return reason + ": a picture of that size takes " + Megabytes(pictureBytes) + ", more than the " +
               std::to_string(platform::kMaxBitmapBytes >> 20) + " MB that one picture may take";
    }
    reason += " (out of memory: it needs " + Megabytes(needed);
    if (needed > memory.Total()) reason += ", and " + std::to_string(memory.Total() >> 20) + " MB are available";
    return reason + ")";
}

}  // namespace

bool LoadClipFrame(ClipFrame& frame, const AviSaveOptions& options, std::string* reason) {
    UINT flags = LR_LOADFROMFILE | (options.keepKeyColour ? 0 : LR_LOADTRANSPARENT);
    auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, frame.path.c_str(), IMAGE_BITMAP, 0, 0, flags));
    if (!bitmap) {
        *reason = platform::LastImageLoadFailure();
        return false;
    }
    frame.bitmap = bitmap;
    return true;
}

FrameSize LoadedFrameSize(const ClipFrame& frame) {
    FrameSize size;
    BitmapSize(frame.bitmap, &size.width, &size.height);
    return size;
}

bool FitClipFrame(ClipFrame& frame, FrameSize size, SharedMemory* memoryForScaling, std::string* reason) {
    const FrameSize own = LoadedFrameSize(frame);
    if (own.width == size.width && own.height == size.height) return true;
    // The scaling holds the picture's words and the scaled ones, with some rows of work: no more.
    const std::uint64_t needed = 4 * (static_cast<std::uint64_t>(own.width) * static_cast<std::uint64_t>(own.height) +
                                      static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height));
    HANDLE scaled = nullptr;
    if (memoryForScaling->Take(needed)) {
        // CopyImage averages, so that the small details of a larger frame survive.
        scaled = CopyImage(frame.bitmap, IMAGE_BITMAP, size.width, size.height, LR_DEFAULTCOLOR);
        memoryForScaling->Give(needed);
    }
    ReleaseBitmap(frame);
    if (!scaled) {
        *reason = CannotScale(size, needed, *memoryForScaling);
        return false;
    }
    frame.bitmap = static_cast<HBITMAP>(scaled);
    return true;
}

bool PackClipFrame(ClipFrame& frame, HPALETTE palette, platform::DitherMode dither, std::string* reason) {
    LONG width = 0, height = 0;
    BitmapSize(frame.bitmap, &width, &height);
    HGLOBAL block = BitmapToPackedDib(frame.bitmap, kFrameBitsPerPixel, palette, dither);
    ReleaseBitmap(frame);  // the packed rows are all the save needs of it
    if (!block) {
        *reason = kFrameNotConverted;
        return false;
    }
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    if (!header || !IsPackedFrame(block, header, width, height)) {
        if (header) GlobalUnlock(block);
        GlobalFree(block);
        *reason = "cannot be converted to 8 bits per pixel";
        return false;
    }
    frame.packed = block;
    frame.header = header;
    return true;
}

void ReleaseClipFrame(ClipFrame& frame) {
    ReleaseBitmap(frame);
    if (frame.packed) {
        GlobalUnlock(frame.packed);
        GlobalFree(frame.packed);
    }
    frame.packed = nullptr;
    frame.header = nullptr;
}

std::uint32_t TopLeftPixel(HBITMAP bitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    COLORREF colour = GetPixel(dc, 0, 0);
    SelectObject(dc, previous);
    DeleteDC(dc);
    if (colour == CLR_INVALID) return 0;
    return std::uint32_t{GetRValue(colour)} << 16 | std::uint32_t{GetGValue(colour)} << 8 | GetBValue(colour);
}
