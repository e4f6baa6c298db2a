// Why a file is not a bitmap this program reads, in words that follow the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::bmp {

// For a file that does not start with "BM": "is empty", or "is not a bitmap (it starts like a PNG
// image)" and the like for the common kinds of file.
std::string NotABitmap(const std::uint8_t* data, std::size_t size);

// "is cut short: it ends at byte 566 of 1078", needed being the size the file's headers call for.
std::string CutShort(std::size_t size, std::uint64_t needed);
// "is cut short: it ends at byte 566, inside its compressed rows", with where it ends.
std::string CutShortInside(std::size_t size, const char* where);

}  // namespace platform::bmp
