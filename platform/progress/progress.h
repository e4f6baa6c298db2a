// Progress windows: how far a long task on the user-interface thread has got, in a small window over
// its owner with a Cancel button, while the toolkit goes on drawing and running its timers.
#pragma once

#include <string>

#include "platform/windows/windows.h"

namespace platform {

struct ProgressRecord;
using HPROGRESS = ProgressRecord*;

// Starts the progress of a task. The owner (a dialog, or null) takes no input until EndProgress, as under
// a modal dialog, so that none of its commands runs while the task does. The window shows at the first
// report once the task has run for delaySeconds; a shorter task shows none.
HPROGRESS BeginProgress(HWND owner, const std::string& title, double delaySeconds);

// Says where the task is, a stage and a detail line and done of total for the bar, and lets the toolkit
// handle what is pending: drawing, timers and the Cancel button. Returns false once the user has asked
// to cancel (Cancel, Esc or the close box), and from then on.
bool ReportProgress(HPROGRESS progress, const std::string& stage, const std::string& detail, int done, int total);

// Ends the progress: the owner takes input again before the window goes, so that activation returns to it.
void EndProgress(HPROGRESS progress);

}  // namespace platform
