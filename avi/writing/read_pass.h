// The first pass of a save: every picture read once, for its size, its colours and its time on screen.
#pragma once

#include <string>

#include "avi/writing/save_options.h"
#include "avi/writing/save_plan.h"
#include "avi/writing/write_avi_clip.h"
#include "platform/graphics/colour_quantiser.h"

// Fills the plan from the pictures, and the clip's colours when it chooses its own table; then the
// clip's length is known and checked against the limits, too many pictures being refused before the
// rest is read. False, with the failure, when a picture cannot be had, a limit is passed or the
// progress cancels the save.
bool ReadPictures(const AviClipPictureSource& source, const AviSaveOptions& options, int fallbackRate,
                  const std::string& outputPath, ClipPlan* plan, platform::ClipColourCounter* colours,
                  const AviClipProgress* progress, AviClipFailure* failure);
