// Frame conversion: a loaded bitmap becomes one packed device-independent bitmap in a memory block.
#pragma once

#include "platform/win32.h"

// Returns a movable block holding a BITMAPINFOHEADER, the colour table (2^depth entries for depths
// up to 8, none above) and the bottom-up rows of the bitmap at that depth; null when no block can be
// had. The caller frees the block. The bitmap is only read.
HGLOBAL BitmapToPackedDib(HBITMAP bitmap, DWORD depth);
