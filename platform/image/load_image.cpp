// LoadImageA: a bitmap file read whole, decoded by our own decoder, and made a true-colour bitmap.
#include "platform/image/load_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/row_bands.h"
#include "platform/graphics/bitmap_alpha.h"
#include "platform/graphics/bitmap_makers.h"
#include "platform/image/bmp_decoder.h"

namespace {

// The largest file worth reading: the biggest picture allowed, uncompressed, with room for headers,
// a colour profile and trailing bytes.
constexpr std::uint64_t kMaxFileBytes = platform::kMaxBitmapBytes + (std::uint64_t{16} << 20);

// The window colour of this platform's dialogs, which transparent bitmaps show through.
constexpr std::uint32_t kWindowColour = 0xFFFFFF;

// A file's bytes, not zeroed before they are read over.
struct FileBytes {
    platform::FileByteArray data;
    std::size_t size = 0;
};

// Room for a file of size bytes; a frame's file is a frame block, which the next frame's reuses.
platform::FileByteArray FileRoom(std::size_t size) {
    if (size < platform::kLeastFrameBlockBytes) {
        return platform::FileByteArray(new (std::nothrow) std::uint8_t[size ? size : 1]);
    }
    return platform::FileByteArray(static_cast<std::uint8_t*>(platform::TakeFrameBlock(size, false)),
                                   platform::ReleaseFileBytes(true));
}

// Reads size bytes from the start of a file in parts on the band threads: copying a frame out of the
// system's cache is a large share of a save, and copies of separate parts run at once.
bool ReadInParts(int fd, std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kPartBytes = std::size_t{1} << 18;
    const std::size_t parts = (size + kPartBytes - 1) / kPartBytes;
    if (parts > static_cast<std::size_t>(INT_MAX)) return false;
    std::atomic<bool> complete{true};
    auto readParts = [&](int first, int end) noexcept {
        for (int part = first; part < end && complete.load(std::memory_order_relaxed); ++part) {
            std::size_t from = static_cast<std::size_t>(part) * kPartBytes;
            const std::size_t to = std::min(size, from + kPartBytes);
            while (from < to) {
                ssize_t got = pread(fd, data + from, to - from, static_cast<off_t>(from));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {  // an error, or a file shortened while being read
                    complete = false;
                    break;
                }
                from += static_cast<std::size_t>(got);
            }
        }
    };
    platform::RunInBands(static_cast<int>(parts), 1, readParts);
    return complete;
}

// Why the calling thread's last load failed. A buffer of its own, so that noting a reason cannot fail
// and a load that runs out of memory can still say so.
constexpr const char* kNotReadAsBitmap = "cannot be read as a bitmap";
thread_local char lastFailure[256] = "cannot be read as a bitmap";

void NoteFailure(const char* reason) noexcept { std::snprintf(lastFailure, sizeof lastFailure, "%s", reason); }

bool Refuse(const char* reason) {
    NoteFailure(reason);
    return false;
}

bool Refuse(const std::string& reason) { return Refuse(reason.c_str()); }

// The system's reason, in the words of the loader's other reasons.
std::string LowerCaseReason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool RefuseOpen(int error) { return Refuse(platform::FileOpenRefusal(error)); }

bool RefuseKind(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return Refuse("is a folder, not a bitmap file");
    return Refuse("is not a regular file");
}

// The identity of the file that the thread's last load opened.
thread_local std::uint32_t lastIdentity = 0;

// Reads a regular file whole. Devices, pipes and folders are refused without being read, and the file
// is opened without waiting, so that a path to a FIFO, or one that becomes a FIFO, cannot hang the
// caller. (The file is read rather than mapped: a mapped file that another program shortens meanwhile
// would end the process on the next access.)
bool ReadWholeFile(const char* path, FileBytes& bytes) {
    struct stat status {};
    int fd = platform::OpenRegularFile(path, &status);
    if (fd < 0 && errno == ENXIO) return Refuse("is not a regular file");  // a socket
    if (fd < 0 && errno != EINVAL) return RefuseOpen(errno);
    lastIdentity = platform::FileIdentity(status);
    if (fd < 0) return RefuseKind(status);
    bool ok = true;
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > kMaxFileBytes) {
        ok = Refuse("is " + std::to_string(status.st_size >> 20) + " MB, larger than any bitmap this program takes");
    }
    if (ok) {
        bytes.size = static_cast<std::size_t>(status.st_size);
        bytes.data = FileRoom(bytes.size);
        ok = bytes.data != nullptr || Refuse(platform::kImageOutOfMemory);
    }
    ok = ok && (ReadInParts(fd, bytes.data.get(), bytes.size) || Refuse("cannot be read to its end"));
    close(fd);
    return ok;
}

HANDLE LoadBitmapFile(LPCSTR name, int width, int height, UINT flags);

}  // namespace

std::string platform::FileOpenRefusal(int error) {
    switch (error) {
        case ENOENT: return "does not exist";
        case ENOTDIR: return "does not exist (a part of its path is not a folder)";
        case EACCES: return "cannot be opened (permission denied)";
        default: return "cannot be opened (" + LowerCaseReason(error) + ")";
    }
}

const char* platform::LastImageLoadFailure() { return lastFailure; }

