// Fuzzes the media window's opening of a file: FFmpeg's AVI demuxer and decoders with our decoding
// module and playback rules around them (open, first picture, play with repeat, seek, scale, close).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/decoder/media_decoder.h"
#include "platform/media/media_playback.h"

namespace {

// The input lives in a memory file that FFmpeg opens by its /proc name, so nothing touches the disk.
struct MemoryFile {
    MemoryFile() : fd(memfd_create("media-fuzz-input", 0)), path("/proc/self/fd/" + std::to_string(fd)) {}
    bool Fill(const std::uint8_t* data, std::size_t size) {
        if (fd < 0 || ftruncate(fd, 0) != 0) return false;
        std::size_t written = 0;
        while (written < size) {
            ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
            if (n <= 0) return false;
            written += static_cast<std::size_t>(n);
        }
        return true;
    }
    int fd;
    std::string path;
};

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
