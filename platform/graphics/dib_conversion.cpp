// GetDIBits: a true-colour bitmap written out as device-independent rows of 1, 4, 8, 16, 24 or 32 bits.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/row_bands.h"
#include "platform/graphics/colour_table.h"
#include "platform/graphics/gdi_objects.h"

namespace {

// Writes one row of a bitmap's pixels at a depth; lookup is the table's lookup at depths up to 8.
using RowWriter = void (*)(const platform::ColourLookup* lookup, const std::uint32_t* pixels, int width, BYTE* row);

// Indices packed most significant bit first, as device-independent rows hold them, into a zeroed row.
template <int Depth>
void WriteIndexedRow(const platform::ColourLookup* lookup, const std::uint32_t* pixels, int width, BYTE* row) {
    constexpr int kPerByte = 8 / Depth;
    for (int x = 0; x < width; ++x) {
        BYTE index = platform::MatchColour(*lookup, pixels[x]);
        int shift = 8 - Depth * (x % kPerByte + 1);
        row[x / kPerByte] |= static_cast<BYTE>(index << shift);
    }
}

// The save's conversion: one load from the grid a pixel. The arrays are taken once, since the
// compiler must assume that every byte written may change the lookup.
void WriteRow8(const platform::ColourLookup* lookup, const std::uint32_t* pixels, int width, BYTE* row) {
    if (lookup->cells.empty()) {
        const BYTE* nearest = lookup->nearest.data();
        for (int x = 0; x < width; ++x) row[x] = nearest[platform::GridCell(pixels[x])];
        return;
    }
    const std::uint16_t* cells = lookup->cells.data();
    const BYTE* fine = lookup->fine.data();
    for (int x = 0; x < width; ++x) row[x] = platform::MatchWithExceptions(cells, fine, pixels[x]);
}

// The same from a file's stored rows of 3 or 4 bytes a pixel (blue, green, red first).
template <int BytesPerPixel>
void WriteStoredRow8(const platform::ColourLookup* lookup, const std::uint8_t* p, int width, BYTE* row) {
    const platform::CellNumberParts& parts = platform::kCellNumberParts;
    if (lookup->cells.empty()) {
        const BYTE* nearest = lookup->nearest.data();
        for (int x = 0; x < width; ++x, p += BytesPerPixel)
            row[x] = nearest[parts.red[p[2]] | parts.green[p[1]] | parts.blue[p[0]]];
        return;
    }
    const std::uint16_t* cells = lookup->cells.data();
    const BYTE* fine = lookup->fine.data();
    for (int x = 0; x < width; ++x, p += BytesPerPixel)
        row[x] = platform::MatchWithExceptions(cells, fine, platform::PackRgb(p[2], p[1], p[0]));
}

// The same from stored rows of 16-bit values, through their table of colours.
void WriteStoredSixteenBitRow8(const platform::ColourLookup* lookup, const std::uint32_t* colours,
                               const std::uint8_t* p, int width, BYTE* row) {
    if (lookup->cells.empty()) {
        const BYTE* nearest = lookup->nearest.data();
        for (int x = 0; x < width; ++x, p += 2)
            row[x] = nearest[platform::GridCell(colours[std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8])];
        return;
    }
    const std::uint16_t* cells = lookup->cells.data();
    const BYTE* fine = lookup->fine.data();
    for (int x = 0; x < width; ++x, p += 2)
        row[x] = platform::MatchWithExceptions(cells, fine, colours[std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8]);
}

// The same from a picture's colour-table indices, through the match of each of its colours.
void WriteIndexRow8(const BYTE* matchOfIndex, const std::uint8_t* indices, int width, BYTE* row) {
    for (int x = 0; x < width; ++x) row[x] = matchOfIndex[indices[x]];
}

// 16 bits without bitfields: 5 bits each of red, green and blue, the top bit clear.
void WriteRow16(const platform::ColourLookup*, const std::uint32_t* pixels, int width, BYTE* row) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t p = pixels[x];
        auto value = static_cast<WORD>((platform::RedOf(p) >> 3) << 10 | (platform::GreenOf(p) >> 3) << 5 |
                                       platform::BlueOf(p) >> 3);
        row[2 * x] = static_cast<BYTE>(value);
        row[2 * x + 1] = static_cast<BYTE>(value >> 8);
    }
}

void WriteRow24(const platform::ColourLookup*, const std::uint32_t* pixels, int width, BYTE* row) {
    for (int x = 0; x < width; ++x) {
        row[3 * x] = platform::BlueOf(pixels[x]);
        row[3 * x + 1] = platform::GreenOf(pixels[x]);
        row[3 * x + 2] = platform::RedOf(pixels[x]);
    }
}

