// The frame list commands: Add and Insert ask for a bitmap and put it in the list, Remove takes one out.
#pragma once

#include "platform/win32.h"

// insert 0: append the chosen file (Add); 1: put it before the selected entry (Insert).
// Returns 1 once the new entry is selected, 0 when nothing changed.
int AddFrameFile(HWND mainWindow, int insert);

// Removes the selected entry and leaves none selected. Returns 1, or 0 when nothing was selected.
int RemoveFrameFile(HWND mainWindow);
