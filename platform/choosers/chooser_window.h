// The chooser window that puts a question to the user (FLTK's own file chooser).
#pragma once

#include "platform/choosers/chooser_seam.h"

namespace platform {

bool AskWithChooserWindow(const ChooserQuestion& question, std::string* chosen);

// A name as the user typed it, with a leading "~" or "~user" made the home folder's path; anything else
// is left as it stands.
std::string ExpandTypedPath(const std::string& typed);
bool IsFolder(const std::string& path);
bool IsExistingFile(const std::string& path);

}  // namespace platform
