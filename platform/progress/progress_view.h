// The toolkit side of a progress window: the window itself, and the toolkit's pending events.
#pragma once

#include <string>

#include "platform/windows/windows.h"

namespace platform {

class ProgressView;

using ProgressCancel = void (*)(void* context);

// A window titled title, shown at once over owner (a window, or null), as a dialog of it; cancel is called
// with context when the user asks to cancel. Null when there is no display to show it on.
ProgressView* ShowProgressView(const std::string& title, HWND owner, ProgressCancel cancel, void* context);
// The stage and detail lines and the bar, at fraction (0 to 1) of its length; redrawn only where they change.
void SetProgressView(ProgressView* view, const std::string& stage, const std::string& detail, double fraction);
void CloseProgressView(ProgressView* view);

// Handles the events that are pending, and draws what they changed, without waiting for more.
void HandlePendingEvents();

}  // namespace platform
