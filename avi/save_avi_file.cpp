// The Save command: reads the frame list, the rate and the output name, then hands them to the writing.
#include "avi/save_avi_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "avi/save_progress.h"
#include "avi/writing/write_avi_clip.h"
#include "app/chooser_requests.h"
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

// An AVI clip at the output's name, as it was before the save: the message of a failed save says that it
// is still there.
struct OldClip {
    bool present = false;
    struct stat status {};
};

OldClip FindOldClip(const char* path) {
    OldClip old;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return old;
    char head[12];
    old.present = fstat(fd, &old.status) == 0 && S_ISREG(old.status.st_mode) &&
                  pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                  std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
    close(fd);
    return old;
}

bool StillThere(const OldClip& old, const char* path) {
    struct stat now;
    return old.present && stat(path, &now) == 0 && now.st_dev == old.status.st_dev &&
           now.st_ino == old.status.st_ino && now.st_size == old.status.st_size &&
           now.st_mtim.tv_sec == old.status.st_mtim.tv_sec && now.st_mtim.tv_nsec == old.status.st_mtim.tv_nsec;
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

    // A failed save leaves any file of that name as it was, also when a frame cannot be written (a full
    // disk): the frames before it are no clip the user asked for, and the old clip may be worth more. The
    // user is told why, as reelsmith-make tells it. A save that worked stays quiet unless the animation
    // control will not play the clip, and so does one that the user cancelled.
    AviSaveOptions options;
    options.rate = rate;
    AviClipFailure failure;
    AviClipSummary summary;
    const OldClip old = FindOldClip(outputName);
    bool saved = false;
    try {
        saved = WriteAviClipShowingProgress(mainWindow, ReadFrameList(mainWindow, count), options, outputName, &failure,
                                            &summary);
    } catch (const std::bad_alloc&) {
        failure = {outputName, kSaveOutOfMemory};
    }
    if (!saved && !failure.cancelled) {
        // The reason follows the name of the file it is about; the output is named once, as "it".
        std::string text = "Reelsmith could not save " + std::string(outputName) + ": ";
        text += (failure.file == outputName ? std::string("it") : failure.file) + " " + failure.reason;
        if (StillThere(old, outputName)) text += "; the old clip was kept as it was";
        text += ".";
        MessageBoxA(mainWindow, text.c_str(), "Reelsmith", MB_OK | MB_ICONERROR);
    } else if (saved && !summary.warnings.empty()) {
        std::string text = "Reelsmith saved " + std::string(outputName) + ", but " + summary.warnings.front() + ".";
        MessageBoxA(mainWindow, text.c_str(), "Reelsmith", MB_OK | MB_ICONWARNING);
    }
    return 1;
}
