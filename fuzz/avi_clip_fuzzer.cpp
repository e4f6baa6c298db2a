// Fuzz target: the animation control's clip reader, fed whole files.
#include <cstddef>
#include <cstdint>

#include "platform/controls/avi_clip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::AviClip clip;
    if (platform::ReadAviClip(data, size, clip)) {
        // Touch every decoded pixel through its palette, as drawing does.
        unsigned sum = 0;
        for (std::size_t f = 0; f < clip.frames.size(); ++f)
            for (int y = 0; y < clip.height; ++y)
                for (int x = 0; x < clip.width; ++x) sum += clip.PixelColour(f, x, y).rgbRed;
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
