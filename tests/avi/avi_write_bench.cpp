// Benchmark of the AVI library alone: frames already in memory, written as the save writes them.
// Prints seconds and throughput for a few frame sizes; not a test, run by hand:
//   avi_write_bench [FOLDER]
#include <chrono>
#include <cstdio>
#include <string>

#include "tests/avi/avi_test_support.h"

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : ".";
    struct Case {
        int frames;
        LONG width;
        LONG height;
    } cases[] = {{5, 32, 32}, {300, 160, 120}, {300, 640, 480}, {60, 1920, 1080}};
    std::printf("%8s %11s %10s %10s %10s\n", "frames", "size", "MB", "seconds", "MB/s");
    for (const Case& c : cases) {
        // Distinct frames, so that nothing can be shared between them.
        std::vector<avitest::PackedFrame> frames;
        for (int t = 0; t < c.frames; ++t) frames.push_back(avitest::MakeTestFrame(c.width, c.height, t));
        std::string path = folder + "/avi-write-bench.avi";
        auto start = std::chrono::steady_clock::now();
        HRESULT result = avitest::WriteClip(path, frames, 25);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double megabytes = static_cast<double>(avitest::ReadWholeFile(path).size()) / 1e6;
        std::remove(path.c_str());
        if (result != 0) {
            std::printf("%8d %5ldx%-5ld failed: %s\n", c.frames, static_cast<long>(c.width),
                        static_cast<long>(c.height), platform::AVIFileErrorText(result).c_str());
            continue;
        }
        std::printf("%8d %5ldx%-5ld %10.1f %10.3f %10.0f\n", c.frames, static_cast<long>(c.width),
                    static_cast<long>(c.height), megabytes, seconds, megabytes / seconds);
    }
    return 0;
}
