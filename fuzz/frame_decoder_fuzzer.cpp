// Fuzzes reelsmith-make's frame decoding: any file FFmpeg's libraries may take for an image or video,
// opened, decoded picture by picture on the decoding thread, and closed early or at its end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/memory_file.h"
#include "platform/media/decoder/frame_decoder.h"

namespace {

constexpr int kMaxPictures = 24;  // enough for the decoding thread to run ahead and be stopped

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile input;
    if (!input.Fill(data, size)) return 0;
    const ReelsmithFramesApi* api = reelsmith_frames_api();
    char reason[128];
    ReelsmithFrameReader* reader = api->open(input.path.c_str(), reason, sizeof reason);
    if (!reader) return 0;
    int width = 0, height = 0;
    api->size(reader, &width, &height);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    double seconds = 0;
    for (int i = 0; i < kMaxPictures; ++i) {
        if (api->next_frame(reader, words.data(), &seconds, reason, sizeof reason) != REELSMITH_PICTURE_READY) break;
    }
    api->close(reader);
    return 0;
}
