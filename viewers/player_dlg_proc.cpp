// The preview player: asks for an AVI file, shows it in a media window and loops it on "Play".
#include "app/chooser_requests.h"
#include "viewers/viewers.h"

namespace {

constexpr char kMediaWindowProperty[] = "AVIWND";
constexpr int kButtonStripHeight = 30;  // pixels left free below the media window for the buttons
constexpr int kResizeWidthTrim = 2;     // pixels taken off the client width on every size message

HWND MediaWindow(HWND dialog) { return static_cast<HWND>(GetPropA(dialog, kMediaWindowProperty)); }

BOOL ChooseClip(HWND dialog, char* path) {
    OPENFILENAMEA request = OpenClipRequest(dialog, path);
    return GetOpenFileNameA(&request);
}

INT_PTR OnInitDialog(HWND dialog) {
    char path[kPathBufferSize];
    if (!ChooseClip(dialog, path)) {
        EndDialog(dialog, 1);
        return 1;
    }
    HWND media = MCIWndCreateA(dialog, GetModuleHandleA(nullptr), MCIWNDF_NOPLAYBAR, path);
    if (!media) {
        EndDialog(dialog, 1);
        return 1;
    }
    RECT client;
    GetClientRect(dialog, &client);
    SetWindowPos(media, nullptr, 0, 0, client.right, client.bottom - kButtonStripHeight, SWP_NOMOVE | SWP_NOZORDER);
    SetPropA(dialog, kMediaWindowProperty, media);
    SendMessageA(media, MCI_SEEK, 0, MCIWND_START);
    return 1;
}

// The buttons follow the bottom edge into the strip below the media window, their bottoms on the client
// area's bottom as the template puts them; they keep their order, sizes and gaps, so that they can still
// be reached once the window has another size.
void MoveButtonsToTheBottom(HWND dialog, int height) {
    for (int id : {IDOK, IDCANCEL}) {
        HWND button = GetDlgItem(dialog, id);
        RECT box;
        GetWindowRect(button, &box);
        POINT corner{box.left, box.top};
        ScreenToClient(dialog, &corner);
        SetWindowPos(button, nullptr, corner.x, height - (box.bottom - box.top), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
}

INT_PTR OnSize(HWND dialog, LPARAM size) {
    int width = LOWORD(static_cast<std::uintptr_t>(size));
    int height = HIWORD(static_cast<std::uintptr_t>(size));
    SetWindowPos(MediaWindow(dialog), nullptr, 0, 0, width - kResizeWidthTrim, height - kButtonStripHeight,
                 SWP_NOMOVE | SWP_NOZORDER);
    MoveButtonsToTheBottom(dialog, height);
    return 0;
}

// Always from the first frame, then on in a loop until the player closes.
INT_PTR PlayClip(HWND dialog) {
    SendMessageA(MediaWindow(dialog), MCI_SEEK, 0, MCIWND_START);
    SendMessageA(MediaWindow(dialog), MCI_PLAY, 0, 0);
    SendMessageA(MediaWindow(dialog), MCIWNDM_SETREPEAT, 0, -1);
    return 0;
}

// The media window is closed before the dialog ends, so nothing of the player outlives it.
INT_PTR ClosePlayer(HWND dialog) {
    SendMessageA(MediaWindow(dialog), WM_CLOSE, 0, 0);
    RemovePropA(dialog, kMediaWindowProperty);
    EndDialog(dialog, 1);
    return 0;
}

}  // namespace

INT_PTR PlayerDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_SIZE:
        return OnSize(dialog, lParam);
    case WM_COMMAND:
        if (wParam == IDOK) return PlayClip(dialog);
        if (wParam == IDCANCEL) return ClosePlayer(dialog);
        return 0;
    default:
        return 0;
    }
}
