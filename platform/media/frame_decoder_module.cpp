// Loads the frame decoding from the media module, from the same fixed places as the media window's.
#include "platform/media/frame_decoder_module.h"

#include <dlfcn.h>

#include <string>

#include "platform/media/media_module.h"

namespace platform::media {

namespace {

const ReelsmithFramesApi* FindAndLoad() {
    for (const std::string& candidate : DecoderModuleCandidates(ExecutablePath())) {
        // Never closed once it answers: FFmpeg keeps process-wide state. A module loaded already (by the
        // media window) is the same handle.
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) continue;
        using Entry = const ReelsmithFramesApi* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(module, REELSMITH_FRAMES_API_SYMBOL));
        const ReelsmithFramesApi* api = entry ? entry() : nullptr;
        if (api && api->version == REELSMITH_FRAMES_API_VERSION) return api;
        dlclose(module);
    }
    return nullptr;
}

}  // namespace

const ReelsmithFramesApi* FrameDecoderApi() {
    static const ReelsmithFramesApi* api = FindAndLoad();
    return api;
}

}  // namespace platform::media
