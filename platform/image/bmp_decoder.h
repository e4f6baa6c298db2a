// The bitmap file decoder: a whole file's bytes in, true-colour pixels out, or a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory/pixel_words.h"

namespace platform::bmp {

struct DecodeOptions {
    // Refuse images whose 32-bit pixels would need more bytes than this.
    std::uint64_t maxPixelBytes = std::uint64_t{1} << 30;
    // For images with a colour table: the entry used by the first pixel stored in the file takes
    // this colour (0x00RRGGBB).
    bool replaceFirstPixelColour = false;
    std::uint32_t replacementColour = 0xFFFFFF;
    // 24-bit pictures, 32-bit ones of blue, green, red and an unused byte, and 16-bit ones of at
    // least 65536 pixels are left in the file's rows (DecodedImage::stored), uncompressed ones with a
    // colour table too (DecodedImage::packedDepth, with the table), and run-length ones are left as
    // indices and table (DecodedImage::indices), instead of being expanded to words.
    bool keepStoredRows = false;
};

// Where a picture left in its file's rows lies in the decoded buffer.
struct StoredLayout {
    int bytesPerPixel = 0;        // 2, 3 or 4; 0 when the picture was expanded to words or is packed
    std::size_t topOffset = 0;    // offset of the picture's top row
    std::ptrdiff_t step = 0;      // from one picture row to the next: negative for bottom-up files
};

struct DecodedImage {
    int width = 0;
    int height = 0;
    PixelWords pixels;  // 0x00RRGGBB, top row first; empty when the picture is kept in another form
    StoredLayout stored;
    PixelWords sixteenBitColours;      // stored 16-bit pictures: the colour of each of the 65536 values
    PixelIndices indices;              // top row first, each below table.size(); or empty
    int packedDepth = 0;               // 1, 2, 4 or 8 when the picture is left in its packed rows (stored); else 0
    std::vector<std::uint32_t> table;  // the colours of indices (0x00RRGGBB), the replacement made
    // 32-bit pictures with an alpha mask (in a V3 or later header, or BI_ALPHABITFIELDS): each pixel's
    // opacity, 0 to 255, top row first. Empty for every other picture, and for one whose alpha is 0
    // everywhere, which is a file that leaves the byte unused, not a picture nobody could see.
    std::vector<std::uint8_t> alpha;
};

// False, with image left empty, for anything that is not a complete, consistent bitmap file of a
// kind this decoder reads; reason (when not null) then says why, in words that follow the file's name
// ("is cut short: it ends at byte 566 of 1078"). Nothing outside data[0, size) is read.
bool DecodeBmp(const std::uint8_t* data, std::size_t size, const DecodeOptions& options, DecodedImage& image,
               std::string* reason = nullptr);

}  // namespace platform::bmp
