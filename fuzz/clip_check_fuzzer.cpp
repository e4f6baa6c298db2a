// Fuzz target: reelsmith-make's clip check, its own walk of the chunks and the control's reader, fed
// whole files, with the findings printed as the command prints them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/clip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    ClipCheck check = CheckClip(data, size);
    if (sink) PrintClipCheck(check, sink);
    return 0;
}
