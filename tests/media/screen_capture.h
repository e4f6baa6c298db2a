// Reads what a window shows through ImageMagick's import, so that tests look at the real screen.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace media_test {

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Lets the toolkit run (timers, drawing) for the given time: for what must not happen meanwhile, and for
// counting what a timer does in it.
inline void RunFor(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.01);
}

// How long a busy machine may take to draw a picture that is due, or to play a clip on.
constexpr double kScreenDeadline = 10;

// Lets the toolkit run until done() holds; false when it still does not after the deadline.
template <class Done>
bool RunUntil(Done done, double seconds = kScreenDeadline) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Fl::wait(0.02);
    }
    return true;
}

// Takes shots (pictures of the screen) while the toolkit runs, until count different ones have been seen
// or the deadline has passed; returns how many were seen.
template <class Shot>
int DifferentShotsUntil(Shot shot, int count, double seconds = kScreenDeadline) {
    std::vector<std::vector<unsigned char>> seen;
    RunUntil(
        [&] {
            std::vector<unsigned char> picture = shot();
            bool known = false;
            for (const auto& earlier : seen) known = known || earlier == picture;
            if (!known) seen.push_back(std::move(picture));
            return static_cast<int>(seen.size()) >= count;
        },
        seconds);
    return static_cast<int>(seen.size());
}

// The X window's content, as the screen shows it.
inline Capture CaptureXWindow(unsigned long xid, int width, int height) {
    Fl::flush();
    XSync(fl_display, False);
    Capture capture;
    capture.width = width;
    capture.height = height;
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", xid);
    std::string command = std::string("import -silent -window ") + id + " -depth 8 rgb:-";
    capture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::size_t got = std::fread(capture.rgb.data(), 1, capture.rgb.size(), pipe);
    pclose(pipe);
    if (got != capture.rgb.size()) return {};
    return capture;
}

inline Capture CaptureWindow(Fl_Window* window) {
    return CaptureXWindow(static_cast<unsigned long>(fl_xid(window)), window->w(), window->h());
}

// The part of a capture at x, y of the given size.
inline std::vector<unsigned char> Crop(const Capture& capture, int x, int y, int width, int height) {
    std::vector<unsigned char> part;
    for (int row = y; row < y + height && row < capture.height; ++row) {
        for (int column = x; column < x + width && column < capture.width; ++column) {
            part.insert(part.end(), capture.At(column, row), capture.At(column, row) + 3);
        }
    }
    return part;
}

}  // namespace media_test
