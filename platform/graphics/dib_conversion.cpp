// GetDIBits: a true-colour bitmap written out as device-independent rows of 1, 4, 8, 16, 24 or 32 bits.
#include <algorithm>
#include <cstring>

#include "platform/graphics/colour_table.h"
#include "platform/graphics/gdi_objects.h"

namespace {

using RowWriter = void (*)(const std::uint32_t* pixels, int width, BYTE* row);

// Indices packed most significant bit first, as device-independent rows hold them.
template <int Depth>
void WriteIndexedRow(const platform::ColourLookup& lookup, const std::uint32_t* pixels, int width, BYTE* row) {
    constexpr int kPerByte = 8 / Depth;
    for (int x = 0; x < width; ++x) {
        BYTE index = platform::MatchColour(lookup, pixels[x]);
        int shift = 8 - Depth * (x % kPerByte + 1);
        row[x / kPerByte] |= static_cast<BYTE>(index << shift);
    }
}

void WriteRow1(const std::uint32_t* pixels, int width, BYTE* row) {
    const auto& table = platform::OneBitColourTable();
    WriteIndexedRow<1>(platform::LookupForTable(table.data(), 2), pixels, width, row);
}

void WriteRow4(const std::uint32_t* pixels, int width, BYTE* row) {
    const auto& table = platform::FourBitColourTable();
    WriteIndexedRow<4>(platform::LookupForTable(table.data(), 16), pixels, width, row);
}

void WriteRow8(const std::uint32_t* pixels, int width, BYTE* row) {
    const auto& table = platform::EightBitColourTable();
    const platform::ColourLookup& lookup = platform::LookupForTable(table.data(), 256);
    for (int x = 0; x < width; ++x) row[x] = platform::MatchColour(lookup, pixels[x]);
}

// 16 bits without bitfields: 5 bits each of red, green and blue, the top bit clear.
void WriteRow16(const std::uint32_t* pixels, int width, BYTE* row) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t p = pixels[x];
        auto value = static_cast<WORD>((platform::RedOf(p) >> 3) << 10 | (platform::GreenOf(p) >> 3) << 5 |
                                       platform::BlueOf(p) >> 3);
        row[2 * x] = static_cast<BYTE>(value);
        row[2 * x + 1] = static_cast<BYTE>(value >> 8);
    }
}

void WriteRow24(const std::uint32_t* pixels, int width, BYTE* row) {
    for (int x = 0; x < width; ++x) {
        row[3 * x] = platform::BlueOf(pixels[x]);
        row[3 * x + 1] = platform::GreenOf(pixels[x]);
        row[3 * x + 2] = platform::RedOf(pixels[x]);
    }
}

void WriteRow32(const std::uint32_t* pixels, int width, BYTE* row) {
    for (int x = 0; x < width; ++x) {
        row[4 * x] = platform::BlueOf(pixels[x]);
        row[4 * x + 1] = platform::GreenOf(pixels[x]);
        row[4 * x + 2] = platform::RedOf(pixels[x]);
        row[4 * x + 3] = 0;
    }
}

struct DepthFormat {
    WORD depth;
    RowWriter writeRow;
    const RGBQUAD* table;  // null above 8 bits
    int colours;
};

// Depths that a bitmap can be read out at, with their colour tables.
const DepthFormat* FormatForDepth(WORD depth) {
    static const DepthFormat formats[] = {
        {1, WriteRow1, platform::OneBitColourTable().data(), 2},
        {4, WriteRow4, platform::FourBitColourTable().data(), 16},
        {8, WriteRow8, platform::EightBitColourTable().data(), 256},
        {16, WriteRow16, nullptr, 0},
        {24, WriteRow24, nullptr, 0},
        {32, WriteRow32, nullptr, 0},
    };
    for (const DepthFormat& format : formats)
        if (format.depth == depth) return &format;
    return nullptr;
}

std::size_t StrideOf(int width, int depth) {
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 31) / 32) * 4;
}

}  // namespace

// The description must match the bitmap's size (a negative height asks for top-down rows); lines are
// counted from the first row in the buffer, which is the bottom row for bottom-up rows. The colour
// table is written for depths up to 8; biClrUsed is set to 0, meaning every colour of the depth, and
// biSizeImage to the size of all rows. Returns the number of lines written, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT firstLine, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    HBITMAP__* source = platform::LiveBitmap(bitmap);
    if (!platform::LiveDeviceContext(dc) || !source || !info || usage != DIB_RGB_COLORS) return 0;
    BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB) return 0;
    const DepthFormat* format = FormatForDepth(header.biBitCount);
    if (!format || header.biWidth != source->width) return 0;
    long long height = header.biHeight;
    bool topDown = height < 0;
    if ((topDown ? -height : height) != source->height) return 0;

    std::size_t stride = StrideOf(source->width, format->depth);
    header.biClrUsed = 0;
    header.biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(source->height));
    if (format->table) {
        RGBQUAD* colours = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(info) + header.biSize);
        std::memcpy(colours, format->table, sizeof(RGBQUAD) * static_cast<std::size_t>(format->colours));
    }
    if (!bits) return source->height;
    if (firstLine >= static_cast<UINT>(source->height)) return 0;
    UINT count = std::min<UINT>(lines, static_cast<UINT>(source->height) - firstLine);

    auto* out = static_cast<BYTE*>(bits);
    for (UINT line = 0; line < count; ++line) {
        UINT dibRow = firstLine + line;
        std::size_t bitmapRow = topDown ? dibRow : static_cast<std::size_t>(source->height) - 1 - dibRow;
        BYTE* row = out + static_cast<std::size_t>(line) * stride;
        std::memset(row, 0, stride);
        format->writeRow(&source->pixels[bitmapRow * static_cast<std::size_t>(source->width)], source->width, row);
    }
    return static_cast<int>(count);
}
