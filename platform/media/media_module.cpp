// Loads the decoding module with dlopen from a fixed list of places derived from the executable's own
// location; no search path or environment variable is consulted, so no other library can stand in for it.
#include "platform/media/media_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#ifndef REELSMITH_MEDIA_MODULE_NAME
#define REELSMITH_MEDIA_MODULE_NAME "libreelsmith-media.so"
#endif
#ifndef REELSMITH_MEDIA_MODULE_DIR
#define REELSMITH_MEDIA_MODULE_DIR "/usr/local/lib/reelsmith"
#endif
#ifndef REELSMITH_MEDIA_MODULE_RELATIVE_DIR
#define REELSMITH_MEDIA_MODULE_RELATIVE_DIR "lib/reelsmith"
#endif

namespace platform::media {

namespace {

const ReelsmithMediaApi* LoadFrom(const std::string& modulePath) {
    // The handle is never closed: FFmpeg keeps process-wide state for as long as the process runs.
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    using Entry = const ReelsmithMediaApi* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, REELSMITH_MEDIA_API_SYMBOL));
    const ReelsmithMediaApi* api = entry ? entry() : nullptr;
    if (!api || api->version != REELSMITH_MEDIA_API_VERSION) {
        dlclose(module);
        return nullptr;
    }
    return api;
}

const ReelsmithMediaApi* FindAndLoad() {
    for (const std::string& candidate : DecoderModuleCandidates(ExecutablePath())) {
        if (const ReelsmithMediaApi* api = LoadFrom(candidate)) return api;
    }
    return nullptr;
}

}  // namespace

std::string ExecutablePath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    return std::string(path, static_cast<std::size_t>(length));
}

std::vector<std::string> DecoderModuleCandidates(const std::string& executablePath) {
    std::vector<std::string> candidates;
    std::size_t slash = executablePath.rfind('/');
    if (slash != std::string::npos) {
        std::string folder = executablePath.substr(0, slash + 1);
        candidates.push_back(folder + REELSMITH_MEDIA_MODULE_NAME);
        // An installed tree moved elsewhere as a whole: PREFIX/bin/reelsmith finds PREFIX/lib.../reelsmith.
        candidates.push_back(folder + "../" REELSMITH_MEDIA_MODULE_RELATIVE_DIR "/" REELSMITH_MEDIA_MODULE_NAME);
    }
    candidates.push_back(std::string(REELSMITH_MEDIA_MODULE_DIR) + "/" + REELSMITH_MEDIA_MODULE_NAME);
    return candidates;
}

const ReelsmithMediaApi* DecoderApi() {
    static const ReelsmithMediaApi* api = FindAndLoad();
    return api;
}

}  // namespace platform::media
