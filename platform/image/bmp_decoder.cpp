// Decoding a bitmap file: file header, information header, masks, colour table, then the rows by
// their encoding (indices, RLE, 24-bit, bitfields).
#include "platform/image/bmp_decoder.h"

#include <endian.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/image/bmp_bitfields.h"
#include "platform/base/byte_cursor.h"
#include "platform/base/row_bands.h"
#include "platform/graphics/gdi.h"
#include "platform/image/bmp_headers.h"
#include "platform/image/bmp_refusals.h"
#include "platform/image/load_image.h"
#include "platform/image/rle_decoder.h"

namespace platform::bmp {
namespace {

// The depths each compression allows.
struct EncodingRule {
    std::uint32_t compression;
    std::uint16_t bitCounts[7];
    int count;
};
constexpr EncodingRule kEncodings[] = {
    {BI_RGB, {1, 2, 4, 8, 16, 24, 32}, 7},
    {BI_RLE8, {8}, 1},
    {BI_RLE4, {4}, 1},
    {BI_BITFIELDS, {16, 32}, 2},
    {BI_ALPHABITFIELDS, {16, 32}, 2},
};

bool EncodingAllowed(std::uint32_t compression, std::uint16_t bitCount) {
    for (const EncodingRule& rule : kEncodings)
        if (rule.compression == compression)
            return std::find(rule.bitCounts, rule.bitCounts + rule.count, bitCount) != rule.bitCounts + rule.count;
    return false;
}

bool IsRle(std::uint32_t compression) { return compression == BI_RLE8 || compression == BI_RLE4; }

constexpr std::uint16_t kDepths[] = {1, 2, 4, 8, 16, 24, 32};

bool Refuse(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

std::string SizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Why the depth and compression of a header are not read: a depth no bitmap has, a compression
// unknown here, or a pair that does not go together.
std::string EncodingRefusal(std::uint32_t compression, std::uint16_t bitCount) {
    if (std::find(std::begin(kDepths), std::end(kDepths), bitCount) == std::end(kDepths))
        return "has " + std::to_string(bitCount) + " bits per pixel, a depth that bitmaps do not have";
    if (compression == kUnsupportedCompression) return "uses an OS/2 compression this program does not read";
    for (const EncodingRule& rule : kEncodings)
        if (rule.compression == compression)
            return "uses compression " + std::to_string(compression) + " with " + std::to_string(bitCount) +
                   " bits per pixel, which do not go together";
    return "uses a compression this program does not read (" + std::to_string(compression) + ")";
}

// What the headers say, checked: the picture's size and row order, and where its parts are.
struct Layout {
    InfoHeader header;
    int width = 0;
    int height = 0;
    bool topDown = false;
    std::uint64_t pixelOffset = 0;  // bfOffBits, 0 when the file leaves it to follow the table
    std::uint32_t masks[4] = {};
};

// The file and information headers cut short: what they would take, when the header's size is known.
std::string HeadersCutShort(ByteCursor& cursor) {
    constexpr std::size_t kFileHeaderBytes = 14;
    std::uint64_t needed = kFileHeaderBytes + 4;
    if (cursor.size() >= needed) {
        ByteCursor size(cursor.start() + kFileHeaderBytes, 4);
        needed = kFileHeaderBytes + std::uint64_t{size.u32()};
    }
    return CutShort(cursor.size(), needed);
}

bool ReadLayout(ByteCursor& cursor, const DecodeOptions& options, Layout& layout, std::string* reason) {
    // File header: 0 "BM", 2 file size (often wrong, not used), 6 two reserved words, 10 pixel offset.
    if (cursor.size() < 2 || cursor.u8() != 'B' || cursor.u8() != 'M')
        return Refuse(reason, NotABitmap(cursor.start(), cursor.size()));
    cursor.skip(8);
    layout.pixelOffset = cursor.u32();
    if (!ReadInfoHeader(cursor, layout.header)) {
        if (cursor.failed()) return Refuse(reason, HeadersCutShort(cursor));
        return Refuse(reason, "has a header of a kind this program does not read (" +
                                  std::to_string(layout.header.size) + " bytes)");
    }
    const InfoHeader& header = layout.header;

    if (!EncodingAllowed(header.compression, header.bitCount))
        return Refuse(reason, EncodingRefusal(header.compression, header.bitCount));
    if (header.planes != 1)
        return Refuse(reason, "is damaged: it has " + std::to_string(header.planes) + " colour planes instead of 1");
    if (header.width <= 0 || header.height == 0 || header.height == INT32_MIN)
        return Refuse(reason, "is damaged: it is " + SizeText(header.width, header.height));
    layout.topDown = header.height < 0;
    // Run-length rows are bottom-up only.
    if (layout.topDown && IsRle(header.compression))
        return Refuse(reason, "is damaged: its compressed rows are stored top-down, which the format does not allow");
    std::int64_t height = layout.topDown ? -header.height : header.height;
    // Both sides are below 2^31, so the product cannot wrap in 64 bits.
    if (static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(height) * 4 > options.maxPixelBytes)
        return Refuse(reason, "is " + SizeText(header.width, height) + ", more than this program takes");
    layout.width = static_cast<int>(header.width);
    layout.height = static_cast<int>(height);

    // Masks: inside the V2 and later headers, or three (four with alpha) words behind a 40-byte one.
    bool hasBitfields = header.compression == BI_BITFIELDS || header.compression == BI_ALPHABITFIELDS;
    if (hasBitfields && header.masksInHeader) {
        std::copy(std::begin(header.masks), std::end(header.masks), layout.masks);
    } else if (hasBitfields) {
        int count = header.compression == BI_ALPHABITFIELDS ? 4 : 3;
        for (int i = 0; i < count; ++i) layout.masks[i] = cursor.u32();
        if (cursor.failed()) return Refuse(reason, CutShort(cursor.size(), cursor.position() + 4u * count));
    } else if (header.bitCount >= 16) {
        DefaultMasks(header.bitCount, layout.masks);
    }
    return true;
}

// The colour table, at most 2^depth entries, and no more than fit before the pixel offset: files
// that store a shorter table than they declare say so through their pixel offset.
std::string PixelsInsideHeaders(const Layout& layout) {
    return "is damaged: its pixels start at byte " + std::to_string(layout.pixelOffset) + ", inside its headers";
}

// Where the pixels begin: at the pixel offset, or right after the headers and table when it is 0.
std::uint64_t PixelStart(const ByteCursor& cursor, const Layout& layout) {
    return layout.pixelOffset != 0 ? layout.pixelOffset : cursor.position();
}

std::uint64_t RowBytes(const Layout& layout);

// A file that ends before its uncompressed rows do, or (run-length rows having no size known ahead)
// before its pixels begin.
std::string PixelsCutShort(const ByteCursor& cursor, const Layout& layout, std::uint64_t pixelStart) {
    return CutShort(cursor.size(), pixelStart + (IsRle(layout.header.compression) ? 0 : RowBytes(layout)));
}

bool ReadColourTable(ByteCursor& cursor, const Layout& layout, std::vector<std::uint32_t>& table,
                     std::string* reason) {
    const InfoHeader& header = layout.header;
    std::uint64_t limit = std::uint64_t{1} << header.bitCount;
    std::uint64_t count = header.coloursUsed != 0 ? std::min<std::uint64_t>(header.coloursUsed, limit) : limit;
    std::uint64_t entry = static_cast<std::uint64_t>(header.paletteEntrySize);
    if (layout.pixelOffset != 0) {
        if (layout.pixelOffset < cursor.position()) return Refuse(reason, PixelsInsideHeaders(layout));
        count = std::min<std::uint64_t>(count, (layout.pixelOffset - cursor.position()) / entry);
    }
    if (count == 0) return Refuse(reason, "is damaged: it leaves no room for its colour table");
    const std::uint64_t tableEnd = cursor.position() + count * entry;
    const std::uint8_t* bytes = cursor.take(count * entry);
    if (!bytes) return Refuse(reason, PixelsCutShort(cursor, layout, std::max(tableEnd, layout.pixelOffset)));
    table.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::uint8_t* e = bytes + i * entry;  // blue, green, red (, reserved)
        table[i] = std::uint32_t{e[2]} << 16 | std::uint32_t{e[1]} << 8 | e[0];
    }
    return true;
}

std::uint64_t StrideOf(const Layout& layout) {
    return DibStride(static_cast<std::uint64_t>(layout.width), layout.header.bitCount);
}

// The rows of an uncompressed image; the last row's padding may be missing, as some writers leave it.
std::uint64_t RowBytes(const Layout& layout) {
    std::uint64_t lastRow = (static_cast<std::uint64_t>(layout.width) * layout.header.bitCount + 7) / 8;
    return StrideOf(layout) * static_cast<std::uint64_t>(layout.height - 1) + lastRow;
}

const std::uint8_t* TakeRows(ByteCursor& cursor, const Layout& layout) { return cursor.take(RowBytes(layout)); }

// File row r holds picture row r for top-down files, the mirror row otherwise.
std::size_t PictureRow(const Layout& layout, int fileRow) {
    return static_cast<std::size_t>(layout.topDown ? fileRow : layout.height - 1 - fileRow);
}

// One row of indices of 1, 2 or 4 bits, the leftmost pixel in the high bits.
template <int Depth>
void UnpackRow(const std::uint8_t* row, int width, std::uint8_t* out) {
    constexpr int kPerByte = 8 / Depth;
    constexpr unsigned kValueMask = (1u << Depth) - 1;
    const int wholeBytes = width / kPerByte;
    for (int i = 0; i < wholeBytes; ++i, out += kPerByte)
        for (int k = 0; k < kPerByte; ++k) out[k] = static_cast<std::uint8_t>((row[i] >> (8 - Depth * (k + 1))) & kValueMask);
    for (int k = 0; k < width % kPerByte; ++k)
        out[k] = static_cast<std::uint8_t>((row[wholeBytes] >> (8 - Depth * (k + 1))) & kValueMask);
}

void CopyRow8(const std::uint8_t* row, int width, std::uint8_t* out) { std::memcpy(out, row, static_cast<std::size_t>(width)); }

using RowUnpacker = void (*)(const std::uint8_t* row, int width, std::uint8_t* out);

RowUnpacker UnpackerFor(int depth) {
    switch (depth) {
        case 1: return UnpackRow<1>;
        case 2: return UnpackRow<2>;
        case 4: return UnpackRow<4>;
        default: return CopyRow8;
    }
}

bool UnpackIndices(ByteCursor& cursor, const Layout& layout, std::uint8_t* indices) {
    const std::uint8_t* rows = TakeRows(cursor, layout);
    if (!rows) return false;
    RowUnpacker unpack = UnpackerFor(layout.header.bitCount);
    auto unpackRows = [&](int first, int end) noexcept {
        for (int fileRow = first; fileRow < end; ++fileRow)
            unpack(rows + StrideOf(layout) * fileRow, layout.width, &indices[PictureRow(layout, fileRow) * layout.width]);
    };
    RunInBands(layout.height, MinimumRowsPerBand(layout.width), unpackRows);
    return true;
}

// Indices to their colours, a band of pixels at a time.
void ColourIndices(const std::uint8_t* indices, std::size_t count, const std::uint32_t* table, std::uint32_t* out) {
    constexpr int kPixelsPerPart = 1 << 14;
    const int parts = static_cast<int>((count + kPixelsPerPart - 1) / kPixelsPerPart);
    auto colourParts = [&](int first, int end) noexcept {
        std::size_t from = static_cast<std::size_t>(first) * kPixelsPerPart;
        std::size_t to = std::min(count, static_cast<std::size_t>(end) * kPixelsPerPart);
        for (std::size_t i = from; i < to; ++i) out[i] = table[indices[i]];
    };
    RunInBands(parts, 2, colourParts);
}

bool KeepStoredRows(const std::uint8_t* data, const std::uint8_t* rows, const Layout& layout, int bytesPerPixel,
                    DecodedImage& image);

// The highest index in uncompressed rows of 1, 2, 4 or 8 bits: the largest value at each place in a
// byte, place by place (loops the compiler works through many bytes at a time); the pixels of a row's
// last byte that shares it with the padding one by one.
int HighestPackedIndex(const std::uint8_t* rows, const Layout& layout) {
    const int depth = layout.header.bitCount, perByte = 8 / depth;
    const int whole = layout.width / perByte;
    const unsigned mask = (1u << depth) - 1;
    int highest = 0;
    for (int k = 0; k < perByte; ++k) {
        const int shift = 8 - depth * (k + 1);
        const auto placeMask = static_cast<std::uint8_t>(mask << shift);
        std::uint8_t most = 0;
        for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
            const std::uint8_t* row = rows + StrideOf(layout) * fileRow;
            for (int i = 0; i < whole; ++i) most = std::max(most, static_cast<std::uint8_t>(row[i] & placeMask));
        }
        highest = std::max(highest, most >> shift);
    }
    for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
        const std::uint8_t* row = rows + StrideOf(layout) * fileRow;
        for (int x = whole * perByte; x < layout.width; ++x)
            highest = std::max(highest, static_cast<int>(row[x / perByte] >> (8 - depth * (x % perByte + 1)) & mask));
    }
    return highest;
}

