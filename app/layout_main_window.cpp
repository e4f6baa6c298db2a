// The main window's layout: six equal button columns across the top, the frame list filling the rest.
#include "app/main_window.h"
#include "res/resource_ids.h"

namespace {

constexpr int kBatchedWindows = 7;  // six buttons and the list, applied together
constexpr int kButtonsInRowOrder[] = {IDC_ADD, IDC_INSERT, IDC_REMOVE, IDC_PLAY, IDC_SAVE, IDC_ABOUT};

// The buttons keep the height the template gave them: it is read back, never computed from the window.
int ButtonHeight(HWND window) {
    RECT button{};
    GetWindowRect(GetDlgItem(window, IDC_ADD), &button);
    return button.bottom - button.top;
}

// The list's top-left corner in client coordinates; the layout never moves it.
POINT FrameListCorner(HWND window) {
    RECT list{};
    GetWindowRect(GetDlgItem(window, IDC_BITMAPS), &list);
    POINT corner{list.left, list.top};
    ScreenToClient(window, &corner);
    return corner;
}

}  // namespace

INT_PTR LayoutMainWindow(HWND window, LPARAM size) {
    const int width = LOWORD(static_cast<std::uintptr_t>(size));
    const int height = HIWORD(static_cast<std::uintptr_t>(size));
    HDWP batch = BeginDeferWindowPos(kBatchedWindows);
    const int buttonHeight = ButtonHeight(window);
    const int column = width / 6;
    int x = 0;
    for (int id : kButtonsInRowOrder) {
        batch = DeferWindowPos(batch, GetDlgItem(window, id), nullptr, x, 0, column, buttonHeight, SWP_NOZORDER);
        x += column;
    }
    // Right and bottom margins both equal the left offset; sizes below zero are the platform's to clamp.
    const POINT corner = FrameListCorner(window);
    batch = DeferWindowPos(batch, GetDlgItem(window, IDC_BITMAPS), nullptr, 0, 0, width - 2 * corner.x,
                           height - corner.y - corner.x, SWP_NOZORDER | SWP_NOMOVE);
    EndDeferWindowPos(batch);
    return 1;
}
