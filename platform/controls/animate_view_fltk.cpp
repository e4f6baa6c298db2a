// The animation control's FLTK widget and timer: frames are expanded through their palette when drawn.
#include "platform/controls/animate_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <vector>

namespace platform {

namespace {

// Paints one clip frame in an FLTK widget and drives the control's ticks through FLTK timeouts.
// ShowAnimatePicture stores a picture and at most asks for a redraw; FLTK calls draw later, which
// fills the background and then turns the palette indices into RGB. The widget's own share of the
// clip keeps the pixels alive between those two moments, even if the control has dropped the clip.
class AnimateWidget : public Fl_Widget {
public:
    AnimateWidget(int x, int y, int width, int height) : Fl_Widget(x, y, width, height) {
        box(FL_NO_BOX);
        clear_visible_focus();
    }

    void Show(const AnimatePicture& picture) {
        // The key is not compared, because the control takes it from the clip's first frame, so an
        // equal clip brings an equal key.
        bool same = picture.clip == picture_.clip && picture.frame == picture_.frame &&
                    picture.centred == picture_.centred && picture.transparent == picture_.transparent;
        picture_ = picture;
        if (!same) redraw();
    }

protected:
    void draw() override {
        Fl_Color background = window() ? window()->color() : FL_BACKGROUND_COLOR;
        // A frame larger than the widget would otherwise paint over its neighbours: centring one
        // 120 pixels wide in a width of 100 starts it at x() - 10.
        fl_push_clip(x(), y(), w(), h());
        fl_color(background);
        fl_rectf(x(), y(), w(), h());
        if (picture_.clip) DrawFrame(background);
        fl_pop_clip();
    }

private:
    void DrawFrame(Fl_Color background) {
        const AviClip& clip = *picture_.clip;
        uchar backRed = 0, backGreen = 0, backBlue = 0;
        Fl::get_color(background, backRed, backGreen, backBlue);
        const ClipPalette& palette = clip.FramePalette(picture_.frame);
        const BYTE* indices = clip.FramePixels(picture_.frame);
        std::size_t count = static_cast<std::size_t>(clip.width) * clip.height;
        rgb_.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            RGBQUAD colour = palette[indices[i]];
            // Matching is by colour, not by index, so two palette entries with the key's colour
            // both turn into background.
            bool isKey = picture_.transparent && colour.rgbRed == picture_.key.rgbRed &&
                         colour.rgbGreen == picture_.key.rgbGreen && colour.rgbBlue == picture_.key.rgbBlue;
            rgb_[3 * i] = isKey ? backRed : colour.rgbRed;
            rgb_[3 * i + 1] = isKey ? backGreen : colour.rgbGreen;
            rgb_[3 * i + 2] = isKey ? backBlue : colour.rgbBlue;
        }
        int left = x(), top = y();
        if (picture_.centred) {
            left += (w() - clip.width) / 2;
            top += (h() - clip.height) / 2;
        }
        fl_draw_image(rgb_.data(), left, top, clip.width, clip.height, 3);
    }

    AnimatePicture picture_;
    std::vector<uchar> rgb_;
};

}  // namespace

Fl_Widget* CreateAnimateWidget(int x, int y, int width, int height) {
    return new AnimateWidget(x, y, width, height);
}

void ShowAnimatePicture(Fl_Widget* widget, const AnimatePicture& picture) {
    if (auto* animate = dynamic_cast<AnimateWidget*>(widget)) animate->Show(picture);
}

void ResizeAnimateWidget(Fl_Widget* widget, int width, int height) {
    if (!widget) return;
    widget->size(width, height);
    // The parent repaints the strip that a shrunk widget no longer covers.
    if (widget->parent()) widget->parent()->redraw();
}

void StartAnimateTimer(double seconds, AnimateTick tick, void* data) {
    // add_timeout does not replace a pending entry, so without this a restarted clip would tick
    // twice per period; matching on data too spares other controls' timers.
    Fl::remove_timeout(tick, data);
    Fl::add_timeout(seconds, tick, data);
}

void RepeatAnimateTimer(double seconds, AnimateTick tick, void* data) { Fl::repeat_timeout(seconds, tick, data); }

void StopAnimateTimer(AnimateTick tick, void* data) { Fl::remove_timeout(tick, data); }

}  // namespace platform
