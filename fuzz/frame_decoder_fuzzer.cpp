// Fuzzes reelsmith-make's frame decoding: any file FFmpeg's libraries may take for an image or video,
// handed over as an open descriptor as reelsmith-make hands it, with its pictures kept, decoded picture by picture on the decoding thread, replayed from what
// was kept when its end was reached, and closed early or at its end.
#include <fcntl.h>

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
    const int descriptor = open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return 0;
    // The reader owns the descriptor from here on, whether it opens or not.
    ReelsmithFrameReader* reader = api->open_file(descriptor, input.path.c_str(), 1, reason, sizeof reason);
    if (!reader) return 0;
    int width = 0, height = 0;
    api->size(reader, &width, &height);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    double seconds = 0;
    int status = REELSMITH_PICTURE_READY;
    for (int i = 0; i < kMaxPictures && status == REELSMITH_PICTURE_READY; ++i) {
        status = api->next_frame(reader, words.data(), &seconds, reason, sizeof reason);
    }
    if (status == REELSMITH_NO_MORE_PICTURES && api->replay(reader, reason, sizeof reason) == REELSMITH_PICTURE_READY) {
        while (api->next_frame(reader, words.data(), &seconds, reason, sizeof reason) == REELSMITH_PICTURE_READY) {
        }
    }
    api->close(reader);
    return 0;
}
