// The information headers of bitmap files, one version after another, read into one record.
#pragma once

#include <cstdint>

#include "platform/base/byte_cursor.h"

namespace platform::bmp {

// Known versions, by the size the header declares for itself.
enum class HeaderVersion {
    Os2V1,       // 12 bytes: 16-bit sizes, 3-byte colour table entries
    Os2V2Short,  // 16 bytes: the first fields of Os2V2
    Os2V2,       // 20 to 64 bytes: the 40-byte layout (with OS/2's compressions), then OS/2 fields
    Info,        // 40 bytes
    V2,          // 52 bytes: Info + red, green, blue masks
    V3,          // 56 bytes: V2 + alpha mask
    V4,          // 108 bytes: V3 + colour space
    V5,          // 124 bytes: V4 + rendering intent and profile
};

// A compression that no reader here decodes, whatever its number in the file.
constexpr std::uint32_t kUnsupportedCompression = 0xFFFFFFFF;

struct InfoHeader {
    HeaderVersion version = HeaderVersion::Info;
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // as stored: negative for top-down rows
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t masks[4] = {};  // red, green, blue, alpha, when the header holds them
    bool masksInHeader = false;
    int paletteEntrySize = 4;
};

// Reads the header that starts at the cursor (the size field first). False for unknown sizes or a
// header cut short; the cursor is then failed. Values are not checked here, only read.
bool ReadInfoHeader(ByteCursor& cursor, InfoHeader& header);

}  // namespace platform::bmp
