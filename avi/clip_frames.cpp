// Loading, scaling and packing one frame of a save.
#include "avi/clip_frames.h"

#include <cstdint>

#include "avi/bitmap_to_packed_dib.h"

namespace {

constexpr DWORD kFrameDepth = 8;
constexpr DWORD kFrameColours = 256;

// The size comes from the bitmap itself, so it holds for a freshly loaded bitmap and a scaled copy
// alike.
void BitmapSize(HBITMAP bitmap, LONG* width, LONG* height) {
    BITMAP record = {};
    GetObjectA(bitmap, sizeof record, &record);
    *width = record.bmWidth;
    *height = record.bmHeight;
}

// The converter's block, checked before it is trusted: 8 bits, a full colour table, the frame's size,
// and rows that lie inside the block.
bool IsPackedFrame(HGLOBAL block, const BITMAPINFOHEADER* header, LONG width, LONG height) {
    // A colour count of 0, which the header format allows as shorthand for a full table, fails
    // here: FormatBytes multiplies by biClrUsed, so Rows would then point into the table.
    if (header->biSize < sizeof(BITMAPINFOHEADER) || header->biBitCount != kFrameDepth ||
        header->biClrUsed != kFrameColours || header->biWidth != width || header->biHeight != height) {
        return false;
    }
    // The sum is made in 64 bits so that a huge biSizeImage cannot wrap to a small total. A 10 by
    // 4 frame with rows padded to 12 bytes needs 40 + 1024 + 48 = 1112 bytes.
    std::uint64_t needed = std::uint64_t{header->biSize} + 4ull * header->biClrUsed + header->biSizeImage;
    return needed <= GlobalSize(block) && header->biSizeImage <= 0x7FFFFFFFu;
}

// Clearing the handle lets ReleaseClipFrame run after PackClipFrame without deleting the bitmap
// twice.
void ReleaseBitmap(ClipFrame& frame) {
    if (frame.bitmap) DeleteObject(frame.bitmap);
    frame.bitmap = nullptr;
}

}  // namespace

bool LoadClipFrame(ClipFrame& frame, const AviSaveOptions& options, FrameSize* size, std::string* reason) {
    UINT flags = LR_LOADFROMFILE | (options.keepKeyColour ? 0 : LR_LOADTRANSPARENT);
    // Zero sizes without LR_DEFAULTSIZE load the picture at its file's own size, which
    // FitClipFrame then compares with the clip's.
    auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, frame.path.c_str(), IMAGE_BITMAP, 0, 0, flags));
    if (!bitmap) {
        *reason = platform::LastImageLoadFailure();
        return false;
    }
    frame.bitmap = bitmap;
    return FitClipFrame(frame, size, reason);
}

bool FitClipFrame(ClipFrame& frame, FrameSize* size, std::string* reason) {
    HBITMAP bitmap = frame.bitmap;
    // The frame gives up the handle until the fit succeeds, so a failed scaling leaves it null
    // rather than naming a deleted bitmap.
    frame.bitmap = nullptr;
    LONG width = 0, height = 0;
    BitmapSize(bitmap, &width, &height);
    if (size->width == 0) {
        size->width = width;
        size->height = height;
    } else if (width != size->width || height != size->height) {
        // CopyImage averages, so that the small details of a larger frame survive.
        HANDLE scaled = CopyImage(bitmap, IMAGE_BITMAP, size->width, size->height, LR_DEFAULTCOLOR);
        // CopyImage leaves its source alone here, so the original is deleted whether or not the
        // copy was made.
        DeleteObject(bitmap);
        if (!scaled) {
            *reason = "cannot be scaled to the size of the first frame (out of memory)";
            return false;
        }
        bitmap = static_cast<HBITMAP>(scaled);
    }
    frame.bitmap = bitmap;
    return true;
}

bool PackClipFrame(ClipFrame& frame, HPALETTE palette, platform::DitherMode dither, std::string* reason) {
    LONG width = 0, height = 0;
    // Read before the bitmap is released, because the check of the packed header needs both sides.
    BitmapSize(frame.bitmap, &width, &height);
    HGLOBAL block = BitmapToPackedDib(frame.bitmap, kFrameDepth, palette, dither);
    ReleaseBitmap(frame);  // the packed rows are all the save needs of it
    if (!block) {
        *reason = "cannot be converted to 8 bits per pixel (out of memory)";
        return false;
    }
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    if (!header || !IsPackedFrame(block, header, width, height)) {
        if (header) GlobalUnlock(block);
        GlobalFree(block);
        *reason = "cannot be converted to 8 bits per pixel";
        return false;
    }
    // The block stays locked from here on, which keeps header and the pointers derived from it
    // valid until ReleaseClipFrame unlocks it.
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

std::uint32_t FirstStoredPixel(HBITMAP bitmap) {
    LONG width = 0, height = 0;
    BitmapSize(bitmap, &width, &height);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    // GetPixel counts rows from the top, so the bottom row is height - 1.
    COLORREF colour = GetPixel(dc, 0, height - 1);
    SelectObject(dc, previous);
    DeleteDC(dc);
    if (colour == CLR_INVALID) return 0;
    // COLORREF keeps red in its low byte: 0x00563412 becomes 0x00123456.
    return std::uint32_t{GetRValue(colour)} << 16 | std::uint32_t{GetGValue(colour)} << 8 | GetBValue(colour);
}
