// The main window's dialog procedure: set-up, and one command function per button.
#include <string>

#include "app/app_instance.h"
#include "app/main_window.h"
#include "avi/save_avi_file.h"
#include "avi/writing/save_options.h"
#include "frames/frame_list.h"
#include "res/resource_ids.h"
#include "viewers/viewers.h"

namespace {

constexpr DWORD kAnimationStyle = WS_CHILD | WS_VISIBLE | ACS_CENTER | ACS_TRANSPARENT;  // 0x50000003
constexpr int kClipSide = 32;               // the clip's frame size in pixels
constexpr WPARAM kRepeatForever = 0xFFFFFFFF;  // -1 as a 32-bit repeat count
constexpr LPARAM kWholeClip = 0xFFFF0000;      // from frame 0 (low word) to the last frame (0xFFFF, high word)

// Reads where the placeholder stood, in client coordinates, and destroys it.
POINT TakePlaceholderCorner(HWND window) {
    HWND placeholder = GetDlgItem(window, IDC_ANIMATION);
    RECT rect{};
    GetWindowRect(placeholder, &rect);
    DestroyWindow(placeholder);
    POINT corner{rect.left, rect.top};
    ScreenToClient(window, &corner);
    return corner;
}

// The corner animation loops the embedded clip; if the control cannot be made the corner stays empty.
void StartCornerAnimation(HWND window) {
    const POINT corner = TakePlaceholderCorner(window);
    HWND animation = CreateWindowExA(0, ANIMATE_CLASSA, nullptr, kAnimationStyle, 0, 0, 0, 0, window,
                                     reinterpret_cast<void*>(static_cast<UINT_PTR>(IDC_ANIMATION)), AppInstance,
                                     nullptr);
    if (!animation) return;
    SendMessageA(animation, ACM_OPENA, 0, reinterpret_cast<LPARAM>(CLIP_RESOURCE_NAME));
    SendMessageA(animation, ACM_PLAY, kRepeatForever, kWholeClip);
    SetWindowPos(animation, nullptr, corner.x, corner.y, kClipSide, kClipSide, SWP_NOZORDER);
}

INT_PTR OnInitDialog(HWND window) {
    InitCommonControls();
    StartCornerAnimation(window);
    SetDlgItemTextA(window, IDC_RATE, std::to_string(kDefaultFramesPerSecond).c_str());
    DragAcceptFiles(window, TRUE);  // bitmaps dragged onto the frame list join it
    return 1;  // focus goes to the first tab stop, "&Add"
}

INT_PTR ShowAboutBox(HWND window) {
    return DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_ABOUT), window, AboutDlgProc, 0);
}

INT_PTR ShowPlayer(HWND window) {
    return DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_PLAYER), window, PlayerDlgProc, 0);
}

INT_PTR EndMainWindow(HWND window) {
    EndDialog(window, 1);
    return 1;
}

// The whole wParam is compared, so notifications (non-zero high word) fall through to "nothing".
INT_PTR OnCommand(HWND window, WPARAM command) {
    switch (command) {
    case IDCANCEL:
        return EndMainWindow(window);
    case IDC_ADD:
        return AddFrameFile(window, FramePlacement::AtTheEnd);
    case IDC_INSERT:
        return AddFrameFile(window, FramePlacement::BeforeTheSelection);
    case IDC_REMOVE:
        return RemoveFrameFile(window);
    case IDC_SAVE:
        return SaveAviFile(window);
    case IDC_ABOUT:
        return ShowAboutBox(window);
    case IDC_PLAY:
        return ShowPlayer(window);
    default:
        return 0;  // IDOK included: the main window has no default button
    }
}

}  // namespace

INT_PTR MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        return LayoutMainWindow(window, lParam);
    case WM_INITDIALOG:
        return OnInitDialog(window);
    case WM_COMMAND:
        return OnCommand(window, wParam);
    case WM_DROPFILES:
        return AddDroppedFrameFiles(window, reinterpret_cast<HDROP>(wParam));
    default:
        return 0;
    }
}
