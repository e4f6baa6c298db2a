// The chooser window that puts a question to the user (FLTK's own file chooser).
#pragma once

#include "platform/choosers/chooser_seam.h"

namespace platform {

bool AskWithChooserWindow(const ChooserQuestion& question, std::string* chosen);

}  // namespace platform
