// The image loader: reads a bitmap file into a bitmap object compatible with the display.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/base/types.h"

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_LOADTRANSPARENT = 0x0020;

// Returns an HBITMAP (as a HANDLE) or null when the file cannot be read as a bitmap; a lack of memory
// or of threads is a null result with its reason, never an exception.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags) noexcept;

// A new bitmap holding the picture stretched to width x height (0 keeps that side's size), or null.
// Bitmaps (IMAGE_BITMAP) only, with no flags (LR_DEFAULTCOLOR); the picture itself is left as it was.
HANDLE CopyImage(HANDLE image, UINT type, int width, int height, UINT flags);

namespace platform {
// Why the calling thread's last LoadImageA returned null, in words that follow the file's name
// ("is not a bitmap (it starts like a PNG image)").
const char* LastImageLoadFailure();
// Why a file cannot be opened, in the loader's words ("does not exist"), for the system's error.
std::string FileOpenRefusal(int error);
// What tells one file from another at a name: its device, inode, size and modification time, folded
// into a number that is never 0. A file replaced by another, or written to, has another number.
std::uint32_t FileIdentity(const struct stat& status);
// The identity of the file that the calling thread's last LoadImageA opened, whether or not it could be
// read as a bitmap; 0 when no file could be opened.
std::uint32_t LastLoadedFileIdentity();
// Opens a file for reading without waiting (a FIFO or a device would block a plain open), checks that
// it is a regular file and then clears the O_NONBLOCK flag; -1 with errno (EINVAL for a file of another
// kind) otherwise. status takes what the open file is, whichever the outcome once it is open.
int OpenRegularFile(const char* path, struct stat* status);
// The reason of a file that memory ran short for, as the loader gives it.
inline constexpr const char* kImageOutOfMemory = "cannot be read (out of memory)";
}  // namespace platform
