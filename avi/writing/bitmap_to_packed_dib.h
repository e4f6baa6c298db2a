// Frame conversion: a loaded bitmap becomes one packed device-independent bitmap in a memory block.
#pragma once

#include "platform/win32.h"

// Returns a movable block holding a BITMAPINFOHEADER, the colour table (2^depth entries for depths
// up to 8, none above) and the bottom-up rows of the bitmap at that depth; null when no block can be
// had. The caller frees the block. The bitmap is only read. At 8 bits the rows are matched to the
// palette, which is also the colour table written; without one, to the display's fixed table.
HGLOBAL BitmapToPackedDib(HBITMAP bitmap, DWORD depth, HPALETTE palette = nullptr,
                          platform::DitherMode dither = platform::DitherMode::kNone);
