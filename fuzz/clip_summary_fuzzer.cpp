// Fuzz target: the header reader behind the line that ends a save of reelsmith-make, fed whole files.
#include <cstddef>
#include <cstdint>

#include "app/make/clip_summary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WrittenClip clip;
    ReadWrittenClip(data, size, &clip);
    return 0;
}
