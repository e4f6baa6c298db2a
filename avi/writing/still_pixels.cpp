// Pixels that did not change in the source keep their entry from the frame before.
#include "avi/writing/still_pixels.h"

#include <utility>

// Returns true only when GetDIBits gave every row. A short count empties sourceColours, so that
// half-read colours are not compared later.
bool KeepSourceColours(PictureSlot& slot) {
    BITMAP record = {};
    GetObjectA(slot.frame.bitmap, sizeof record, &record);
    BITMAPINFO info = {};
    // The positive height asks for bottom-up rows, and 32-bit rows need no padding, so that pixel
    // x of row y lies at y * width + x, as Hold indexes it.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), record.bmWidth, record.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    slot.sourceColours.resize(static_cast<std::size_t>(record.bmWidth) * static_cast<std::size_t>(record.bmHeight));
    HDC dc = CreateCompatibleDC(nullptr);
    const int lines = GetDIBits(dc, slot.frame.bitmap, 0, static_cast<UINT>(record.bmHeight),
                                slot.sourceColours.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (lines != record.bmHeight) slot.sourceColours.clear();
    return lines == record.bmHeight;
}

void StillPixels::Hold(PictureSlot& slot) {
    const ClipFrame& frame = slot.frame;
    const LONG width = frame.header->biWidth, height = frame.header->biHeight;
    const std::size_t stride = frame.Stride();
    BYTE* rows = reinterpret_cast<BYTE*>(frame.header) + frame.FormatBytes();
    // The width is compared too, since equal sizes do not prove equal shapes: 8 x 4 and 4 x 8
    // frames both have 32 pixels and 32 bytes of rows. The first frame finds width_ at 0 and stays
    // as it was converted.
    const bool comparable = width == width_ && previousSource_.size() == slot.sourceColours.size() &&
                            previousRows_.size() == stride * static_cast<std::size_t>(height);
    if (comparable) {
        const std::uint32_t* now = slot.sourceColours.data();
        const std::uint32_t* before = previousSource_.data();
        for (LONG y = 0; y < height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            BYTE* row = rows + static_cast<std::size_t>(y) * stride;
            const BYTE* previousRow = previousRows_.data() + static_cast<std::size_t>(y) * stride;
            for (LONG x = 0; x < width; ++x)
                if (now[at + x] == before[at + x]) row[x] = previousRow[x];
        }
    }
    width_ = width;
    // The swap spares a copy and leaves the slot an older buffer to reuse.
    std::swap(previousSource_, slot.sourceColours);
    // Copied after the loop, so that a kept entry carries on: a still pixel converted to 12, 14
    // and 13 in three frames is 12 in all of them.
    previousRows_.assign(rows, rows + stride * static_cast<std::size_t>(height));
}
