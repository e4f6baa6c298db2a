// The frame decoding of the media module, loaded on first use as the media window's decoding is.
#pragma once

#include <string>

#include "platform/media/decoder/frame_decoder.h"

namespace platform::media {

// The interface, loaded from the first place of DecoderModuleCandidates that holds a module of this
// version and kept for the life of the process; null when there is none.
const ReelsmithFramesApi* FrameDecoderApi();
// Why FrameDecoderApi gave null, to follow "the media module": "is missing", or why it cannot be used.
const std::string& FrameDecoderFailure();

}  // namespace platform::media
