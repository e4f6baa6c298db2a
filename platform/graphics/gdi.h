// Graphics: bitmap objects, memory device contexts and the conversion of a bitmap to device-independent rows.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HDC__;
using HDC = HDC__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;

// A logical palette: the colours that a conversion to 8 bits or fewer maps every pixel to.
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;  // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];  // palNumEntries of them
};

constexpr WORD kLogPaletteVersion = 0x300;
// peFlags: an entry kept for one colour, which no other colour is matched to.
constexpr BYTE PC_RESERVED = 0x01;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// Pixel colours as GetPixel gives them: 0x00BBGGRR.
using COLORREF = DWORD;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr BYTE GetRValue(COLORREF colour) { return static_cast<BYTE>(colour); }
constexpr BYTE GetGValue(COLORREF colour) { return static_cast<BYTE>(colour >> 8); }
constexpr BYTE GetBValue(COLORREF colour) { return static_cast<BYTE>(colour >> 16); }

// A device-independent bitmap's rows are padded to whole 32-bit words. Widths below 2^32 and depths up to 32
// bits give no product that wraps.
constexpr std::uint64_t DibStride(std::uint64_t width, std::uint64_t bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}
// The entries of a DIB's colour table at a depth: 2 to the depth up to 8 bits, none above.
constexpr DWORD DibColourCount(DWORD bitsPerPixel) { return bitsPerPixel <= 8 ? DWORD{1} << bitsPerPixel : 0; }
// A packed DIB is one block: its header, its colour table of 4-byte entries, then its rows.
constexpr std::uint64_t PackedDibRowsOffset(std::uint64_t headerBytes, std::uint64_t colours) {
    return headerBytes + 4 * colours;
}
// Every frame of a clip is such a block at 8 bits, with a table of 256: its rows start at 1064.
constexpr DWORD kFrameBitsPerPixel = 8;
constexpr DWORD kFrameColours = DibColourCount(kFrameBitsPerPixel);
constexpr std::uint64_t kPackedFrameRowsOffset = PackedDibRowsOffset(sizeof(BITMAPINFOHEADER), kFrameColours);
static_assert(kPackedFrameRowsOffset == 1064);

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
constexpr DWORD BI_ALPHABITFIELDS = 6;
constexpr UINT DIB_RGB_COLORS = 0;

// Stretch modes: HALFTONE averages (shrinking) or interpolates (enlarging); the others pick pixels.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Raster operation of a plain copy, the only one this platform draws.
constexpr DWORD SRCCOPY = 0x00CC0020;

int GetObjectA(HGDIOBJ object, int bytes, LPVOID record);
// Deletes a bitmap or a palette; FALSE while it is selected into a context.
BOOL DeleteObject(HGDIOBJ object);
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT firstLine, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);

// A palette of 1 to 256 entries, copied from the record; null for any other count or no memory.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Selects a palette into a context and returns the one it replaces (the default palette of a fresh
// context, which gives the fixed tables); null on failure. background is accepted and has no effect.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
// Maps the selected palette's entries into the context's colours: the number of entries, or GDI_ERROR.
UINT RealizePalette(HDC dc);
// The colour of the pixel (x, y), counted from the top left, of the bitmap selected into the context;
// CLR_INVALID outside it.
COLORREF GetPixel(HDC dc, int x, int y);

// A true-colour bitmap of the given size, black; null for sizes of 0 or less or beyond the bitmap cap.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Selects a bitmap into a memory context and returns the one it replaces (null on failure).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Returns the previous mode, 0 for an unknown context or mode.
int SetStretchBltMode(HDC dc, int mode);
// Copies (and scales) a rectangle between the bitmaps selected into two contexts. Sizes must be
// positive (no mirroring); SRCCOPY only.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);

namespace platform {

// How GetDIBits spreads the error of colours that its table does not hold.
enum class DitherMode { kNone, kOrdered, kDiffuse };

// Dithering of the 8-bit conversion, set on a memory context before GetDIBits: none (the default),
// ordered (plans of entries laid out by a 4 x 4 Bayer pattern) or error diffusion (Floyd and
// Steinberg's weights, in fixed bands of rows so that a frame's result does not depend on the number
// of cores). Colours of the table itself come out exact in every mode. A context that is not live is
// left alone.
void SetDitherMode(HDC dc, DitherMode mode);

// Cells of the colour cube at five bits a channel (red major, as a clip's colour count has them): the
// colours that a palette's lookup is built for.
constexpr std::size_t kColourCellCount = 32 * 32 * 32;
using ColourCells = std::bitset<kColourCellCount>;

// Builds the lookup that conversions through the palette use, for the cells given: a save builds it
// once, from the cells its frames' colours were counted in, before it converts them (on several
// threads at once, each with a context of its own holding the palette). Without one, a conversion
// through a palette builds one for the whole cube on first use. False when the palette is not live or
// there is no memory.
bool BuildPaletteLookup(HPALETTE palette, const ColourCells& cells, bool dithered);

}  // namespace platform
