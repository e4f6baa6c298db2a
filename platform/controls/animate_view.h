// The toolkit side of the animation control: a widget that shows one frame of a clip, and the frame timer.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/controls/avi_clip_reader.h"

class Fl_Widget;

namespace platform {

// What the widget shows: a frame of a clip, or nothing (the parent's background) when clip is null.
struct AnimatePicture {
    std::shared_ptr<const AviClip> clip;
    std::size_t frame = 0;
    bool centred = false;      // ACS_CENTER: in the middle of the widget, else at its top-left corner
    bool transparent = false;  // ACS_TRANSPARENT: the key colour is drawn in the window's background
    RGBQUAD key{};             // the colour of the first frame's top-left pixel
};

Fl_Widget* CreateAnimateWidget(int x, int y, int width, int height);
// Shows the picture, redrawing only when it differs from what the widget shows now.
void ShowAnimatePicture(Fl_Widget* widget, const AnimatePicture& picture);
void ResizeAnimateWidget(Fl_Widget* widget, int width, int height);

// A repeating timer on the user-interface thread; starting it again replaces the earlier period.
using AnimateTick = void (*)(void* data);
void StartAnimateTimer(double seconds, AnimateTick tick, void* data);
// From inside tick only: the next tick one period after the one due now, so the rate does not drift.
void RepeatAnimateTimer(double seconds, AnimateTick tick, void* data);
void StopAnimateTimer(AnimateTick tick, void* data);

}  // namespace platform
