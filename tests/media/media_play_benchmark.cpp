// Benchmark, not a test: plays a clip in a media view in a loop for some seconds under the display and
// prints the processor time that took, and how long loading the decoding module and opening the clip took.
// Usage: media_play_benchmark CLIP [SECONDS] [WIDTH HEIGHT]
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/media/media_module.h"
#include "platform/media/media_view.h"

namespace {

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CLIP [SECONDS] [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    int width = argc > 4 ? std::atoi(argv[3]) : 320;
    int height = argc > 4 ? std::atoi(argv[4]) : 240;

    auto start = std::chrono::steady_clock::now();
    const ReelsmithMediaApi* api = platform::media::DecoderApi();
    double loadSeconds = Since(start);
    platform::media::MediaPlayback playback(api);
    start = std::chrono::steady_clock::now();
    if (!playback.Open(argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], playback.message().c_str());
        return 1;
    }
    double openSeconds = Since(start);

    Fl_Window window(width, height, "media benchmark");
    auto* view = new platform::media::MediaView(playback, 0, 0, width, height);
    window.end();
    window.show();
    playback.SetRepeat(true);
    playback.Play();
    view->StartTimer();

    unsigned firstSerial = playback.pictureSerial();
    double cpuBefore = ProcessorSeconds();
    start = std::chrono::steady_clock::now();
    while (Since(start) < seconds) Fl::wait(0.05);
    double wall = Since(start);
    double cpu = ProcessorSeconds() - cpuBefore;

    std::printf("module load: %.1f ms, open and first picture: %.1f ms\n", loadSeconds * 1e3, openSeconds * 1e3);
    std::printf("looping %s at %dx%d for %.1f s: %.1f pictures/s (clip rate %.2f), processor %.1f %%\n", argv[1], width,
                height, wall, (playback.pictureSerial() - firstSerial) / wall, 1.0 / playback.FrameInterval(),
                100.0 * cpu / wall);
    return 0;
}
