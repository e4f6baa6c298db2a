// The walk of GIF blocks, PNG chunks, a Matroska segment's size and MPEG-TS packets, read through one
// checked cursor over the file: every read is checked against the file's size, and the first failure
// sticks. FFmpeg's GIF reader takes a file's end for a picture's last sub-block, its animated PNG reader
// stops quietly where the file does and skips chunks between pictures unchecked, and neither a Matroska
// file cut inside its segment nor an MPEG-TS stream cut inside a packet shows in what they return.
#include "platform/media/decoder/file_ends.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavutil/crc.h>
}

namespace platform::media {
namespace {

// Reads a file forward through a buffer of its own. Reading past the file's end marks the file cut
// (cut()); a read error of the system stops the walk without a verdict (failed() alone).
class FileCursor {
public:
    FileCursor(int file, std::uint64_t size) : file_(file), size_(size) {}

    bool failed() const { return failed_; }
    bool cut() const { return cut_; }
    std::uint64_t position() const { return position_; }
    std::uint64_t size() const { return size_; }
    bool atEnd() const { return !failed_ && position_ == size_; }

    std::uint8_t u8() {
        std::uint8_t byte = 0;
        read(1, [&](const std::uint8_t* bytes, std::size_t) { byte = bytes[0]; });
        return byte;
    }
    std::uint32_t be32() {
        std::uint32_t value = 0;
        read(4, [&](const std::uint8_t* bytes, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
        });
        return value;
    }
    // Fills out with count bytes, or fails.
    void bytes(std::uint8_t* out, std::size_t count) {
        std::size_t at = 0;
        read(count, [&](const std::uint8_t* bytes, std::size_t pieceBytes) {
            std::memcpy(out + at, bytes, pieceBytes);
            at += pieceBytes;
        });
    }
    void skip(std::uint64_t count) {
        if (!reserve(count)) return;
        position_ += count;
    }
    // Ends the walk without a verdict: what follows is nothing this walk can read.
    void stop() { failed_ = true; }
    // Hands the next count bytes to take in pieces, in order; nothing when they are not all in the file.
    template <typename Take>
    void read(std::uint64_t count, Take take) {
        if (!reserve(count)) return;
        while (count > 0) {
            if (!fill()) return;
            const std::size_t piece = static_cast<std::size_t>(
                std::min<std::uint64_t>(count, bufferStart_ + buffered_ - position_));
            take(buffer_ + (position_ - bufferStart_), piece);
            position_ += piece;
            count -= piece;
        }
    }

private:
    // Whether count more bytes are in the file; marks the cut when not.
    bool reserve(std::uint64_t count) {
        if (failed_) return false;
        if (count > size_ - position_) {
            failed_ = cut_ = true;
            return false;
        }
        return true;
    }
    // Makes the byte at position_ part of the buffer.
    bool fill() {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + buffered_) return true;
        for (;;) {
            ssize_t got = pread(file_, buffer_, sizeof buffer_, static_cast<off_t>(position_));
            if (got > 0) {
                bufferStart_ = position_;
                buffered_ = static_cast<std::size_t>(got);
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            failed_ = true;  // a read error, or the file shrank while it was read
            return false;
        }
    }

