// GetDIBits: a true-colour bitmap written out as device-independent rows of 1, 4, 8, 16, 24 or 32 bits.
#include <endian.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/row_bands.h"
#include "platform/graphics/colour_table.h"
#include "platform/graphics/dithering.h"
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

// The save's conversions, from the bytes of each pixel's colour (blue, green, red first: a file's
// stored rows of 3 or 4 bytes, or the 0x00RRGGBB words of the bitmap or of a 16-bit file's colours as
// they lie in memory on a little-endian machine). Each pixel is three loads of its channels' parts,
// one from the grid and one from the cell's block. Four pixels make a step, with one test for a cell
// not built among them and no call in the loop: a step that meets one ends the run, and its pixels
// are matched one by one outside.

// The colour bytes of pixel x of a row of 3 or 4 bytes a pixel.
template <int BytesPerPixel>
struct StoredPixels {
    const std::uint8_t* row;
    const std::uint8_t* operator()(int x) const { return row + static_cast<std::size_t>(x) * BytesPerPixel; }
};

// The same of a row of 16-bit values, through their table of colours.
struct SixteenBitPixels {
    const std::uint32_t* colours;
    const std::uint8_t* row;
    const std::uint8_t* operator()(int x) const {
        const std::uint8_t* p = row + 2 * static_cast<std::size_t>(x);
        return reinterpret_cast<const std::uint8_t*>(colours + (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8));
    }
};

inline std::uint64_t PlaceOfBytes(const std::uint8_t* p) { return platform::PlaceOfChannels(p[2], p[1], p[0]); }

// Where a colour's answer lies in the lookup's blocks, or a number with its top bit set for a colour
// whose cell was not built.
inline std::uint32_t AnswerAt(const std::uint32_t* cells, const std::uint8_t* p) {
    const std::uint64_t place = PlaceOfBytes(p);
    return cells[static_cast<std::uint32_t>(place)] + platform::SlotOfPlace(place);
}

constexpr int kMatchStep = 4;

// Writes the pixels from x on, a step at a time, up to the step that holds a cell not built or to the
// last whole step; returns the first pixel not written.
template <class Pixels>
int WriteBuiltSteps(const std::uint32_t* cells, const BYTE* fine, const Pixels& pixel, int x, int width, BYTE* row) {
    for (; x + kMatchStep <= width; x += kMatchStep) {
        const std::uint32_t at0 = AnswerAt(cells, pixel(x)), at1 = AnswerAt(cells, pixel(x + 1));
        const std::uint32_t at2 = AnswerAt(cells, pixel(x + 2)), at3 = AnswerAt(cells, pixel(x + 3));
        if (static_cast<std::int32_t>(at0 | at1 | at2 | at3) < 0) [[unlikely]]
            break;
        row[x] = fine[at0], row[x + 1] = fine[at1], row[x + 2] = fine[at2], row[x + 3] = fine[at3];
    }
    return x;
}

template <class Pixels>
void WriteRowOfPixels8(const platform::ColourLookup* lookup, const Pixels& pixel, int width, BYTE* row) {
    const std::uint32_t* cells = lookup->cells.data();
    const BYTE* fine = lookup->fine.data();
    for (int x = 0; x < width;) {
        x = WriteBuiltSteps(cells, fine, pixel, x, width, row);
        // The step that stopped the run, or the pixels after the last whole step.
        for (const int end = std::min(width, x + kMatchStep); x < end; ++x)
            row[x] = platform::MatchPlace(*lookup, cells, fine, PlaceOfBytes(pixel(x)));
    }
}

template <int BytesPerPixel>
void WriteStoredRow8(const platform::ColourLookup* lookup, const std::uint8_t* pixels, int width, BYTE* row) {
    WriteRowOfPixels8(lookup, StoredPixels<BytesPerPixel>{pixels}, width, row);
}

#if __BYTE_ORDER == __LITTLE_ENDIAN
void WriteRow8(const platform::ColourLookup* lookup, const std::uint32_t* pixels, int width, BYTE* row) {
    WriteStoredRow8<4>(lookup, reinterpret_cast<const std::uint8_t*>(pixels), width, row);
}

