// The line that ends a save of reelsmith-make: what the clip that was put in place holds, read back
// from its headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/types.h"

struct WrittenClip {
    std::uint32_t frames = 0;  // the stream's length
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t rate = 0;  // frames per scale seconds
    std::uint32_t scale = 1;
    std::uint32_t compression = 0;  // biCompression
    std::size_t colours = 0;         // distinct colours in the colour table
};

// Reads the header list of an AVI file held in memory (its start is enough): the first stream's header
// and format. False when they are not there whole or the stream is no video.
bool ReadWrittenClip(const BYTE* data, std::size_t size, WrittenClip* clip);

// "out.avi: 3 frames of 40 × 30 at 2 fps, a table of 21 colours, uncompressed, 13256 bytes"; the path alone when
// the file's headers cannot be read.
std::string DescribeWrittenClip(const std::string& path);
