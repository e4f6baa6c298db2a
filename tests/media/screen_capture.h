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

// Lets the toolkit run (timers, drawing) for the given time.
inline void RunFor(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.01);
}

inline Capture CaptureWindow(Fl_Window* window) {
    Fl::flush();
    XSync(fl_display, False);
    Capture capture;
    capture.width = window->w();
    capture.height = window->h();
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(fl_xid(window)));
    std::string command = std::string("import -silent -window ") + id + " -depth 8 rgb:-";
    capture.rgb.resize(static_cast<std::size_t>(capture.width) * capture.height * 3);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::size_t got = std::fread(capture.rgb.data(), 1, capture.rgb.size(), pipe);
    pclose(pipe);
    if (got != capture.rgb.size()) return {};
    return capture;
}

}  // namespace media_test
