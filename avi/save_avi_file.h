// The Save command: the frame list and the rate of the main window become an AVI file the user names.
#pragma once

#include "platform/win32.h"

// Returns 0 when nothing was done (empty list, a rate that is no number above 0, chooser cancelled),
// 1 once an output file was chosen, whatever became of it; a save that did not put the whole clip in
// place says why in a message box, unless the user cancelled it in its progress window.
int SaveAviFile(HWND mainWindow);