// Uncompressed rows are left as they are, once every index in them is in the table.
bool KeepPackedIndices(ByteCursor& cursor, const Layout& layout, const DecodeOptions& options,
                       std::vector<std::uint32_t>& table, DecodedImage& image, std::string* reason) {
    const std::uint8_t* rows = TakeRows(cursor, layout);
    if (!rows) return false;  // checked by the caller
    // A table of every value the depth can hold has every index; a shorter one is checked.
    const bool everyValue = table.size() >= (std::size_t{1} << layout.header.bitCount);
    const int highest = everyValue ? 0 : HighestPackedIndex(rows, layout);
    if (highest >= static_cast<int>(table.size()))
        return Refuse(reason, "is damaged: its pixels use colour " + std::to_string(highest) + " of a table of " +
                                  std::to_string(table.size()));
    if (options.replaceFirstPixelColour) table[rows[0] >> (8 - layout.header.bitCount)] = options.replacementColour;
    KeepStoredRows(cursor.start(), rows, layout, 0, image);
    image.packedDepth = layout.header.bitCount;
    image.table = std::move(table);
    return true;
}

bool DecodeIndexed(ByteCursor& cursor, const Layout& layout, const DecodeOptions& options, DecodedImage& image,
                   std::string* reason) {
    std::vector<std::uint32_t> table;
    if (!ReadColourTable(cursor, layout, table, reason)) return false;
    const std::uint64_t pixelStart = PixelStart(cursor, layout);
    if (layout.pixelOffset != 0) cursor.seek(layout.pixelOffset);
    // Uncompressed rows must all be there before anything is allocated for them.
    if (cursor.failed() || (!IsRle(layout.header.compression) && !cursor.has(RowBytes(layout))))
        return Refuse(reason, PixelsCutShort(cursor, layout, pixelStart));
    if (options.keepStoredRows && !IsRle(layout.header.compression))
        return KeepPackedIndices(cursor, layout, options, table, image, reason);
    // Run-length files may skip pixels, which then hold index 0; unpacked rows write every index.
    PixelIndices indices;
    if (IsRle(layout.header.compression)) indices.assign(static_cast<std::size_t>(layout.width) * layout.height, 0);
    else indices.resize(static_cast<std::size_t>(layout.width) * layout.height);
    bool decoded = IsRle(layout.header.compression)
                       ? DecodeRle(cursor, layout.header.compression, layout.width, layout.height, RleInput::kBitmapFile,
                                   indices.data())
                       : UnpackIndices(cursor, layout, indices.data());
    if (!decoded && cursor.failed())
        return Refuse(reason, CutShortInside(cursor.size(), ", inside its compressed rows"));
    if (!decoded) return Refuse(reason, "is damaged: its compressed rows run past the picture's edge");
    // An index beyond the table is a broken file, not a colour to guess.
    std::uint8_t highest = *std::max_element(indices.begin(), indices.end());
    if (highest >= table.size())
        return Refuse(reason, "is damaged: its pixels use colour " + std::to_string(highest) + " of a table of " +
                                  std::to_string(table.size()));
    if (options.replaceFirstPixelColour)
        table[indices[PictureRow(layout, 0) * layout.width]] = options.replacementColour;
    if (options.keepStoredRows) {
        image.indices = std::move(indices);
        image.table = std::move(table);
        return true;
    }
    image.pixels.resize(indices.size());
    ColourIndices(indices.data(), indices.size(), table.data(), image.pixels.data());
    return true;
}