void WriteStoredSixteenBitRow8(const platform::ColourLookup* lookup, const std::uint32_t* colours,
                               const std::uint8_t* p, int width, BYTE* row) {
    WriteRowOfPixels8(lookup, SixteenBitPixels{colours, p}, width, row);
}
#else
void WriteRow8(const platform::ColourLookup* lookup, const std::uint32_t* pixels, int width, BYTE* row) {
    for (int x = 0; x < width; ++x) row[x] = platform::MatchColour(*lookup, pixels[x]);
}

void WriteStoredSixteenBitRow8(const platform::ColourLookup* lookup, const std::uint32_t* colours,
                               const std::uint8_t* p, int width, BYTE* row) {
    for (int x = 0; x < width; ++x, p += 2)
        row[x] = platform::MatchColour(*lookup, colours[std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8]);
}
#endif

// The same from a picture's colour-table indices, through the match of each of its colours.
void WriteIndexRow8(const BYTE* matchOfIndex, const std::uint8_t* indices, int width, BYTE* row) {
    for (int x = 0; x < width; ++x) row[x] = matchOfIndex[indices[x]];
}

// The same from a picture's packed rows of 1, 2 or 4 bits (8-bit rows are indices as they stand): each
// byte of the row gives the matches of its pixels at once, from the matches of every byte value,
// little-endian in a word (the byte's leftmost pixel lowest).
template <int Depth>
void WritePackedIndexRow8(const std::uint64_t* matchesOfByte, const std::uint8_t* packed, int width, BYTE* row) {
    constexpr int kPerByte = 8 / Depth;
    const int whole = width / kPerByte;
    for (int i = 0; i < whole; ++i) {
        const std::uint64_t matches = htole64(matchesOfByte[packed[i]]);
        std::memcpy(row + static_cast<std::size_t>(i) * kPerByte, &matches, kPerByte);
    }
    const std::uint64_t last = whole * kPerByte < width ? matchesOfByte[packed[whole]] : 0;
    for (int x = whole * kPerByte; x < width; ++x) row[x] = static_cast<BYTE>(last >> (8 * (x - whole * kPerByte)));
}

// The matches of every byte value of packed rows, from the match of each index.
void MatchesOfBytes(int depth, const BYTE* matchOfIndex, std::uint64_t* matchesOfByte) {
    const int perByte = 8 / depth;
    const unsigned mask = (1u << depth) - 1;
    for (unsigned value = 0; value < 256; ++value) {
        std::uint64_t matches = 0;
        for (int k = 0; k < perByte; ++k)
            matches |= std::uint64_t{matchOfIndex[value >> (8 - depth * (k + 1)) & mask]} << (8 * k);
        matchesOfByte[value] = matches;
    }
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
    enum class Form { kWords, kStored, kIndices, kPackedIndices };
    const HBITMAP__* bitmap = nullptr;
    const DepthFormat* format = nullptr;
    const platform::ColourLookup* lookup = nullptr;  // the table's lookup at depths up to 8
    Form form = Form::kWords;
    BYTE matchOfIndex[256] = {};  // indices: the match of each colour of the picture's table
    std::uint64_t matchesOfByte[256] = {};  // packed indices: the matches of each byte value's pixels
    platform::DitherMode dither = platform::DitherMode::kNone;  // at 8 bits
    // Ordered dithering's share of the error: small through a palette (a table chosen for the
    // picture's colours), whole through the fixed table.
    int orderedErrorShare = platform::OrderedDither::kWholeError;
    bool orderedBlueNoise = false;  // the blue-noise pattern through a palette, Bayer's through the fixed table
};

