// The Save command's progress: the busy cursor, then the platform's progress window over the main window.
#include "avi/save_progress.h"

namespace {

// Runs WriteAviClip between showing and removing the busy cursor and progress window. The window
// handle travels as the report's context, so each report from either pass reaches
// ShowSaveProgress, and a false result there ends the save with kSaveCancelled.
constexpr double kQuietSeconds = 0.5;  // a save done sooner shows only the busy cursor

const char* StageText(AviSaveStage stage) {
    return stage == AviSaveStage::kReading ? "Reading the bitmaps" : "Writing the clip";
}

// The total can change between stages: reading counts pictures, writing counts repeats too, so two
// pictures with one shown three times give 2, then 4.
bool ShowSaveProgress(AviSaveStage stage, int frame, int frames, void* context) {
    std::string detail = "frame " + std::to_string(frame) + " of " + std::to_string(frames);
    return platform::ReportProgress(static_cast<platform::HPROGRESS>(context), StageText(stage), detail, frame, frames);
}

// "out/clip.avi" gives "clip.avi"; a path without a slash is returned whole.
std::string FileName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool WriteAviClipShowingProgress(HWND mainWindow, const std::vector<std::string>& framePaths,
                                 const AviSaveOptions& options, const std::string& outputPath, AviClipFailure* failure,
                                 AviClipSummary* summary) {
    HCURSOR previousCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    platform::HPROGRESS window = platform::BeginProgress(mainWindow, "Saving " + FileName(outputPath), kQuietSeconds);
    AviClipProgress progress = {ShowSaveProgress, window};
    bool written = WriteAviClip(framePaths, options, outputPath, &progress, failure, summary);
    // Only now, since reports use the handle until WriteAviClip returns, whether it succeeded or
    // failed.
    platform::EndProgress(window);
    SetCursor(previousCursor);
    return written;
}