// Blue, green, red bytes to 0x00RRGGBB words. All but the last pixel are read as one little-endian
// word, whose fourth byte (the next pixel's blue) is masked off; the last pixel's word could reach
// past the file's end, so it is read byte by byte.
void ExpandBgr24Row(const std::uint8_t* p, int width, std::uint32_t* out) {
    for (int x = 0; x + 1 < width; ++x, p += 3) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        out[x] = le32toh(word) & 0xFFFFFF;
    }
    out[width - 1] = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Leaves the picture in the file's rows, which TakeRows has checked are all there.
bool KeepStoredRows(const std::uint8_t* data, const std::uint8_t* rows, const Layout& layout, int bytesPerPixel,
                    DecodedImage& image) {
    auto stride = static_cast<std::ptrdiff_t>(StrideOf(layout));
    image.stored.bytesPerPixel = bytesPerPixel;
    image.stored.topOffset = static_cast<std::size_t>(rows - data) +
                             (layout.topDown ? 0 : static_cast<std::size_t>(stride) * (layout.height - 1));
    image.stored.step = layout.topDown ? stride : -stride;
    return true;
}

bool DecodeBgr24(ByteCursor& cursor, const Layout& layout, const DecodeOptions& options, DecodedImage& image) {
    const std::uint8_t* rows = TakeRows(cursor, layout);
    if (!rows) return false;  // checked by the caller
    if (options.keepStoredRows) return KeepStoredRows(cursor.start(), rows, layout, 3, image);
    image.pixels.resize(static_cast<std::size_t>(layout.width) * layout.height);
    std::uint32_t* pixels = image.pixels.data();
    auto expandRows = [&](int first, int end) noexcept {
        for (int fileRow = first; fileRow < end; ++fileRow)
            ExpandBgr24Row(rows + StrideOf(layout) * fileRow, layout.width, &pixels[PictureRow(layout, fileRow) * layout.width]);
    };
    RunInBands(layout.height, MinimumRowsPerBand(layout.width), expandRows);
    return true;
}

