// Transparency in a clip of one colour key: the key chosen where no opaque pixel is, or a flat colour.
#include "avi/writing/clip_alpha.h"

#include <cstdio>
#include <string>

#include "avi/writing/clip_frames.h"
#include "avi/writing/save_plan.h"

namespace {

// The key colour tried first: magenta, the colour drawing programs use for a key, and one that
// pictures seldom hold.
constexpr std::uint32_t kPreferredKey = 0xFF00FF;

std::string HexColour(std::uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", colour & 0xFFFFFFu);
    return text;
}

}  // namespace

void PlanClipAlpha(HBITMAP first, const AviSaveOptions& options, ClipPlan* plan) {
    const std::uint8_t corner = platform::BitmapAlphaAt(first, 0, 0);
    const bool firstHasAlpha = platform::BitmapHasAlpha(first);
    plan->firstCornerTransparent = firstHasAlpha && corner < platform::kHalfOpacity;
    plan->keysTransparency = plan->firstCornerTransparent && !options.hasBackground && options.colours == ClipColours::kClip;
    plan->flatBackground = options.hasBackground ? options.background : kFlattenedOntoWindow;
    const std::uint32_t colour = TopLeftPixel(first);
    plan->keyColour = firstHasAlpha ? platform::FlattenedColour(colour, corner, plan->flatBackground) : colour;
}

bool ReadPictureAlpha(HBITMAP picture, const ClipPlan& plan, platform::OpaqueColours* opaque) {
    if (!plan.keysTransparency) return platform::FlattenAlpha(picture, plan.flatBackground);
    return platform::MarkOpaqueColours(picture, opaque);
}

void ChooseKeyColour(const platform::OpaqueColours& opaque, ClipPlan* plan) {
    if (!plan->keysTransparency) return;
    // Every one of the 2^24 colours shown opaque would need 16 million pixels; such a clip keeps the
    // first one's colour, drawn transparent with the rest.
    if (!opaque.FirstUnused(kPreferredKey, &plan->keyColour)) plan->keyColour = kPreferredKey;
}

bool DrawPictureAlpha(HBITMAP picture, const ClipPlan& plan) {
    if (plan.keysTransparency) return platform::KeyTransparentPixels(picture, plan.keyColour);
    return platform::FlattenAlpha(picture, plan.flatBackground);
}

std::string AlphaWarning(const ClipPlan& plan, const AviSaveOptions& options) {
    if (plan.keysTransparency || plan.picturesWithAlpha == 0 || options.hasBackground) return {};
    const std::string onto = "flattened onto the window colour, " + HexColour(plan.flatBackground) +
                             " (--background COLOUR flattens onto another)";
    if (plan.firstCornerTransparent) {  // and the table is the fixed one
        return "the fixed colour table keeps no entry for a key colour, so the animation control cannot show the "
               "frames' transparency: they were " + onto;
    }
    return "the first frame's top-left pixel is opaque, and the animation control draws transparent only the "
           "colour of that pixel, so the frames' transparency cannot be shown: they were " + onto;
}
