// What a save makes of pictures with an opacity: their transparent pixels in the clip's key colour,
// which the animation control draws transparent, or every pixel flattened onto one colour.
#pragma once

#include <cstdint>
#include <string>

#include "avi/writing/save_options.h"
#include "platform/graphics/bitmap_alpha.h"
#include "platform/win32.h"

struct ClipPlan;

// The colour that transparent pixels are flattened onto when no background is asked for: the window
// colour, which the animation control shows through its transparent pixels.
constexpr std::uint32_t kFlattenedOntoWindow = 0xFFFFFF;

// Decides from the first picture, before it is counted, how the clip draws opacity: keyed when the
// first picture's top-left pixel is transparent, the clip has its own table and no background is
// asked for; flattened otherwise, the key then being the flattened top-left pixel's colour.
void PlanClipAlpha(HBITMAP first, const AviSaveOptions& options, ClipPlan* plan);

// The first pass's part, on a frame worker: in a keyed clip the colours of the picture's opaque pixels
// are marked and its transparent ones left out of its count; in a flattened one the picture is
// flattened. False when memory ran short.
bool ReadPictureAlpha(HBITMAP picture, const ClipPlan& plan, platform::OpaqueColours* opaque);

// Once every picture is read, the key of a keyed clip: a colour that no opaque pixel has.
void ChooseKeyColour(const platform::OpaqueColours& opaque, ClipPlan* plan);

// The second pass's part: the picture's transparent pixels in the key colour, or it flattened.
bool DrawPictureAlpha(HBITMAP picture, const ClipPlan& plan);

// What the summary says of a clip whose pictures have an opacity it cannot show: empty otherwise.
std::string AlphaWarning(const ClipPlan& plan, const AviSaveOptions& options);
