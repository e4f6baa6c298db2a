// The frame list commands: Add and Insert ask for a bitmap and put it in the list, Remove takes one out;
// files dropped on the list join it as Add would put them.
#pragma once

#include "platform/win32.h"

// insert 0: append the chosen file (Add); 1: put it before the selected entry (Insert).
// Returns 1 once the new entry is selected, 0 when nothing changed.
int AddFrameFile(HWND mainWindow, int insert);

// Appends the files of a drop on the frame list, in the order of their names, and selects the last of
// them; releases the drop. Returns 1, or 0 when none could be added.
int AddDroppedFrameFiles(HWND mainWindow, HDROP drop);

// Removes the selected entry and leaves none selected. Returns 1, or 0 when nothing was selected.
int RemoveFrameFile(HWND mainWindow);