// 32-bit pixels of blue, green, red and an unused or alpha byte, the commonest kind: the word is
// the colour once its top byte is cleared.
bool IsPlainBgrx(const Bitfields& fields) {
    return fields.red.mask == 0xFF0000 && fields.green.mask == 0xFF00 && fields.blue.mask == 0xFF;
}

void CopyBgrxRow(const std::uint8_t* p, int width, std::uint32_t* out) {
    for (int x = 0; x < width; ++x, p += 4) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        out[x] = le32toh(word) & 0xFFFFFF;
    }
}

// The channels are copied in, so that the compiler need not read them again after every word
// written (as far as it knows, a write could change them).
void MaskedRow(Bitfields fields, const std::uint8_t* p, int bytesPerPixel, int width, std::uint32_t* out) {
    for (int x = 0; x < width; ++x, p += bytesPerPixel) {
        std::uint32_t value = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
        if (bytesPerPixel == 4) value |= std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        out[x] = std::uint32_t{ChannelValue(fields.red, value)} << 16 |
                 std::uint32_t{ChannelValue(fields.green, value)} << 8 | ChannelValue(fields.blue, value);
    }
}

// Pictures of at least kSixteenBitValues pixels keep their rows and a table of every colour a 16-bit
// pixel can hold, which costs about what unmasking as many pixels does to fill; smaller ones are
// unmasked pixel by pixel.

