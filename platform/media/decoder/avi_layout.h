// What the media window reads of an AVI file itself, beside FFmpeg: the chunks of one video stream as the
// animation control reads them, so that both players show a clip alike.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace platform::media {

// Palette entries as FFmpeg's 8-bit pictures take them: 0xAARRGGBB words.
using PaletteWords = std::array<std::uint32_t, 256>;

struct AviFrameChunk {
    std::uint64_t head;  // where the chunk's identifier stands in the file
    std::uint32_t size;
    std::uint32_t slot;  // the frame's number; empty frames take a number too
};

struct AviPaletteChange {
    std::uint32_t slot;  // the first frame shown with it
    std::uint32_t first;
    std::vector<std::uint32_t> entries;
};

struct AviLayout {
    bool isAvi = false;          // the file opens as a RIFF "AVI " form
    std::uint32_t streams = 0;   // "strl" lists in the header list
    bool haveColourTable = false;
    PaletteWords colourTable{};  // entries the format does not hold are black
    // "movi" was read to its end (or to a cut in it) within the limits; only then do the lists below
    // hold every frame of the stream, and the frame count is the clip's length.
    bool walked = false;
    std::uint32_t frameSlots = 0;
    std::vector<AviFrameChunk> frames;  // the frames that hold data, in file order
    std::vector<AviPaletteChange> paletteChanges;
};

// Whether the file opens as a RIFF "AVI " form.
bool IsAviFile(int file);

// Reads the headers and "movi" of an open file for the video stream of the given number. A damaged
// tail ends the walk as it ends the control's reading: the whole chunks before it count.
AviLayout ReadAviLayout(int file, int streamNumber);

// The palette in force at a frame: the colour table with every change before the frame applied.
// Changes are taken in order, so a caller that goes forward keeps next between calls.
void ApplyPaletteChanges(const AviLayout& layout, std::uint32_t slot, std::size_t& next, PaletteWords& palette);

}  // namespace platform::media
