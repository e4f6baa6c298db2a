// Progress of a long task: the owner disabled meanwhile, a window once the task has run for a moment,
// and the toolkit's pending events handled at each report, a few dozen times a second at most.
#include "platform/progress/progress.h"

#include <algorithm>
#include <chrono>

#include "platform/progress/progress_view.h"

namespace platform {

using ProgressClock = std::chrono::steady_clock;

struct ProgressRecord {
    HWND owner = nullptr;
    bool ownerWasDisabled = false;
    std::string title;
    double delaySeconds = 0;
    ProgressClock::time_point started;
    ProgressClock::time_point handled;  // when pending events were last handled
    bool viewTried = false;
    ProgressView* view = nullptr;
    bool cancelled = false;
};

namespace {

// Often enough for Cancel to answer at once and an animation to keep its rate; rarely enough that a task
// of many quick steps does not spend its time drawing.
constexpr double kHandlingInterval = 0.02;

double Seconds(ProgressClock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void NoteCancel(void* context) { static_cast<ProgressRecord*>(context)->cancelled = true; }

}  // namespace

HPROGRESS BeginProgress(HWND owner, const std::string& title, double delaySeconds) {
    auto* progress = new ProgressRecord;
    progress->owner = owner && IsWindow(owner) ? owner : nullptr;
    if (progress->owner) progress->ownerWasDisabled = EnableWindow(progress->owner, FALSE) != FALSE;
    progress->title = title;
    progress->delaySeconds = std::max(0.0, delaySeconds);
    progress->started = ProgressClock::now();
    // What was pending when the task began (a chooser that has just closed) is drawn before it runs.
    HandlePendingEvents();
    progress->handled = ProgressClock::now();
    return progress;
}

bool ReportProgress(HPROGRESS progress, const std::string& stage, const std::string& detail, int done, int total) {
    if (!progress) return true;
    const ProgressClock::time_point now = ProgressClock::now();
    const bool due = !progress->viewTried && Seconds(now - progress->started) >= progress->delaySeconds;
    if (!due && Seconds(now - progress->handled) < kHandlingInterval) return !progress->cancelled;
    if (due) {
        progress->viewTried = true;
        progress->view = ShowProgressView(progress->title, progress->owner, NoteCancel, progress);
    }
    if (progress->view) {
        const double fraction = total > 0 ? std::clamp(static_cast<double>(done) / total, 0.0, 1.0) : 0.0;
        SetProgressView(progress->view, stage, detail, fraction);
    }
    HandlePendingEvents();
    progress->handled = ProgressClock::now();
    return !progress->cancelled;
}

void EndProgress(HPROGRESS progress) {
    if (!progress) return;
    if (progress->owner && !progress->ownerWasDisabled && IsWindow(progress->owner)) EnableWindow(progress->owner, TRUE);
    if (progress->view) CloseProgressView(progress->view);
    delete progress;
}

}  // namespace platform
