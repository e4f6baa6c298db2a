// The choices of one save: what the Save command takes by default and reelsmith-make lets the user set.
#pragma once

#include "platform/graphics/gdi_objects.h"
#include "platform/win32.h"

// Where a clip's one colour table comes from.
enum class ClipColours {
    kClip,   // chosen from the colours of every frame
    kFixed,  // the display's fixed table of static colours, cube and greys
};

enum class AviFrameCoding { kUncompressed, kRle8 };

struct AviSaveOptions {
    int rate = 2;                              // frames per second, from 1 up
    ClipColours colours = ClipColours::kClip;
    bool staticColours = true;                 // a chosen table keeps the twenty static colours in their entries
    platform::DitherMode dither = platform::DitherMode::kNone;
    // The loader gives the first pixel's table entry of a paletted frame the window colour unless this
    // is set; either way that pixel's colour gets an entry of its own in a chosen table.
    bool keepKeyColour = false;
    // When a frame cannot be written, the frames before it become the clip (the Save command) instead
    // of nothing being replaced.
    bool keepPartialClip = false;
    // An output that is a bitmap file or read-only is replaced all the same (reelsmith-make --force).
    bool replaceProtected = false;
    // How the frames are stored: the rows as they stand ('00db' chunks), or each frame encoded on its own
    // as RLE8 ('00dc' chunks, every one a key frame), which drawn art makes far smaller.
    AviFrameCoding coding = AviFrameCoding::kUncompressed;
};