bool KeepsSixteenBitRows(const Layout& layout, const DecodeOptions& options) {
    return options.keepStoredRows && layout.header.bitCount == 16 &&
           static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) >= kSixteenBitValues;
}

void FillSixteenBitColours(const Bitfields& fields, PixelWords& colours) {
    colours.resize(kSixteenBitValues);
    auto fill = [&](int first, int end) noexcept {
        for (int value = first; value < end; ++value) {
            auto v = static_cast<std::uint32_t>(value);
            colours[static_cast<std::size_t>(value)] = std::uint32_t{ChannelValue(fields.red, v)} << 16 |
                                                       std::uint32_t{ChannelValue(fields.green, v)} << 8 |
                                                       ChannelValue(fields.blue, v);
        }
    };
    RunInBands(static_cast<int>(kSixteenBitValues), 1 << 13, fill);
}

bool DecodeMasked(ByteCursor& cursor, const Layout& layout, const DecodeOptions& options, DecodedImage& image,
                  std::string* reason) {
    Bitfields fields;
    if (!MakeBitfields(layout.masks, layout.header.bitCount, fields))
        return Refuse(reason, "is damaged: its colour masks do not make colours");
    const std::uint8_t* rows = TakeRows(cursor, layout);
    if (!rows) return false;  // checked by the caller
    const int bytesPerPixel = layout.header.bitCount / 8;
    const bool plainBgrx = bytesPerPixel == 4 && IsPlainBgrx(fields);
    if (plainBgrx && options.keepStoredRows) return KeepStoredRows(cursor.start(), rows, layout, 4, image);
    if (KeepsSixteenBitRows(layout, options)) {
        FillSixteenBitColours(fields, image.sixteenBitColours);
        return KeepStoredRows(cursor.start(), rows, layout, 2, image);
    }
    image.pixels.resize(static_cast<std::size_t>(layout.width) * layout.height);
    std::uint32_t* pixels = image.pixels.data();
    auto unmaskRows = [&](int first, int end) noexcept {
        for (int fileRow = first; fileRow < end; ++fileRow) {
            const std::uint8_t* p = rows + StrideOf(layout) * fileRow;
            std::uint32_t* out = &pixels[PictureRow(layout, fileRow) * layout.width];
            if (plainBgrx) CopyBgrxRow(p, layout.width, out);
            else MaskedRow(fields, p, bytesPerPixel, layout.width, out);
        }
    };
    RunInBands(layout.height, MinimumRowsPerBand(layout.width), unmaskRows);
    return true;
}

