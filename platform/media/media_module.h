// Finding and loading the media window's decoding module, the only part of the program that needs FFmpeg.
#pragma once

#include <string>
#include <vector>

#include "platform/media/decoder/media_decoder.h"

namespace platform::media {

// The decoding module's interface, loaded when first asked for and kept for the life of the process;
// null when the module cannot be found or loaded, or is of another version.
const ReelsmithMediaApi* DecoderApi();

// Where the module is looked for, in order: beside the executable (the build tree puts it there), in the
// library folder of the tree the executable is installed in, then the configured installed folder.
// executablePath is what /proc/self/exe names.
std::vector<std::string> DecoderModuleCandidates(const std::string& executablePath);
// What /proc/self/exe names: the running program; empty when it cannot be read.
std::string ExecutablePath();

}  // namespace platform::media
