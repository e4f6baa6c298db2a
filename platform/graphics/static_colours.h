// The twenty static colours, which stand at both ends of every 256-colour table of the display: entries
// 0..9 and 246..255. The 8-bit conversion's table and the program's own clip both begin and end with them.
#pragma once

#include <array>

#include "platform/graphics/gdi.h"

namespace platform {

// A table entry of a colour given as red, green and blue.
constexpr RGBQUAD Rgb(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; }

inline constexpr int kStaticColoursAtEachEnd = 10;
inline constexpr int kFirstHighStaticEntry = 246;
// The first entry after the low static colours: the first one free for a clip's own colours.
inline constexpr int kFirstEntryAfterLowStatics = kStaticColoursAtEachEnd;

// Whether an entry of a 256-colour table is the place of a static colour.
constexpr bool IsStaticEntry(int entry) { return entry < kStaticColoursAtEachEnd || entry >= kFirstHighStaticEntry; }

// The twenty places, the low ones first.
inline constexpr std::array<int, 2 * kStaticColoursAtEachEnd> kStaticEntries = [] {
    std::array<int, 2 * kStaticColoursAtEachEnd> entries{};
    for (int i = 0; i < kStaticColoursAtEachEnd; ++i) {
        entries[static_cast<std::size_t>(i)] = i;
        entries[static_cast<std::size_t>(kStaticColoursAtEachEnd + i)] = kFirstHighStaticEntry + i;
    }
    return entries;
}();

inline constexpr RGBQUAD kLowStaticColours[kStaticColoursAtEachEnd] = {
    Rgb(0, 0, 0),       Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),
    Rgb(0, 0, 128),     Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(192, 192, 192),
    Rgb(192, 220, 192), Rgb(166, 202, 240),
};
inline constexpr RGBQUAD kHighStaticColours[kStaticColoursAtEachEnd] = {
    Rgb(255, 251, 240), Rgb(160, 160, 164), Rgb(128, 128, 128), Rgb(255, 0, 0),
    Rgb(0, 255, 0),     Rgb(255, 255, 0),   Rgb(0, 0, 255),     Rgb(255, 0, 255),
    Rgb(0, 255, 255),   Rgb(255, 255, 255),
};

}  // namespace platform
