// What a save checks of its output before it reads a single frame: that no frame would be destroyed
// and that the output is a clip the user has not protected.
#pragma once

#include <string>
#include <vector>

#include "avi/writing/write_avi_clip.h"

// False, with the reason in failure, when the output cannot be reached as the AVI file library reaches
// it (a link it does not follow, a loop of links, a missing folder, a folder as the name), or is one of
// the frames (the same file, or the same path once links and ".." are resolved), the program itself,
// or an existing file that the rename cannot replace (on a read-only file system, in a folder that
// cannot be written); also, unless replaceProtected is given, when it is an existing file other than
// an AVI clip (RIFF "AVI ") or an empty file, or is read-only.
bool OutputMayBeWritten(const platform::PathList& framePaths, const std::string& outputPath,
                        bool replaceProtected, AviClipFailure* failure);
