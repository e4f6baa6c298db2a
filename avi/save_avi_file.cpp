// The Save command: reads the frame list, the rate and the output name, then hands them to the writing.
#include "avi/save_avi_file.h"

#include <string>
#include <vector>

#include "avi/save_progress.h"
#include "avi/write_avi_clip.h"
#include "res/chooser_requests.h"
#include "res/resource_ids.h"

namespace {

bool AskForOutputName(HWND mainWindow, char* outputName) {
    OPENFILENAMEA request = SaveClipRequest(mainWindow, outputName);
    return GetSaveFileNameA(&request) != 0;
}

// Each item's path in list order. An item too long for the path buffer stays an empty path, which
// then fails to load and so ends the save before anything is written.
std::vector<std::string> ReadFrameList(HWND mainWindow, int count) {
    std::vector<std::string> paths;
    char itemText[kPathBufferSize];
    for (int i = 0; i < count; ++i) {
        LRESULT length = SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_GETTEXTLEN, i, 0);
        if (length < 0 || length >= kPathBufferSize) {
            paths.emplace_back();
            continue;
        }
        itemText[0] = '\0';
        SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_GETTEXT, i, reinterpret_cast<LPARAM>(itemText));
        paths.emplace_back(itemText);
    }
    return paths;
}

}  // namespace

int SaveAviFile(HWND mainWindow) {
    int count = static_cast<int>(SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_GETCOUNT, 0, 0));
    if (count <= 0) return 0;
    // Signed: a negative rate does nothing, like 0 or no number.
    int rate = static_cast<int>(GetDlgItemInt(mainWindow, IDC_RATE, nullptr, TRUE));
    if (rate <= 0) return 0;
    char outputName[kPathBufferSize];
    if (!AskForOutputName(mainWindow, outputName)) return 0;

    // A failed save leaves any file of that name as it was, or holds the frames written before a write
    // failed; either way the user is told why, as reelsmith-make tells it. A save that worked stays quiet,
    // and so does one that the user cancelled.
    AviSaveOptions options;
    options.rate = rate;
    options.keepPartialClip = true;
    AviClipFailure failure;
    if (!WriteAviClipShowingProgress(mainWindow, ReadFrameList(mainWindow, count), options, outputName, &failure) &&
        failure.reason != kAviClipCancelled) {
        // The reason follows the name of the file it is about; the output is named once, as "it".
        std::string text = "Reelsmith could not save " + std::string(outputName) + ": ";
        text += (failure.file == outputName ? std::string("it") : failure.file) + " " + failure.reason + ".";
        MessageBoxA(mainWindow, text.c_str(), "Reelsmith", MB_OK | MB_ICONERROR);
    }
    return 1;
}
