// Facts of the bitmap file format that the image service shares: what makes a file a bitmap file, and the
// codes of run-length rows (BI_RLE8, BI_RLE4), which the AVI file library's RLE8 encoder writes too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Run-length rows are pairs of bytes. A first byte of 1 to 255 is a run: that many pixels of the index
// that follows (RLE4: of its two nibbles in turn). A first byte of 0 is an escape, which the second
// byte tells:
constexpr std::uint8_t kRleEscape = 0;
constexpr std::uint8_t kRleEndOfLine = 0;
constexpr std::uint8_t kRleEndOfBitmap = 1;
constexpr std::uint8_t kRleMove = 2;           // then two bytes: pixels to the right, rows up
constexpr std::uint8_t kRleFirstAbsolute = 3;  // 3 to 255: that many indices as they stand, padded to a word

// A bitmap file starts with "BM" and, 14 bytes in, the size of its information header.
constexpr std::size_t kBitmapSignatureBytes = 18;

// Whether the first bytes of a file (size of them, kBitmapSignatureBytes are enough) are those of a bitmap
// file: "BM", then, where they reach that far, the size of a header that the image loader reads.
bool StartsAsBitmapFile(const std::uint8_t* head, std::size_t size);

// What a file starting with these bytes holds, when it starts like one of the common kinds of file that
// are taken for a bitmap or for a clip ("a PNG image", "an MPEG-4 video", "a program"), else null.
const char* KnownKindOfFile(const std::uint8_t* head, std::size_t size);
// Whether the first bytes are those of a text: printable ASCII, white space and UTF-8.
bool StartsAsText(const std::uint8_t* head, std::size_t size);

}  // namespace platform