// The alpha mask of a 32-bit picture: its bitfields' fourth, or the one its header holds; 0 for none.
std::uint32_t AlphaMask(const Layout& layout) {
    const InfoHeader& header = layout.header;
    if (header.bitCount != 32) return 0;
    if (header.compression == BI_BITFIELDS || header.compression == BI_ALPHABITFIELDS) return layout.masks[3];
    return header.compression == BI_RGB && header.masksInHeader ? header.masks[3] : 0;
}

// A pixel's 32-bit word in a row of 32-bit pixels.
std::uint32_t WordAt(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Whether some pixel is neither opaque nor, with every other, of alpha 0: only then does the picture
// carry its opacity. Files that leave the byte unused write zeros there, and most that use it are opaque
// everywhere; telling so reads the rows without writing anything.
bool HasOpacityPixelByPixel(const std::uint8_t* rows, const Layout& layout, const ChannelMask& alpha) {
    bool seen = false, translucent = false;
    for (int fileRow = 0; fileRow < layout.height && !(seen && translucent); ++fileRow) {
        const std::uint8_t* p = rows + StrideOf(layout) * fileRow;
        for (int x = 0; x < layout.width; ++x, p += 4) {
            const std::uint32_t value = ChannelValue(alpha, WordAt(p));
            seen = seen || value != 0;
            translucent = translucent || value != 255;
        }
    }
    return seen && translucent;
}

// The same for an alpha of up to 8 bits, which reads 0 only when its bits are all clear and 255 only
// when they are all set: told from the OR and the AND of every word, a row at a time.
bool HasOpacity(const std::uint8_t* rows, const Layout& layout, const ChannelMask& alpha) {
    if (alpha.bits > 8) return HasOpacityPixelByPixel(rows, layout, alpha);
    std::uint32_t any = 0, every = 0xFFFFFFFF;
    for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
        const std::uint8_t* p = rows + StrideOf(layout) * fileRow;
        for (int x = 0; x < layout.width; ++x) {
            std::uint32_t word;
            std::memcpy(&word, p + 4 * static_cast<std::size_t>(x), 4);
            any |= word, every &= word;
        }
        if ((le32toh(any) & alpha.mask) != 0 && (le32toh(every) & alpha.mask) != alpha.mask) return true;
    }
    return false;
}