void WriteRow32(const platform::ColourLookup*, const std::uint32_t* pixels, int width, BYTE* row) {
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
        {1, WriteIndexedRow<1>, platform::OneBitColourTable().data(), 2},
        {4, WriteIndexedRow<4>, platform::FourBitColourTable().data(), 16},
        {8, WriteRow8, platform::EightBitColourTable().data(), 256},
        {16, WriteRow16, nullptr, 0},
        {24, WriteRow24, nullptr, 0},
        {32, WriteRow32, nullptr, 0},
    };
    for (const DepthFormat& format : formats)
        if (format.depth == depth) return &format;
    return nullptr;
}

// Where a conversion's rows come from: the bitmap's words, or, at the save's 8 bits, the rows its file
// stored or its indices, read as they are.
struct RowSource {
    enum class Form { kWords, kStored, kIndices };
    const HBITMAP__* bitmap = nullptr;
    const DepthFormat* format = nullptr;
    const platform::ColourLookup* lookup = nullptr;  // the table's lookup at depths up to 8
    Form form = Form::kWords;
    BYTE matchOfIndex[256] = {};  // indices: the match of each colour of the picture's table
};

// False when the bitmap's words are needed and there is no memory for them.
bool PrepareRowSource(HBITMAP__& bitmap, const DepthFormat* format, RowSource& rows) {
    rows.bitmap = &bitmap;
    rows.format = format;
    if (format->depth == 8 && bitmap.stored.bytesPerPixel != 0) rows.form = RowSource::Form::kStored;
    else if (format->depth == 8 && !bitmap.indexed.indices.empty()) rows.form = RowSource::Form::kIndices;
    else if (!platform::EnsurePixelWords(bitmap)) return false;
    rows.lookup = format->table ? &platform::LookupForTable(format->table, format->colours) : nullptr;
    if (rows.form == RowSource::Form::kIndices) {
        for (std::size_t i = 0; i < bitmap.indexed.table.size(); ++i)
            rows.matchOfIndex[i] = platform::MatchColour(*rows.lookup, bitmap.indexed.table[i]);
    }
    return true;
}

// Writes the bitmap's row y (counted from the top) at the conversion's depth.
void WriteBitmapRow(const RowSource& rows, int y, BYTE* row) {
    const HBITMAP__& bitmap = *rows.bitmap;
    const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width);
    const platform::StoredRows& stored = bitmap.stored;
    switch (rows.form) {
        case RowSource::Form::kWords:
            rows.format->writeRow(rows.lookup, &bitmap.pixels[start], bitmap.width, row);
            return;
        case RowSource::Form::kIndices:
            WriteIndexRow8(rows.matchOfIndex, &bitmap.indexed.indices[start], bitmap.width, row);
            return;
        case RowSource::Form::kStored:
            if (stored.bytesPerPixel == 2)
                WriteStoredSixteenBitRow8(rows.lookup, stored.colours.data(), stored.row(y), bitmap.width, row);
            else if (stored.bytesPerPixel == 3)
                WriteStoredRow8<3>(rows.lookup, stored.row(y), bitmap.width, row);
            else
                WriteStoredRow8<4>(rows.lookup, stored.row(y), bitmap.width, row);
            return;
    }
}

std::size_t StrideOf(int width, int depth) {
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 31) / 32) * 4;
}

// The bytes of a row that its writer leaves alone and that must read 0: all of it below 8 bits,
// where indices are or-ed in, and only the filler behind the pixels otherwise.
std::size_t UnwrittenFrom(int width, int depth) {
    return depth < 8 ? 0 : static_cast<std::size_t>(width) * static_cast<std::size_t>(depth / 8);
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

    RowSource rows;
    try {
        if (!PrepareRowSource(*source, format, rows)) return 0;
    } catch (const std::bad_alloc&) {  // the colour table's lookup, made on its first use
        return 0;
    }
    const std::size_t unwritten = UnwrittenFrom(source->width, format->depth);
    auto* out = static_cast<BYTE*>(bits);
    auto writeLines = [&](int first, int end) {
        for (int line = first; line < end; ++line) {
            std::size_t dibRow = firstLine + static_cast<std::size_t>(line);
            std::size_t bitmapRow = topDown ? dibRow : static_cast<std::size_t>(source->height) - 1 - dibRow;
            BYTE* row = out + static_cast<std::size_t>(line) * stride;
            std::memset(row + unwritten, 0, stride - unwritten);
            WriteBitmapRow(rows, static_cast<int>(bitmapRow), row);
        }
    };
    platform::RunInBands(static_cast<int>(count), platform::MinimumRowsPerBand(source->width), writeLines);
    return static_cast<int>(count);
}
