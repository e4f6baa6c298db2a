// The platform's standard application icon, drawn here: a small window with a blue title bar.
#include <FL/Fl_RGB_Image.H>

#include <array>

#include "platform/windows/fltk_glue.h"
#include "platform/windows/toolkit.h"

struct HICON__ {
    Fl_RGB_Image* image;
};

namespace platform::toolkit {
namespace {

constexpr int kIconSize = 32;

struct Rgba {
    unsigned char r, g, b, a;
};

// Rows from the top: a transparent margin, a dark frame, a title bar with a close box, a white client area.
Rgba ApplicationIconPixel(int x, int y) {
    constexpr Rgba clear{0, 0, 0, 0}, frame{64, 64, 64, 255}, title{0, 0, 128, 255}, client{255, 255, 255, 255},
        closeBox{192, 192, 192, 255}, shadow{128, 128, 128, 255};
    if (x < 1 || y < 3 || x > 30 || y > 28) return clear;
    if (x == 1 || y == 3 || x == 30 || y == 28) return frame;
    if (y <= 9) return (x >= 24 && x <= 28 && y >= 5 && y <= 8) ? closeBox : title;
    if (y == 10) return frame;
    if (x == 29 || y == 27) return shadow;
    return client;
}

Fl_RGB_Image* DrawApplicationIcon() {
    static std::array<unsigned char, kIconSize * kIconSize * 4> pixels;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            Rgba pixel = ApplicationIconPixel(x, y);
            unsigned char* at = &pixels[static_cast<std::size_t>((y * kIconSize + x) * 4)];
            at[0] = pixel.r;
            at[1] = pixel.g;
            at[2] = pixel.b;
            at[3] = pixel.a;
        }
    }
    return new Fl_RGB_Image(pixels.data(), kIconSize, kIconSize, 4);
}

}  // namespace

HICON StandardApplicationIcon() {
    static HICON__ icon{DrawApplicationIcon()};
    return &icon;
}

Fl_RGB_Image* IconImage(HICON icon) { return icon ? icon->image : nullptr; }

}  // namespace platform::toolkit
