// The second pass of a save: the same pictures again, each converted through the clip's one table and
// written in order.
#pragma once

#include <string>

#include "avi/writing/clip_output.h"
#include "avi/writing/save_options.h"
#include "avi/writing/save_plan.h"
#include "avi/writing/write_avi_clip.h"
#include "platform/graphics/colour_quantiser.h"

// Chooses the table from the colours the first pass counted (or takes the fixed one), converts every
// picture through it on the frame workers and writes them through the output, which it finishes.
// Returns whether the whole clip is in place; otherwise fills failure.
bool ConvertAndWrite(const AviClipPictureSource& source, const AviSaveOptions& options, const ClipPlan& plan,
                     const platform::ClipColourCounter& colours, const std::string& outputPath, ClipOutput& output,
                     AviClipFailure* failure);
