// The table stage of a save: one colour table chosen from every frame, as a palette to convert through.
#pragma once

#include <cstdint>

#include "avi/writing/save_options.h"
#include "platform/graphics/colour_quantiser.h"
#include "platform/win32.h"

// The palette of the clip's table: the static colours in their entries unless the options give them
// up, and keyColour (0x00RRGGBB) in an entry flagged PC_RESERVED, which no other colour is matched to
// (a static entry of that colour, if there is one). The palette carries the lookup that its frames are
// matched through, built once here for the cells their colours were counted in, so that the frames
// may then be converted on several threads at once. Null when there is no memory for it.
HPALETTE CreateClipPalette(const platform::ClipColourCounter& colours, const AviSaveOptions& options,
                           std::uint32_t keyColour);