// Every pixel's opacity, read from rows that DecodePixels has checked are all there; none for a
// picture without opacity (HasOpacity).
bool ReadAlpha(const std::uint8_t* rows, const Layout& layout, DecodedImage& image, std::string* reason) {
    ChannelMask alpha;
    const std::uint32_t mask = AlphaMask(layout);
    if (mask == 0) return true;
    if (!MakeAlphaChannel(mask, alpha)) return Refuse(reason, "is damaged: its alpha mask is not one run of bits");
    if (!HasOpacity(rows, layout, alpha)) return true;
    image.alpha.resize(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height));
    for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
        const std::uint8_t* p = rows + StrideOf(layout) * fileRow;
        std::uint8_t* out = &image.alpha[PictureRow(layout, fileRow) * static_cast<std::size_t>(layout.width)];
        for (int x = 0; x < layout.width; ++x, p += 4) out[x] = ChannelValue(alpha, WordAt(p));
    }
    return true;
}

bool DecodePixels(ByteCursor& cursor, const Layout& layout, const DecodeOptions& options, DecodedImage& image,
                  std::string* reason) {
    if (layout.header.bitCount <= 8) return DecodeIndexed(cursor, layout, options, image, reason);
    // Direct colour: whatever table or gap lies before the pixel offset is passed over.
    const std::uint64_t pixelStart = PixelStart(cursor, layout);
    if (layout.pixelOffset != 0) {
        if (layout.pixelOffset < cursor.position()) return Refuse(reason, PixelsInsideHeaders(layout));
        cursor.seek(layout.pixelOffset);
    }
    if (cursor.failed() || !cursor.has(RowBytes(layout))) return Refuse(reason, PixelsCutShort(cursor, layout, pixelStart));
    if (layout.header.bitCount == 24) return DecodeBgr24(cursor, layout, options, image);
    const std::uint8_t* rows = cursor.start() + cursor.position();
    return DecodeMasked(cursor, layout, options, image, reason) && ReadAlpha(rows, layout, image, reason);
}

}  // namespace

bool DecodeBmp(const std::uint8_t* data, std::size_t size, const DecodeOptions& options, DecodedImage& image,
               std::string* reason) {
    image = DecodedImage{};
    ByteCursor cursor(data, size);
    Layout layout;
    if (!ReadLayout(cursor, options, layout, reason)) return false;
    bool decoded = false;
    try {
        decoded = DecodePixels(cursor, layout, options, image, reason);
        if (decoded && cursor.failed())
            decoded = Refuse(reason, CutShortInside(size, ", before its pixels do"));
    } catch (const std::bad_alloc&) {
        decoded = Refuse(reason, kImageOutOfMemory);
    }
    if (!decoded) {
        image = DecodedImage{};
        return false;
    }
    image.width = layout.width;
    image.height = layout.height;
    return true;
}

}  // namespace platform::bmp