// False when the bitmap's words are needed and there is no memory for them.
bool PrepareRowSource(HBITMAP__& bitmap, const DepthFormat* format, const platform::ColourLookup* lookup,
                      platform::DitherMode dither, RowSource& rows) {
    rows.bitmap = &bitmap;
    rows.format = format;
    rows.dither = format->depth == 8 ? dither : platform::DitherMode::kNone;
    if (format->depth == 8 && bitmap.stored.bytesPerPixel != 0) rows.form = RowSource::Form::kStored;
    else if (format->depth == 8 && bitmap.indexed.packed.depth != 0) rows.form = RowSource::Form::kPackedIndices;
    else if (format->depth == 8 && !bitmap.indexed.indices.empty()) rows.form = RowSource::Form::kIndices;
    else if (!platform::EnsurePixelWords(bitmap)) return false;
    rows.lookup = lookup;
    if (rows.form == RowSource::Form::kIndices || rows.form == RowSource::Form::kPackedIndices) {
        for (std::size_t i = 0; i < bitmap.indexed.table.size(); ++i)
            rows.matchOfIndex[i] = platform::MatchColour(*rows.lookup, bitmap.indexed.table[i]);
    }
    if (rows.form == RowSource::Form::kPackedIndices && bitmap.indexed.packed.depth < 8)
        MatchesOfBytes(bitmap.indexed.packed.depth, rows.matchOfIndex, rows.matchesOfByte);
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
        case RowSource::Form::kPackedIndices: {
            const platform::PackedIndexRows& packed = bitmap.indexed.packed;
            if (packed.depth == 8) WriteIndexRow8(rows.matchOfIndex, packed.row(y), bitmap.width, row);
            else if (packed.depth == 1) WritePackedIndexRow8<1>(rows.matchesOfByte, packed.row(y), bitmap.width, row);
            else if (packed.depth == 2) WritePackedIndexRow8<2>(rows.matchesOfByte, packed.row(y), bitmap.width, row);
            else WritePackedIndexRow8<4>(rows.matchesOfByte, packed.row(y), bitmap.width, row);
            return;
        }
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


// ---- Dithering at 8 bits ----

// The colours of pixels [x0, x0 + count) of the bitmap's row y, whatever form the bitmap keeps.
void ReadColours(const RowSource& rows, int y, int x0, int count, std::uint32_t* out) {
    const HBITMAP__& bitmap = *rows.bitmap;
    const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) + x0;
    switch (rows.form) {
        case RowSource::Form::kWords:
            for (int i = 0; i < count; ++i) out[i] = bitmap.pixels[start + i] & 0xFFFFFF;
            return;
        case RowSource::Form::kIndices:
            for (int i = 0; i < count; ++i) out[i] = bitmap.indexed.table[bitmap.indexed.indices[start + i]] & 0xFFFFFF;
            return;
        case RowSource::Form::kPackedIndices: {
            const platform::PackedIndexRows& packed = bitmap.indexed.packed;
            const std::uint8_t* packedRow = packed.row(y);
            for (int i = 0; i < count; ++i) out[i] = bitmap.indexed.table[packed.IndexIn(packedRow, x0 + i)] & 0xFFFFFF;
            return;
        }
        case RowSource::Form::kStored: {
            const platform::StoredRows& stored = bitmap.stored;
            const std::uint8_t* p = stored.row(y) + static_cast<std::size_t>(x0) * stored.bytesPerPixel;
            for (int i = 0; i < count; ++i, p += stored.bytesPerPixel) out[i] = stored.colourAt(p) & 0xFFFFFF;
            return;
        }
    }
}

constexpr int kColourChunk = 256;  // pixels read at a time, into a buffer on the stack

void WriteOrderedRow8(const RowSource& rows, int y, BYTE* row) {
    std::uint32_t colours[kColourChunk];
    const int width = rows.bitmap->width;
    platform::OrderedDither dither;
    dither.errorShare = rows.orderedErrorShare;
    dither.blueNoise = rows.orderedBlueNoise;
    for (int x0 = 0; x0 < width; x0 += kColourChunk) {
        int count = std::min(kColourChunk, width - x0);
        ReadColours(rows, y, x0, count, colours);
        for (int i = 0; i < count; ++i) row[x0 + i] = dither.Match(*rows.lookup, colours[i], x0 + i, y);
    }
}

// Error diffusion runs down fixed groups of rows, each from a clear error, so that groups can be
// converted at once and a frame's result is the same on any number of cores.
constexpr int kDiffusionRows = 64;

// One group's errors, the colours of its row and a row to work through rows that are not asked for.
struct DiffusionGroup {
    platform::DiffusionErrors errors;
    std::vector<std::uint32_t> colours;
    std::vector<BYTE> scratch;
};

