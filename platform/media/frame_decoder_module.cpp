// Loads the frame decoding from the media module, from the same fixed places as the media window's.
#include "platform/media/frame_decoder_module.h"

#include <dlfcn.h>

#include "platform/media/media_module.h"

namespace platform::media {

namespace {

const void* TakeFramesApi(void* module) {
    using Entry = const ReelsmithFramesApi* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, REELSMITH_FRAMES_API_SYMBOL));
    const ReelsmithFramesApi* api = entry ? entry() : nullptr;
    return api && api->version == REELSMITH_FRAMES_API_VERSION ? api : nullptr;
}

struct LoadedFrames {
    const ReelsmithFramesApi* api = nullptr;
    std::string failure;
};

const LoadedFrames& Loaded() {
    static const LoadedFrames loaded = [] {
        LoadedFrames found;
        found.api = static_cast<const ReelsmithFramesApi*>(LoadDecoderModule(TakeFramesApi, &found.failure));
        return found;
    }();
    return loaded;
}

}  // namespace

const ReelsmithFramesApi* FrameDecoderApi() { return Loaded().api; }

const std::string& FrameDecoderFailure() { return Loaded().failure; }

}  // namespace platform::media
