// The colour tables of 1-, 4- and 8-bit conversions.
#pragma once

#include <array>

#include "platform/graphics/colour_lookup.h"
#include "platform/graphics/gdi_objects.h"

namespace platform {

// 256 colours: the twenty static colours at 0..9 and 246..255, a 6 x 6 x 6 colour cube without the
// statics' duplicates, and greys filling the widest gaps of the grey axis.
const std::array<RGBQUAD, 256>& EightBitColourTable();
// Black and white.
const std::array<RGBQUAD, 2>& OneBitColourTable();
// The sixteen colours of the static set that a 4-bit display shows.
const std::array<RGBQUAD, 16>& FourBitColourTable();

}  // namespace platform
