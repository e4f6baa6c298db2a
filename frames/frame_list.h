// The frame list commands: Add and Insert ask for a bitmap and put it in the list, Remove takes one out;
// files dropped on the list join it as Add would put them.
#pragma once

#include "platform/win32.h"

// Where a chosen file joins the list: at its end (Add) or before the selected entry (Insert).
enum class FramePlacement { AtTheEnd, BeforeTheSelection };

// Returns 1 once the new entry is selected, 0 when nothing changed.
int AddFrameFile(HWND mainWindow, FramePlacement placement);

// Appends the files of a drop on the frame list, in the order of their names, and selects the last of
// them; releases the drop. Returns 1, or 0 when none could be added.
int AddDroppedFrameFiles(HWND mainWindow, HDROP drop);

// Removes the selected entry and leaves none selected. Returns 1, or 0 when nothing was selected.
int RemoveFrameFile(HWND mainWindow);
