// Scaling of true-colour pixels between rectangles of two bitmaps, the work behind StretchBlt.
#pragma once

#include "platform/graphics/gdi_objects.h"

namespace platform {

struct PixelRect {
    int x;
    int y;
    int width;   // positive
    int height;  // positive
};

// Draws the source rectangle of `from` into the target rectangle of `to`. Smooth scaling averages
// the covered area when shrinking and interpolates bilinearly when enlarging; otherwise each target
// pixel takes the source pixel under its centre. Source coordinates outside the bitmap take the
// nearest edge pixel; target pixels outside the bitmap are not drawn. False, with nothing drawn, when
// there is not enough memory for the work.
bool Resample(const HBITMAP__& from, PixelRect source, HBITMAP__& to, PixelRect target, bool smooth);

}  // namespace platform
