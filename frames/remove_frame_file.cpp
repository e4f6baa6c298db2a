// Remove: takes the selected entry out of the frame list and leaves nothing selected.
#include "frames/frame_list.h"
#include "res/resource_ids.h"

int RemoveFrameFile(HWND mainWindow) {
    LRESULT selected = SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) return 0;
    SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_DELETESTRING, static_cast<WPARAM>(selected), 0);
    // Deleting the selected entry leaves no selection; say so explicitly rather than rely on it.
    SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return 1;
}
