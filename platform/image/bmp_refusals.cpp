// The reasons of refused files: a table of the signatures that other kinds of file start with.
#include "platform/image/bmp_refusals.h"

#include "platform/image/bmp_format.h"

#include <cstring>

namespace platform::bmp {
namespace {

struct Signature {
    std::size_t offset;
    const char* bytes;
    std::size_t length;
    const char* kind;
};

// The first bytes of the kinds of file most often mistaken for a bitmap (by a renamed file, or a
// wrong name in a list).
constexpr Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1a\n", 8, "a PNG image"},
    {0, "\xFF\xD8\xFF", 3, "a JPEG image"},
    {0, "GIF87a", 6, "a GIF image"},
    {0, "GIF89a", 6, "a GIF image"},
    {0, "II*\0", 4, "a TIFF image"},
    {0, "MM\0*", 4, "a TIFF image"},
    {8, "WEBP", 4, "a WebP image"},
    {8, "AVI ", 4, "an AVI clip"},
    {0, "\0\0\1\0", 4, "an icon"},
    {0, "%PDF", 4, "a PDF document"},
    {0, "PK\3\4", 4, "a ZIP archive"},
    {0, "BA", 2, "an OS/2 bitmap array"},
    {4, "ftyp", 4, "an MPEG-4 video"},
    {0, "\x1A\x45\xDF\xA3", 4, "a Matroska video"},
    {0, "\x7F" "ELF", 4, "a program"},
    {0, "#!", 2, "a script"},
};

}  // namespace
}  // namespace platform::bmp

namespace platform {

// Text: printable ASCII, white space and the bytes of UTF-8 sequences, in the first few hundred bytes.
bool StartsAsText(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kLooked = 512;
    for (std::size_t i = 0; i < size && i < kLooked; ++i) {
        std::uint8_t c = data[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == 0x7F) return false;
    }
    return true;
}

const char* KnownKindOfFile(const std::uint8_t* data, std::size_t size) {
    for (const bmp::Signature& signature : bmp::kSignatures) {
        if (size >= signature.offset + signature.length &&
            std::memcmp(data + signature.offset, signature.bytes, signature.length) == 0) {
            return signature.kind;
        }
    }
    return nullptr;
}

}  // namespace platform

namespace platform::bmp {

std::string NotABitmap(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return "is empty";
    if (const char* kind = KnownKindOfFile(data, size)) return std::string("is not a bitmap (it starts like ") + kind + ")";
    if (StartsAsText(data, size)) return "is not a bitmap (it starts like a text file)";
    return "is not a bitmap (it does not start with \"BM\")";
}

std::string CutShort(std::size_t size, std::uint64_t needed) {
    return CutShortInside(size, "").append(" of ").append(std::to_string(needed));
}

std::string CutShortInside(std::size_t size, const char* where) {
    return "is cut short: it ends at byte " + std::to_string(size) + where;
}

}  // namespace platform::bmp
