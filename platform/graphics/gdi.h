// Graphics: bitmap objects, memory device contexts and the conversion of a bitmap to device-independent rows.
#pragma once

#include "platform/base/types.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HDC__;
using HDC = HDC__*;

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
BOOL DeleteObject(HGDIOBJ object);
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT firstLine, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);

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
