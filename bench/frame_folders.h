// The frames of a benchmark set: a folder of frame0000.bmp, frame0001.bmp, ... as bench-frames writes
// them, for the benchmarks that link the program's libraries.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// The folder's frame files in order, up to the first number missing.
inline std::vector<std::string> FrameFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame%04d.bmp", i);
        if (!std::filesystem::exists(folder + name)) break;
        files.push_back(folder + name);
    }
    return files;
}

}  // namespace bench
