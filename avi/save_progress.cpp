// The Save command's progress: the busy cursor, then the platform's progress window over the main window.
#include "avi/save_progress.h"

#include "platform/base/path_parts.h"

namespace {

const char* StageText(AviSaveStage stage) {
    return stage == AviSaveStage::kReading ? "Reading the bitmaps" : "Writing the clip";
}

// The context is the progress window's handle, passed through the save untouched. The result goes
// back to the save, where false ends it as cancelled.
bool ShowSaveProgress(AviSaveStage stage, int frame, int frames, void* context) {
    std::string detail = "frame " + std::to_string(frame) + " of " + std::to_string(frames);
    return platform::ReportProgress(static_cast<platform::HPROGRESS>(context), StageText(stage), detail, frame, frames);
}

}  // namespace

bool WriteAviClipShowingProgress(HWND mainWindow, const std::vector<std::string>& framePaths,
                                 const AviSaveOptions& options, const std::string& outputPath, AviClipFailure* failure,
                                 AviClipSummary* summary) {
    // SetCursor returns the cursor it replaces, which is put back once the save returns, whether
    // it worked or not.
    HCURSOR previousCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    platform::HPROGRESS window = platform::BeginProgress(mainWindow, "Saving " + platform::NameOf(outputPath), kSaveProgressDelaySeconds);
    // A local is enough, since the callback is used only while WriteAviClip runs, and the window
    // it names is ended after that.
    AviClipProgress progress = {ShowSaveProgress, window};
    bool written = WriteAviClip(framePaths, options, outputPath, &progress, failure, summary);
    platform::EndProgress(window);
    SetCursor(previousCursor);
    return written;
}
