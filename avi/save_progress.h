// The Save command's progress: the busy cursor at once, and a window for a save that takes a while.
#pragma once

#include <string>
#include <vector>

#include "avi/writing/write_avi_clip.h"
#include "platform/win32.h"

// Writes the clip as WriteAviClip does, under the busy cursor. A save that runs longer than about half a
// second shows a window over the main window with its stage, "frame N of M" and a Cancel button, which
// cancels the save (failure->cancelled) and leaves any file of that name as it was. Meanwhile the main
// window keeps drawing and its animation keeps playing, but it takes no input.
bool WriteAviClipShowingProgress(HWND mainWindow, const std::vector<std::string>& framePaths,
                                 const AviSaveOptions& options, const std::string& outputPath, AviClipFailure* failure,
                                 AviClipSummary* summary);
