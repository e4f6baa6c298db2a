// Loads the decoding module with dlopen from a fixed list of places derived from the executable's own
// location; no search path or environment variable is consulted, so no other library can stand in for it.
#include "platform/media/media_module.h"

#include <dlfcn.h>
#include <sys/resource.h>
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

const void* TakeMediaApi(void* module) {
    using Entry = const ReelsmithMediaApi* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, REELSMITH_MEDIA_API_SYMBOL));
    const ReelsmithMediaApi* api = entry ? entry() : nullptr;
    return api && api->version == REELSMITH_MEDIA_API_VERSION ? api : nullptr;
}

// FFmpeg's libraries take far more address space than the program: under a limit, loading fails for
// that, and the loader's own words ("failed to map segment") do not say so.
std::string MemoryLimitNote() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {};
    return "; the process may use no more than " + std::to_string(limit.rlim_cur >> 20) + " MB of memory";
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

const void* LoadDecoderModule(const void* (*take)(void* module), std::string* failure) {
    std::string why;
    for (const std::string& candidate : DecoderModuleCandidates(ExecutablePath())) {
        if (access(candidate.c_str(), F_OK) != 0) continue;
        // The handle is never closed once it answers: FFmpeg keeps process-wide state for as long as the
        // process runs. A module loaded already (by the media window) is the same handle.
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = dlerror();
            if (why.empty()) {
                why = "cannot be loaded (" + std::string(error ? error : "no reason given") + ")" + MemoryLimitNote();
            }
            continue;
        }
        if (const void* api = take(module)) return api;
        dlclose(module);
        if (why.empty()) why = "is of another version than the program";
    }
    if (failure) *failure = why.empty() ? "is missing" : why;
    return nullptr;
}

const ReelsmithMediaApi* DecoderApi() {
    static const auto* api = static_cast<const ReelsmithMediaApi*>(LoadDecoderModule(TakeMediaApi, nullptr));
    return api;
}

}  // namespace platform::media
