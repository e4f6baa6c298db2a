// Frame conversion: one bitmap read out through the graphics service into a packed 8-bit DIB.
#include "avi/writing/bitmap_to_packed_dib.h"

HGLOBAL BitmapToPackedDib(HBITMAP bitmap, DWORD depth, HPALETTE palette, platform::DitherMode dither) {
    BITMAP bitmapRecord = {};
    GetObjectA(bitmap, sizeof bitmapRecord, &bitmapRecord);
    LONG width = bitmapRecord.bmWidth;
    LONG height = bitmapRecord.bmHeight;

    // Rows are padded to whole 32-bit words; depths up to 8 carry a full colour table.
    // Sizes are computed in 64 bits so that no width, height or depth can wrap them.
    const std::uint64_t stride = DibStride(static_cast<std::uint64_t>(width), depth);
    const DWORD colourCount = DibColourCount(depth);
    const std::uint64_t rowsOffset = PackedDibRowsOffset(sizeof(BITMAPINFOHEADER), colourCount);
    const std::uint64_t blockSize = rowsOffset + static_cast<std::uint64_t>(height) * stride;
    // biSizeImage is a 32-bit field: a block it cannot describe is no block.
    if (width < 0 || height < 0 || blockSize > 0xFFFFFFFFull) return nullptr;

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(blockSize));
    if (!block) return nullptr;

    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(depth);
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(blockSize - rowsOffset);
    header->biXPelsPerMeter = 0;
    header->biYPelsPerMeter = 0;
    header->biClrUsed = colourCount;
    header->biClrImportant = 0;

    BYTE* pixelRows = reinterpret_cast<BYTE*>(header) + rowsOffset;

    HDC screenContext = CreateCompatibleDC(nullptr);
    // The conversion matches every pixel to the palette of the context; the default one gives the fixed table.
    HPALETTE defaultPalette = palette ? SelectPalette(screenContext, palette, FALSE) : nullptr;
    if (palette) RealizePalette(screenContext);
    platform::SetDitherMode(screenContext, dither);
    int converted = GetDIBits(screenContext, bitmap, 0, static_cast<UINT>(height), pixelRows,
                              reinterpret_cast<LPBITMAPINFO>(header), DIB_RGB_COLORS);
    // The conversion may leave its own count there; the save finds the rows behind this many colours.
    header->biClrUsed = colourCount;
    if (defaultPalette) SelectPalette(screenContext, defaultPalette, FALSE);
    DeleteDC(screenContext);
    // Rows that were never converted (no memory for the conversion) are no frame, not a black one.
    if (converted == 0 && height > 0) {
        GlobalUnlock(block);
        GlobalFree(block);
        return nullptr;
    }
    return block;
}
