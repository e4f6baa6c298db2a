// The choices of one save: what the Save command takes by default and reelsmith-make lets the user set.
#pragma once

#include "platform/win32.h"

// Where a clip's one colour table comes from.
enum class ClipColours {
    kClip,   // chosen from the colours of every frame
    kFixed,  // the display's fixed table of static colours, cube and greys
};

enum class AviFrameCoding { kUncompressed, kRle8 };

// The rate that the main window's field starts with, and reelsmith-make's for frames that give none.
constexpr int kDefaultFramesPerSecond = 2;

struct AviSaveOptions {
    int rate = kDefaultFramesPerSecond;        // frames per second, from 1 up
    ClipColours colours = ClipColours::kClip;
    bool staticColours = true;                 // a chosen table keeps the twenty static colours in their entries
    platform::DitherMode dither = platform::DitherMode::kNone;
    // The loader gives the first pixel's table entry of a paletted frame the window colour unless this
    // is set; either way that pixel's colour gets an entry of its own in a chosen table.
    bool keepKeyColour = false;
    // Pictures with an opacity are flattened onto background (0x00RRGGBB) when hasBackground is set.
    // Otherwise, when the first frame's top-left pixel is transparent, every pixel below half opacity
    // is drawn in the clip's key colour, which the animation control draws transparent; when it is
    // not, they are flattened onto the window colour, and the save says so.
    bool hasBackground = false;
    std::uint32_t background = 0;
    // An output that is a bitmap file or read-only is replaced all the same (reelsmith-make --force).
    bool replaceProtected = false;
    // How the frames are stored: the rows as they stand ('00db' chunks), or RLE8 ('00dc' chunks), which
    // drawn art makes far smaller: the first frame whole, each frame after it as what changed since the
    // one before where that is smaller than the whole frame.
    AviFrameCoding coding = AviFrameCoding::kUncompressed;
    // An RLE8 clip has a whole frame (a key frame) at least every this many frames; 0: only the first
    // and those that a change would not make smaller.
    std::uint32_t keyFrameInterval = 0;
    // The size of the clip's frames; 0 takes the first frame's, and one of the two alone keeps the first
    // frame's proportions. Every frame of another size is scaled to it.
    LONG width = 0;
    LONG height = 0;
};