    int file_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::uint64_t bufferStart_ = 0;
    std::size_t buffered_ = 0;
    bool failed_ = false;
    bool cut_ = false;
    std::uint8_t buffer_[64 * 1024];
};

std::uint32_t Be32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

FileEnds Cut(int picture, bool insidePicture) {
    FileEnds ends;
    ends.verdict = FileEnds::kCutShort;
    ends.picture = picture;
    ends.insidePicture = insidePicture;
    return ends;
}

FileEnds Damaged(int picture, const char* detail) {
    FileEnds ends;
    ends.verdict = FileEnds::kDamaged;
    ends.picture = picture;
    std::snprintf(ends.detail, sizeof ends.detail, "%s", detail);
    return ends;
}

// What a walk that stopped on a failure found: a cut, or nothing to say after a read error.
FileEnds Stopped(const FileCursor& file, int picture, bool insidePicture) {
    return file.cut() ? Cut(picture, insidePicture) : FileEnds{};
}

// ---- GIF: a header and screen descriptor, then extension and image blocks, then the trailer ----------

constexpr std::uint8_t kGifExtension = 0x21;
constexpr std::uint8_t kGifImage = 0x2C;
constexpr std::uint8_t kGifTrailer = 0x3B;
constexpr std::uint8_t kGifHasColourTable = 0x80;

// The size of the colour table that a packed field announces.
std::uint64_t GifColourTableBytes(std::uint8_t packed) {
    return (packed & kGifHasColourTable) ? 3u << ((packed & 7) + 1) : 0;
}

// Steps over a chain of sub-blocks and its zero-length terminator.
void SkipSubBlocks(FileCursor& file) {
    for (std::uint8_t size; (size = file.u8()) != 0 && !file.failed();) file.skip(size);
}

FileEnds WalkGif(FileCursor& file) {
    file.skip(6);  // "GIF87a" or "GIF89a"
    file.skip(4);  // logical screen width, height
    const std::uint8_t packed = file.u8();
    file.skip(2);  // background colour index, pixel aspect ratio
    file.skip(GifColourTableBytes(packed));
    int pictures = 0;
    while (!file.failed()) {
        const std::uint8_t block = file.u8();
        if (file.failed()) break;
        if (block == kGifTrailer) return {};
        if (block == kGifExtension) {
            file.skip(1);  // label
            SkipSubBlocks(file);
        } else if (block == kGifImage) {
            file.skip(8);  // left, top, width, height
            file.skip(GifColourTableBytes(file.u8()));
            file.skip(1);  // LZW minimum code size
            SkipSubBlocks(file);
            if (file.failed()) return Stopped(file, pictures + 1, true);
            ++pictures;
        } else {
            return Damaged(pictures + 1, "is broken in the file (a block of no known kind)");
        }
    }
    return Stopped(file, pictures + 1, false);
}

// ---- PNG and animated PNG: the signature, then chunks of length, type, data and CRC, up to IEND --------

constexpr std::uint32_t kMaxPngChunk = 0x7FFFFFFFu;  // lengths are 31 bits

constexpr std::uint32_t ChunkType(const char (&name)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 | std::uint32_t{static_cast<std::uint8_t>(name[3])};
}

constexpr std::uint32_t kIend = ChunkType("IEND");
constexpr std::uint32_t kActl = ChunkType("acTL");
constexpr std::uint32_t kFctl = ChunkType("fcTL");

FileEnds WalkPng(FileCursor& file) {
    const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE_LE);
    file.skip(8);  // the signature
    int declaredPictures = 0;  // acTL's count; 0 for a still image
    int picture = 1;           // the picture the chunks belong to: fcTL starts each after the first
    int controls = 0;          // fcTL chunks so far
    while (!file.failed()) {
        // Offset 0: length; 4: type; 8: data; 8 + length: CRC of type and data.
        const std::uint32_t length = file.be32();
        std::uint8_t typeBytes[4] = {};
        file.bytes(typeBytes, sizeof typeBytes);
        if (file.failed()) break;
        const std::uint32_t type = Be32(typeBytes);
        char name[5] = {};
        for (int i = 0; i < 4; ++i) {
            const char c = static_cast<char>(typeBytes[i]);
            name[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
        }
        char detail[sizeof FileEnds{}.detail];
        if (length > kMaxPngChunk) {
            std::snprintf(detail, sizeof detail, "is broken in the file (its %s chunk is too long)", name);
            return Damaged(picture, detail);
        }
        if (type == kFctl && ++controls > 1) ++picture;
        std::uint32_t crc = av_crc(table, UINT32_MAX, typeBytes, sizeof typeBytes);
        std::uint8_t counts[8] = {};  // acTL: number of frames, number of plays
        std::size_t kept = 0;
        file.read(length, [&](const std::uint8_t* bytes, std::size_t count) {
            crc = av_crc(table, crc, bytes, count);
            for (std::size_t i = 0; type == kActl && i < count && kept < sizeof counts; ++i) counts[kept++] = bytes[i];
        });
        const std::uint32_t stored = file.be32();
        if (file.failed()) break;
        if ((crc ^ UINT32_MAX) != stored) {
            std::snprintf(detail, sizeof detail, "fails its checksum (in its %s chunk)", name);
            return Damaged(picture, detail);
        }
        if (type == kActl && kept == sizeof counts) {
            declaredPictures = static_cast<int>(std::min<std::uint32_t>(Be32(counts), 1u << 30));
        }
        if (type == kIend) {
            if (declaredPictures > 0 && controls < declaredPictures) {
                std::snprintf(detail, sizeof detail, "is missing: the file holds %d of the %d pictures it declares",
                              controls, declaredPictures);
                return Damaged(controls + 1, detail);
            }
            return {};
        }
    }
    return Stopped(file, picture, true);
}

// ---- Matroska: an EBML header, then the segment, whose size is declared ahead --------------------------

constexpr std::uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr std::uint32_t kSegment = 0x18538067;

// An EBML variable-length number: its first byte's leading zeros tell how many bytes follow. With
// keepMarker the length marker stays (element identifiers); unknown is set for a size of all ones.
std::uint64_t EbmlNumber(FileCursor& file, bool keepMarker, bool* unknown) {
    const std::uint8_t first = file.u8();
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8) {
        file.stop();  // no valid number starts with a zero byte
        return 0;
    }
    std::uint64_t value = keepMarker ? first : first & (0xFFu >> length);
    bool allOnes = value == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        const std::uint8_t next = file.u8();
        value = value << 8 | next;
        allOnes = allOnes && next == 0xFF;
    }
    if (unknown) *unknown = allOnes;
    return value;
}

