// A frame on its way through a save: its file, the loader's bitmap, then its packed 8-bit rows.
#pragma once

#include <cstdint>
#include <string>

#include "avi/writing/memory_budget.h"
#include "avi/writing/save_options.h"
#include "platform/win32.h"

struct ClipFrame {
    std::string path;
    HBITMAP bitmap = nullptr;             // the loader's bitmap at the clip's size, until it is packed
    HGLOBAL packed = nullptr;             // the PackedDib: header, 256 colours, bottom-up rows
    BITMAPINFOHEADER* header = nullptr;   // the packed block, locked for as long as the frame holds it

    const RGBQUAD* Table() const { return reinterpret_cast<const RGBQUAD*>(header + 1); }
    DWORD FormatBytes() const { return static_cast<DWORD>(PackedDibRowsOffset(header->biSize, header->biClrUsed)); }
    const BYTE* Rows() const { return reinterpret_cast<const BYTE*>(header) + FormatBytes(); }
    DWORD RowBytes() const { return header->biSizeImage; }
    std::size_t Stride() const { return static_cast<std::size_t>(DibStride(header->biWidth, kFrameBitsPerPixel)); }
};

struct FrameSize {
    LONG width = 0;
    LONG height = 0;
};

// Loads the frame's bitmap with the loader's transparency rule unless the options keep the key colour.
// False, with the reason, when the file cannot be read.
bool LoadClipFrame(ClipFrame& frame, const AviSaveOptions& options, std::string* reason);

// The loaded bitmap's size.
FrameSize LoadedFrameSize(const ClipFrame& frame);

// Scales the loaded bitmap to the clip's size when it has another, taking the memory for the work from
// what the frames at work share. False, with the reason, when that is not enough.
bool FitClipFrame(ClipFrame& frame, FrameSize size, SharedMemory* memoryForScaling, std::string* reason);

// Converts the loaded bitmap to a packed 8-bit bitmap through the palette (null: the fixed table) and
// lets the bitmap go. False, with the reason, when there is no memory or the conversion fails:
// kFrameNotConverted, the reason of every frame that memory ran short for there.
inline constexpr const char* kFrameNotConverted = "cannot be converted to 8 bits per pixel (out of memory)";
bool PackClipFrame(ClipFrame& frame, HPALETTE palette, platform::DitherMode dither, std::string* reason);

// Lets go of whatever the frame still holds.
void ReleaseClipFrame(ClipFrame& frame);

// The colour, 0x00RRGGBB, of the loaded bitmap's top-left pixel: in the clip's first frame, the colour
// that the animation control draws transparent.
std::uint32_t TopLeftPixel(HBITMAP bitmap);