// Diffuses the whole bitmap group by group of rows, writing the rows that rowOf gives a place (rows
// outside the lines asked for are still worked through, so that every line comes out the same
// whatever part of the bitmap is asked for). False when there is no memory for the errors.
template <class RowOf>
bool DiffuseBitmap(const RowSource& rows, bool allLines, const RowOf& rowOf) {
    const int height = rows.bitmap->height;
    const int groups = (height + kDiffusionRows - 1) / kDiffusionRows;
    const int width = rows.bitmap->width;
    std::vector<DiffusionGroup> work;
    try {
        work.assign(static_cast<std::size_t>(groups),
                    DiffusionGroup{platform::DiffusionErrors(width), std::vector<std::uint32_t>(static_cast<std::size_t>(width)),
                                   std::vector<BYTE>(allLines ? 0 : static_cast<std::size_t>(width))});
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto diffuseGroups = [&](int first, int end) noexcept {
        for (int group = first; group < end; ++group) {
            DiffusionGroup& g = work[static_cast<std::size_t>(group)];
            const int top = group * kDiffusionRows, bottom = std::min(height, top + kDiffusionRows);
            for (int y = top; y < bottom; ++y) {
                BYTE* row = rowOf(y);
                ReadColours(rows, y, 0, width, g.colours.data());
                platform::DiffuseRow(*rows.lookup, g.colours.data(), width, g.errors, row ? row : g.scratch.data());
            }
        }
    };
    platform::RunInBands(groups, 1, diffuseGroups);
    return true;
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

    const auto stride = static_cast<std::size_t>(DibStride(static_cast<std::uint64_t>(source->width), format->depth));
    header.biClrUsed = 0;
    header.biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(source->height));
    RowSource rows;
    std::shared_ptr<const platform::ColourLookup> lookup;  // held to the end of the conversion
    try {
        // At 8 bits the palette selected into the context is the table; the default palette gives the
        // fixed one. A table's lookup is made on its first use, a palette's perhaps before.
        if (format->depth == 8) lookup = platform::PaletteLookup(dc->palette);
        else if (format->table) lookup = platform::LookupForTable(format->table, format->colours);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (lookup) {
        RGBQUAD* colours = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(info) + header.biSize);
        const std::size_t entries = std::min<std::size_t>(lookup->table.size(), static_cast<std::size_t>(format->colours));
        std::memcpy(colours, lookup->table.data(), sizeof(RGBQUAD) * entries);
        std::memset(colours + entries, 0, sizeof(RGBQUAD) * (static_cast<std::size_t>(format->colours) - entries));
    }
    if (!bits) return source->height;
    if (firstLine >= static_cast<UINT>(source->height)) return 0;
    UINT count = std::min<UINT>(lines, static_cast<UINT>(source->height) - firstLine);
    try {
        if (!PrepareRowSource(*source, format, lookup.get(), dc->dither, rows)) return 0;
        if (dc->palette) {
            rows.orderedErrorShare = platform::OrderedDither::kShareForOwnTable;
            rows.orderedBlueNoise = true;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const std::size_t unwritten = UnwrittenFrom(source->width, format->depth);
    auto* out = static_cast<BYTE*>(bits);
    // The buffer row of a bitmap row, or null when the row is not asked for.
    auto rowOf = [&](int bitmapRow) -> BYTE* {
        long long dibRow = topDown ? bitmapRow : source->height - 1 - static_cast<long long>(bitmapRow);
        if (dibRow < firstLine || dibRow >= static_cast<long long>(firstLine) + count) return nullptr;
        BYTE* row = out + static_cast<std::size_t>(dibRow - firstLine) * stride;
        std::memset(row + unwritten, 0, stride - unwritten);
        return row;
    };
    if (rows.dither == platform::DitherMode::kDiffuse) {
        if (!DiffuseBitmap(rows, count == static_cast<UINT>(source->height), rowOf)) return 0;
        return static_cast<int>(count);
    }
    auto writeLines = [&](int first, int end) noexcept {
        for (int line = first; line < end; ++line) {
            std::size_t dibRow = firstLine + static_cast<std::size_t>(line);
            std::size_t bitmapRow = topDown ? dibRow : static_cast<std::size_t>(source->height) - 1 - dibRow;
            BYTE* row = out + static_cast<std::size_t>(line) * stride;
            std::memset(row + unwritten, 0, stride - unwritten);
            if (rows.dither == platform::DitherMode::kOrdered) WriteOrderedRow8(rows, static_cast<int>(bitmapRow), row);
            else WriteBitmapRow(rows, static_cast<int>(bitmapRow), row);
        }
    };
    platform::RunInBands(static_cast<int>(count), platform::MinimumRowsPerBand(source->width), writeLines);
    return static_cast<int>(count);
}

void platform::SetDitherMode(HDC dc, DitherMode mode) {
    if (HDC__* context = LiveDeviceContext(dc)) context->dither = mode;
}
