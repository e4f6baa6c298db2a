// Fuzzes the media window's opening of a file: FFmpeg's AVI demuxer and decoders with our decoding
// module and playback rules around them (open, first picture, play with repeat, seek, scale, close).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/memory_file.h"
#include "platform/media/decoder/media_decoder.h"
#include "platform/media/media_playback.h"

namespace {

constexpr int kMaxTicks = 40;  // more than a short clip, enough to wrap around at least once

void Exercise(platform::media::MediaPlayback& playback) {
    std::vector<unsigned char> rgb(96 * 3 * 72 + 64);
    playback.Render(rgb.data(), 96, 72, 96 * 3);
    playback.SetRepeat(true);
    playback.Play();
    for (int tick = 0; tick < kMaxTicks && playback.playing(); ++tick) {
        if (playback.Advance()) playback.Render(rgb.data(), 33, 17, 33 * 3);
    }
    playback.SeekToStart();
    playback.Render(rgb.data(), 1, 1, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile input;
    if (!input.Fill(data, size)) return 0;
    platform::media::MediaPlayback playback(reelsmith_media_api());
    if (playback.Open(input.path.c_str())) Exercise(playback);
    return 0;
}
