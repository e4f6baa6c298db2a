// The colour tables of 1-, 4- and 8-bit conversions, and the dithering a conversion to 8 bits may take.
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

// Dithering of the 8-bit conversion, set on a memory context before GetDIBits: none (the default),
// ordered (plans of entries laid out by a 4 x 4 Bayer pattern) or error diffusion (Floyd and
// Steinberg's weights, in fixed bands of rows so that a frame's result does not depend on the number
// of cores); see platform/graphics/dithering.h. Colours of the table itself come out exact in every
// mode. A context that is not live is left alone.
void SetDitherMode(HDC dc, DitherMode mode);

}  // namespace platform
