// The platform's standard icons, drawn here: the application's (a small window with a blue title bar), and the
// error (a red disc with a white cross) and warning (a yellow triangle with an exclamation mark) of message boxes.
#include <FL/Fl_RGB_Image.H>

#include <cstdlib>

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

// A disc of radius 14 about the centre, and a cross of two bars 3 pixels wide inside it.
Rgba ErrorIconPixel(int x, int y) {
    constexpr Rgba clear{0, 0, 0, 0}, disc{204, 0, 0, 255}, rim{128, 0, 0, 255}, cross{255, 255, 255, 255};
    const int dx = 2 * x - 31, dy = 2 * y - 31;  // doubled, so that the centre falls between pixels
    const int distance = dx * dx + dy * dy;
    if (distance > 28 * 28) return clear;
    if (distance > 25 * 25) return rim;
    const bool onCross = (std::abs(dx - dy) <= 4 || std::abs(dx + dy) <= 4) && distance <= 15 * 15;
    return onCross ? cross : disc;
}

// A triangle standing on the bottom row with its tip at the top, and a bar and a dot down its middle.
Rgba WarningIconPixel(int x, int y) {
    constexpr Rgba clear{0, 0, 0, 0}, fill{255, 204, 0, 255}, edge{96, 64, 0, 255}, mark{0, 0, 0, 255};
    if (y < 2 || y > 29) return clear;
    const int halfWidth = (y - 2) / 2 + 1;   // grows by one pixel every two rows
    const int offset = std::abs(2 * x - 31);  // doubled distance from the middle
    if (offset > 2 * halfWidth) return clear;
    if (offset > 2 * halfWidth - 3 || y == 29) return edge;
    const bool onMark = offset <= 3 && ((y >= 10 && y <= 21) || (y >= 24 && y <= 26));
    return onMark ? mark : fill;
}

Fl_RGB_Image* DrawIcon(Rgba (*pixelAt)(int x, int y)) {
    auto* pixels = new unsigned char[kIconSize * kIconSize * 4];  // kept for the program's life, as the image is
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            Rgba pixel = pixelAt(x, y);
            unsigned char* at = &pixels[static_cast<std::size_t>((y * kIconSize + x) * 4)];
            at[0] = pixel.r;
            at[1] = pixel.g;
            at[2] = pixel.b;
            at[3] = pixel.a;
        }
    }
    return new Fl_RGB_Image(pixels, kIconSize, kIconSize, 4);
}

}  // namespace

HICON StandardApplicationIcon() {
    static HICON__ icon{DrawIcon(ApplicationIconPixel)};
    return &icon;
}

HICON StandardErrorIcon() {
    static HICON__ icon{DrawIcon(ErrorIconPixel)};
    return &icon;
}

HICON StandardWarningIcon() {
    static HICON__ icon{DrawIcon(WarningIconPixel)};
    return &icon;
}

Fl_RGB_Image* IconImage(HICON icon) { return icon ? icon->image : nullptr; }

}  // namespace platform::toolkit
