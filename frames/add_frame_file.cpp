// Add and Insert: choose a bitmap with the open chooser and put its full path into the frame list.
#include "frames/frame_list.h"
#include "app/chooser_requests.h"
#include "res/resource_ids.h"

namespace {

BOOL ChooseBitmapFile(HWND mainWindow, char* path) {
    OPENFILENAMEA request = OpenBitmapRequest(mainWindow, path);
    return GetOpenFileNameA(&request);
}

LRESULT SelectedEntry(HWND mainWindow) { return SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_GETCURSEL, 0, 0); }

LRESULT PutEntry(HWND mainWindow, FramePlacement placement, LRESULT before, const char* path) {
    LPARAM text = reinterpret_cast<LPARAM>(path);
    if (placement == FramePlacement::AtTheEnd) {
        return SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_ADDSTRING, 0, text);
    }
    return SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_INSERTSTRING, static_cast<WPARAM>(before), text);
}

}  // namespace

int AddFrameFile(HWND mainWindow, FramePlacement placement) {
    LRESULT before = 0;
    if (placement == FramePlacement::BeforeTheSelection) {
        // Insert needs a place; without a selection no chooser is shown at all.
        before = SelectedEntry(mainWindow);
        if (before == LB_ERR) return 0;
    }
    char path[kPathBufferSize];
    if (!ChooseBitmapFile(mainWindow, path)) return 0;
    LRESULT index = PutEntry(mainWindow, placement, before, path);
    if (index == LB_ERR) return 0;
    SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return 1;
}
