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

// Opens the module from the first of DecoderModuleCandidates that take accepts: take looks up its entry
// point in the opened module and returns the interface it finds there, or null (the module is then
// closed again). Null when none does, with why in failure: "is missing" when no candidate exists, or why
// the first that exists cannot be used (a module that cannot be loaded, under a memory limit too small
// for FFmpeg's libraries, or that is of another version).
const void* LoadDecoderModule(const void* (*take)(void* module), std::string* failure);

}  // namespace platform::media
