// How the steps of a save report: a failure about a file, a cancellation, and the progress.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "avi/writing/write_avi_clip.h"

// Reasons about the output read on from its name ("clip.avi: cannot be saved: ...").
inline constexpr const char* kNoFrames = "no frames to write";

inline bool Fail(AviClipFailure* failure, const std::string& file, const std::string& reason) {
    if (failure) *failure = {file, reason};
    return false;
}

// The save's progress asked it to stop: a failure that is no fault, about the output.
inline bool Cancelled(AviClipFailure* failure, const std::string& outputPath) {
    if (failure) *failure = {outputPath, "was cancelled", true};
    return false;
}

// Tells the progress, if there is one, that frame of frames is done; false when it asks to stop.
inline bool GoOn(const AviClipProgress* progress, AviSaveStage stage, std::uint64_t frame, std::uint64_t frames) {
    if (!progress || !progress->report) return true;
    auto count = [](std::uint64_t n) { return static_cast<int>(std::min<std::uint64_t>(n, INT32_MAX)); };
    return progress->report(stage, count(frame), count(frames), progress->context);
}
