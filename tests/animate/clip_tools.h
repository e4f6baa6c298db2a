// Helpers of the animation tests: a private temporary folder, files, and FFmpeg run as an outside judge.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace animate_test {

// A fresh folder per test, removed afterwards, so tests can run side by side.
using testsupport::TempFolder;

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Every frame of a clip or an animated picture as FFmpeg decodes it, one out for each in: packed RGB
// (or pixelFormat's) rows, top row first, frame after frame.
inline std::vector<std::uint8_t> DecodeWithFfmpeg(const TempFolder& folder, const std::string& clip,
                                                  const std::string& pixelFormat = "rgb24") {
    std::string out = folder.Path("decoded.raw");
    if (!RunQuietly(std::string(FFMPEG_EXECUTABLE) + " -v error -y -i '" + clip + "' -fps_mode passthrough -f rawvideo -pix_fmt " +
                    pixelFormat + " '" + out + "'"))
        return {};
    return ReadWholeFile(out);
}

}  // namespace animate_test
