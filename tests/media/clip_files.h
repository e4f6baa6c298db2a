// Helpers of the media tests: the clips made by make_clips.sh, damaged copies of them, and FFmpeg's own
// decoding of a clip to compare against.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/animate/test_clips.h"
#include "tests/support/temp_folder.h"

namespace media_test {

inline std::string ClipPath(const std::string& name) { return std::string(MEDIA_CLIPS_DIR) + "/" + name; }

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for each test, so that tests may run side by side.
using testsupport::TempFolder;

// Damaging a clip: where a chunk's four-character code stands, and a 32-bit field written over.
using animate_test::FindChunk;
using animate_test::Put32;

// FFmpeg's command-line tool decodes picture `index` of a clip to RGB, at the clip's own size or scaled
// (bilinear) to the size given.
inline std::vector<unsigned char> FfmpegPicture(const std::string& path, int index, int width, int height,
                                                bool scaled = false) {
    std::string filter = "select=eq(n\\," + std::to_string(index) + ")";
    if (scaled) filter += ",scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bilinear";
    std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -vf '" + filter +
                          "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::size_t got = std::fread(rgb.data(), 1, rgb.size(), pipe);
    pclose(pipe);
    if (got != rgb.size()) return {};
    return rgb;
}

// FFmpeg's pictures of a clip, in order, at its own size, as RGB.
inline std::vector<std::vector<unsigned char>> FfmpegPictures(const std::string& path, int width, int height) {
    std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -";
    std::vector<std::vector<unsigned char>> pictures;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return pictures;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    while (std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size()) pictures.push_back(rgb);
    pclose(pipe);
    return pictures;
}

// Clips of the tests' own writing: 8 x 4 pixels at 10 frames a second. In the list of frames a number is
// a picture filled with that palette index, -1 a zero-length frame that stands for one more time slot.
inline animate_test::ClipDescription SmallClipDescription(const std::vector<int>& frames) {
    animate_test::ClipDescription description;
    description.width = 8;
    description.height = 4;
    description.rate = 10;
    description.microSecPerFrame = 100000;
    for (int frame : frames) {
        animate_test::Bytes picture = frame < 0 ? animate_test::Bytes{} : animate_test::Bytes(32, static_cast<std::uint8_t>(frame));
        description.movie.emplace_back("00db", picture);
    }
    return description;
}

inline std::string SaveClip(const TempFolder& folder, const animate_test::ClipDescription& description, const char* name = "clip.avi") {
    std::string path = folder.Path(name);
    WriteBytes(path, animate_test::WriteClip(description));
    return path;
}

inline std::string SmallClip(const TempFolder& folder, const std::vector<int>& frames) {
    return SaveClip(folder, SmallClipDescription(frames));
}

// Mean absolute difference of two RGB pictures of the same size, per channel value.
inline double MeanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) total += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return total / static_cast<double>(a.size());
}

}  // namespace media_test