std::uint32_t platform::FileIdentity(const struct stat& status) {
    // FNV-1a over the fields, folded to 32 bits.
    const std::uint64_t fields[] = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                                    static_cast<std::uint64_t>(status.st_size),
                                    static_cast<std::uint64_t>(status.st_mtim.tv_sec),
                                    static_cast<std::uint64_t>(status.st_mtim.tv_nsec)};
    std::uint64_t hash = 14695981039346656037u;
    for (std::uint64_t field : fields) {
        for (int byte = 0; byte < 8; ++byte) hash = (hash ^ ((field >> (8 * byte)) & 0xFF)) * 1099511628211u;
    }
    const auto folded = static_cast<std::uint32_t>(hash ^ (hash >> 32));
    return folded ? folded : 1;
}

std::uint32_t platform::LastLoadedFileIdentity() { return lastIdentity; }

int platform::OpenRegularFile(const char* path, struct stat* status) {
    *status = {};
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = S_ISREG(status->st_mode) || status->st_mode == 0 ? errno : EINVAL;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Only bitmap files are read (LR_LOADFROMFILE); width and height 0 keep the file's own size.
HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, int width, int height, UINT flags) noexcept {
    NoteFailure(kNotReadAsBitmap);
    lastIdentity = 0;
    if (type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE) || !name || width < 0 || height < 0) return nullptr;
    try {
        HANDLE loaded = LoadBitmapFile(name, width, height, flags);
        if (!loaded && lastFailure[0] == '\0') NoteFailure(kNotReadAsBitmap);
        return loaded;
    } catch (const std::bad_alloc&) {
        NoteFailure(platform::kImageOutOfMemory);
        return nullptr;
    } catch (const std::exception&) {  // the system refused a resource that the library asked for
        NoteFailure("cannot be read (the system refused a resource)");
        return nullptr;
    }
}

namespace {

HANDLE LoadBitmapFile(LPCSTR name, int width, int height, UINT flags) {
    lastFailure[0] = '\0';
    FileBytes file;
    if (!ReadWholeFile(name, file)) return nullptr;

    platform::bmp::DecodeOptions options;
    options.maxPixelBytes = platform::kMaxBitmapBytes;
    options.replaceFirstPixelColour = (flags & LR_LOADTRANSPARENT) != 0;
    options.replacementColour = kWindowColour;
    options.keepStoredRows = true;
    platform::bmp::DecodedImage image;
    std::string refusal;
    if (!platform::bmp::DecodeBmp(file.data.get(), file.size, options, image, &refusal)) {
        Refuse(refusal);
        return nullptr;
    }

    HBITMAP picture = nullptr;
    if (image.stored.bytesPerPixel != 0) {
        platform::StoredRows rows;
        rows.top = file.data.get() + image.stored.topOffset;
        rows.step = image.stored.step;
        rows.bytesPerPixel = image.stored.bytesPerPixel;
        rows.colours = std::move(image.sixteenBitColours);
        rows.bytes = std::move(file.data);
        picture = platform::CreateBitmapFromStoredRows(image.width, image.height, std::move(rows));
    } else if (image.packedDepth != 0) {
        platform::IndexedPixels pixels;
        pixels.table = std::move(image.table);
        pixels.packed.top = file.data.get() + image.stored.topOffset;
        pixels.packed.step = image.stored.step;
        pixels.packed.depth = image.packedDepth;
        pixels.packed.bytes = std::move(file.data);
        picture = platform::CreateBitmapFromIndices(image.width, image.height, std::move(pixels));
    } else if (!image.indices.empty()) {
        file = {};  // done with before the bitmap is made
        platform::IndexedPixels pixels;
        pixels.indices = std::move(image.indices);
        pixels.table = std::move(image.table);
        picture = platform::CreateBitmapFromIndices(image.width, image.height, std::move(pixels));
    } else {
        file = {};
        picture = platform::CreateBitmapFromPixels(image.width, image.height, std::move(image.pixels));
    }
    if (picture && !image.alpha.empty() && !platform::GiveBitmapAlpha(picture, std::move(image.alpha))) {
        DeleteObject(picture);
        picture = nullptr;
    }
    if (!picture) {
        Refuse(platform::kImageOutOfMemory);
        return nullptr;
    }
    if (width == 0 && height == 0) return picture;
    auto scaled = static_cast<HBITMAP>(CopyImage(picture, IMAGE_BITMAP, width, height, LR_DEFAULTCOLOR));
    DeleteObject(picture);
    if (!scaled) Refuse("cannot be scaled (out of memory)");
    return scaled;
}

}  // namespace

HANDLE CopyImage(HANDLE image, UINT type, int width, int height, UINT flags) {
    auto picture = static_cast<HBITMAP>(image);
    BITMAP size{};
    if (type != IMAGE_BITMAP || flags != LR_DEFAULTCOLOR || GetObjectA(picture, sizeof size, &size) == 0) {
        return nullptr;
    }
    if (width == 0) width = size.bmWidth;
    if (height == 0) height = size.bmHeight;
    HBITMAP copy = CreateCompatibleBitmap(nullptr, width, height);
    if (!copy) return nullptr;
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    BOOL drawn = FALSE;
    if (from && to) {
        HGDIOBJ oldFrom = SelectObject(from, picture);
        HGDIOBJ oldTo = SelectObject(to, copy);
        // Averaging, so that the details of a picture made smaller still show.
        SetStretchBltMode(to, HALFTONE);
        drawn = StretchBlt(to, 0, 0, width, height, from, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    if (to) DeleteDC(to);
    if (from) DeleteDC(from);
    if (drawn && platform::ScaleBitmapAlpha(picture, copy)) return copy;
    DeleteObject(copy);
    return nullptr;
}
