// One small reader per header version, each extending the one before it.
#include "platform/image/bmp_headers.h"

#include <optional>

#include "platform/graphics/gdi.h"
#include "platform/image/bmp_format.h"

namespace platform::bmp {
namespace {

// The 40-byte sizes of OS/2 2.x and of the Info header coincide with 52 and 56 only by accident;
// those two sizes are read as the Info extensions, as the common decoders do.
std::optional<HeaderVersion> VersionForSize(std::uint32_t size) {
    switch (size) {
        case 12: return HeaderVersion::Os2V1;
        case 16: return HeaderVersion::Os2V2Short;
        case 40: return HeaderVersion::Info;
        case 52: return HeaderVersion::V2;
        case 56: return HeaderVersion::V3;
        case 108: return HeaderVersion::V4;
        case 124: return HeaderVersion::V5;
        default: break;
    }
    if (size > 16 && size <= 64 && size % 2 == 0) return HeaderVersion::Os2V2;
    return std::nullopt;
}

// Offsets count from the start of the header (its size field at 0).
// 4 width (u16), 6 height (u16), 8 planes, 10 bit count.
void ReadOs2V1(ByteCursor& cursor, InfoHeader& header) {
    header.width = cursor.u16();
    header.height = cursor.u16();
    header.planes = cursor.u16();
    header.bitCount = cursor.u16();
    header.paletteEntrySize = 3;
}

// 4 width, 8 height, 12 planes, 14 bit count: the 16-byte form, and the start of every later one.
void ReadOs2V2Short(ByteCursor& cursor, InfoHeader& header) {
    header.width = cursor.s32();
    header.height = cursor.s32();
    header.planes = cursor.u16();
    header.bitCount = cursor.u16();
}

// OS/2 2.x may end after any field: 16 compression, 20 image size, 24/28 resolution, 32 colours used,
// 36 colours important, then OS/2's own fields up to 64, which nothing here needs.
void ReadOs2V2(ByteCursor& cursor, InfoHeader& header) {
    ReadOs2V2Short(cursor, header);
    std::uint32_t read = 16;
    if (header.size >= 20) header.compression = cursor.u32(), read = 20;
    if (header.size >= 36) cursor.skip(12), header.coloursUsed = cursor.u32(), read = 36;
    cursor.skip(header.size - read);
    // OS/2's compressions 3 and 4 are Huffman and 24-bit RLE, not the bitfields of the same numbers.
    if (header.compression > BI_RLE4) header.compression = kUnsupportedCompression;
}

// 16 compression, 20 image size, 24 x resolution, 28 y resolution, 32 colours used, 36 colours important.
void ReadInfo(ByteCursor& cursor, InfoHeader& header) {
    ReadOs2V2Short(cursor, header);
    header.compression = cursor.u32();
    cursor.skip(12);  // image size (recomputed), resolutions
    header.coloursUsed = cursor.u32();
    cursor.skip(4);  // colours important
}

// 40 red mask, 44 green mask, 48 blue mask.
void ReadV2(ByteCursor& cursor, InfoHeader& header) {
    ReadInfo(cursor, header);
    for (int i = 0; i < 3; ++i) header.masks[i] = cursor.u32();
    header.masksInHeader = true;
}

// 52 alpha mask.
void ReadV3(ByteCursor& cursor, InfoHeader& header) {
    ReadV2(cursor, header);
    header.masks[3] = cursor.u32();
}

// 56 colour space type, 60 end points (36 bytes), 96 gamma of red, green, blue: not used for display.
void ReadV4(ByteCursor& cursor, InfoHeader& header) {
    ReadV3(cursor, header);
    cursor.skip(52);
}

// 108 intent, 112 profile offset, 116 profile size, 120 reserved: the profile is not applied.
void ReadV5(ByteCursor& cursor, InfoHeader& header) {
    ReadV4(cursor, header);
    cursor.skip(16);
}

}  // namespace

bool ReadInfoHeader(ByteCursor& cursor, InfoHeader& header) {
    header = InfoHeader{};
    header.size = cursor.u32();
    std::optional<HeaderVersion> version = VersionForSize(header.size);
    if (cursor.failed() || !version) return false;
    header.version = *version;
    switch (header.version) {
        case HeaderVersion::Os2V1: ReadOs2V1(cursor, header); break;
        case HeaderVersion::Os2V2Short: ReadOs2V2Short(cursor, header); break;
        case HeaderVersion::Os2V2: ReadOs2V2(cursor, header); break;
        case HeaderVersion::Info: ReadInfo(cursor, header); break;
        case HeaderVersion::V2: ReadV2(cursor, header); break;
        case HeaderVersion::V3: ReadV3(cursor, header); break;
        case HeaderVersion::V4: ReadV4(cursor, header); break;
        case HeaderVersion::V5: ReadV5(cursor, header); break;
    }
    return !cursor.failed();
}

}  // namespace platform::bmp

namespace platform {

bool StartsAsBitmapFile(const std::uint8_t* head, std::size_t size) {
    constexpr std::size_t kHeaderSizeAt = 14;
    if (size < 2 || head[0] != 'B' || head[1] != 'M') return false;
    if (size < kBitmapSignatureBytes) return true;  // cut short: the loader says so
    ByteCursor headerSize(head + kHeaderSizeAt, kBitmapSignatureBytes - kHeaderSizeAt);
    return bmp::VersionForSize(headerSize.u32()).has_value();
}

}  // namespace platform
