// Drops from a file manager: the URI list that the toolkit hands over, read into paths of files.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/windows.h"

namespace platform {

// The local paths in a text/uri-list ("file:///a%20b.bmp" lines, or plain absolute paths), percent-
// decoded, in order; comments, other schemes, other hosts and malformed escapes are left out.
std::vector<std::string> PathsOfUriList(const std::string& uriList);

// Called by the toolkit glue when a URI list was dropped on a window: the files among its paths go to
// the first window from it up to its dialog that accepts files, as WM_DROPFILES. False when none took it.
bool FilesDropped(HWND target, const std::string& uriList);

// Whether a drop on the window would be taken, so that the toolkit can say so while the user drags.
bool AcceptsDroppedFiles(HWND target);

}  // namespace platform