FileEnds WalkMatroska(FileCursor& file) {
    // Top-level elements, each an identifier and a size, up to the segment.
    while (!file.failed() && !file.atEnd()) {
        const std::uint64_t id = EbmlNumber(file, true, nullptr);
        bool unknownSize = false;
        const std::uint64_t size = EbmlNumber(file, false, &unknownSize);
        if (file.failed()) return Stopped(file, 0, false);
        if (unknownSize) return {};  // a stream written live declares no size
        if (id == kSegment) return size > file.size() - file.position() ? Cut(0, false) : FileEnds{};
        file.skip(size);
    }
    return Stopped(file, 0, false);
}

// ---- MPEG-TS: packets of 188 bytes (192 with a time stamp before each, 204 with parity after) ----------

constexpr std::uint8_t kTsSync = 0x47;
constexpr std::uint64_t kTsPacketSizes[] = {188, 192, 204};

// The packet size of a stream whose first three packets start with the sync byte; 0 for none.
std::uint64_t TsPacketSize(const std::uint8_t* head, std::size_t count) {
    for (std::uint64_t size : kTsPacketSizes) {
        const std::uint64_t syncAt = size == 192 ? 4 : 0;
        if (syncAt + 2 * size < count && head[syncAt] == kTsSync && head[syncAt + size] == kTsSync &&
            head[syncAt + 2 * size] == kTsSync)
            return size;
    }
    return 0;
}

// ---- Which walk a file takes, by its first bytes ----------------------------------------------------

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The first bytes of the file, which tell its format; fewer at a short file, none after a read error.
std::size_t ReadHead(int file, std::uint8_t* head, std::size_t bytes) {
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t count = pread(file, head + got, bytes - got, static_cast<off_t>(got));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
    }
    return got;
}

FileEnds WalkByHead(int descriptor, std::uint64_t size) {
    std::uint8_t head[3 * 204 + 8] = {};
    const std::size_t count = ReadHead(descriptor, head, sizeof head);
    const bool gif = count >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
    const bool png = count >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0;
    const bool matroska = count >= 4 && Be32(head) == kEbmlHeader;
    if (!gif && !png && !matroska) {
        const std::uint64_t packet = TsPacketSize(head, count);
        return packet != 0 && size % packet != 0 ? Cut(0, false) : FileEnds{};
    }
    std::unique_ptr<FileCursor> file(new (std::nothrow) FileCursor(descriptor, size));
    if (!file) return {};  // without the memory for the walk, FFmpeg's checks alone decide
    return gif ? WalkGif(*file) : png ? WalkPng(*file) : WalkMatroska(*file);
}

}  // namespace

FileEnds CheckFileEnds(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return {};
    return WalkByHead(descriptor, static_cast<std::uint64_t>(status.st_size));
}

}  // namespace platform::media
