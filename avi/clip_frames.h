// A frame on its way through a save: its file, the loader's bitmap, then its packed 8-bit rows.
#pragma once

#include <string>

#include "avi/save_options.h"
#include "platform/win32.h"

struct ClipFrame {
    std::string path;
    HBITMAP bitmap = nullptr;             // the loader's bitmap at the clip's size, until it is packed
    HGLOBAL packed = nullptr;             // the PackedDib: header, 256 colours, bottom-up rows
    BITMAPINFOHEADER* header = nullptr;   // the packed block, locked for as long as the frame holds it

    const RGBQUAD* Table() const { return reinterpret_cast<const RGBQUAD*>(header + 1); }
    DWORD FormatBytes() const { return header->biSize + 4 * header->biClrUsed; }
    const BYTE* Rows() const { return reinterpret_cast<const BYTE*>(header) + FormatBytes(); }
    DWORD RowBytes() const { return header->biSizeImage; }
};

struct FrameSize {
    LONG width = 0;   // 0 until the first frame sets the clip's size
    LONG height = 0;
};

// Loads the frame's bitmap with the loader's transparency rule unless the options keep the key
// colour; a frame of another size than *size is scaled to it, and the first one (size 0) sets it.
// False, with the reason in *failure, when the file cannot be read or scaled.
bool LoadClipFrame(ClipFrame& frame, const AviSaveOptions& options, FrameSize* size, std::string* reason);
// The same for a bitmap that the frame already holds (a picture decoded elsewhere).
bool FitClipFrame(ClipFrame& frame, FrameSize* size, std::string* reason);

// Converts the loaded bitmap to a packed 8-bit bitmap through the palette (null: the fixed table) and
// lets the bitmap go. False, with the reason, when there is no memory or the conversion fails.
bool PackClipFrame(ClipFrame& frame, HPALETTE palette, platform::DitherMode dither, std::string* reason);

// Lets go of whatever the frame still holds.
void ReleaseClipFrame(ClipFrame& frame);

// The colour, 0x00RRGGBB, of the loaded bitmap's bottom-left pixel: the clip's first stored pixel.
std::uint32_t FirstStoredPixel(HBITMAP bitmap);
