// Window geometry: rectangles, coordinate conversion, SetWindowPos and the deferred positioning batch.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "platform/windows/toolkit.h"
#include "platform/windows/window_records.h"

struct HDWP__ {
    struct Change {
        HWND window;
        int x, y, width, height;
        UINT flags;
    };
    std::vector<Change> changes;
};

namespace platform {
namespace {

constexpr int kLargestSize = 32767;  // what X and the toolkit accept; larger requests are cut to it

std::unordered_set<HDWP>& OpenBatches() {
    static std::unordered_set<HDWP> batches;
    return batches;
}

bool IsOpenBatch(HDWP batch) { return batch && OpenBatches().count(batch) != 0; }

void CloseBatch(HDWP batch) {
    OpenBatches().erase(batch);
    delete batch;
}

int ClampSize(int size) { return std::clamp(size, 0, kLargestSize); }

// Screen position of a window's client area: a dialog's own, a child's within its dialog.
POINT ClientOrigin(HWND window) {
    toolkit::Box box = toolkit::WidgetBox(window);
    POINT origin{box.x, box.y};
    if (window->parent) {
        POINT parentOrigin = ClientOrigin(window->parent);
        origin.x += parentOrigin.x;
        origin.y += parentOrigin.y;
    }
    return origin;
}

// A list box without LBS_NOINTEGRALHEIGHT shows whole lines only: its height drops to the last full one.
toolkit::Box TrimListHeight(HWND window, toolkit::Box box) {
    auto* list = dynamic_cast<ControlRecord*>(window);
    if (!list || list->kind != ControlKind::ListBox || (list->style & LBS_NOINTEGRALHEIGHT)) return box;
    int frame = toolkit::ListFrameHeight(list);
    int line = toolkit::ListItemHeight(list);
    if (line <= 0 || box.height <= frame) return box;
    box.height = frame + (box.height - frame) / line * line;
    return box;
}

// Moves and sizes one window without redrawing; the caller redraws its dialog once.
void ApplyPosition(HWND window, int x, int y, int width, int height, UINT flags) {
    toolkit::Box box = toolkit::WidgetBox(window);
    if (!(flags & SWP_NOMOVE)) {
        box.x = x;
        box.y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        box.width = ClampSize(width);
        box.height = ClampSize(height);
        box = TrimListHeight(window, box);
    }
    toolkit::PlaceWidget(window, box);
}

}  // namespace

toolkit::Box FitControlBox(HWND window, toolkit::Box box) {
    box.width = ClampSize(box.width);
    box.height = ClampSize(box.height);
    return TrimListHeight(window, box);
}

}  // namespace platform

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!platform::IsLiveWindow(window) || !rect) return FALSE;
    POINT origin = platform::ClientOrigin(window);
    platform::toolkit::Box box = platform::toolkit::WidgetBox(window);
    *rect = RECT{origin.x, origin.y, origin.x + box.width, origin.y + box.height};
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    if (!platform::IsLiveWindow(window) || !rect) return FALSE;
    platform::toolkit::Box box = platform::toolkit::WidgetBox(window);
    *rect = RECT{0, 0, box.width, box.height};
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
    if (!platform::IsLiveWindow(window) || !point) return FALSE;
    POINT origin = platform::ClientOrigin(window);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    if (!platform::IsLiveWindow(window) || !point) return FALSE;
    POINT origin = platform::ClientOrigin(window);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

// The Z order is not modelled: children keep their creation order, insertAfter is not read.
BOOL SetWindowPos(HWND window, HWND /*insertAfter*/, int x, int y, int width, int height, UINT flags) {
    if (!platform::IsLiveWindow(window)) return FALSE;
    platform::ApplyPosition(window, x, y, width, height, flags);
    platform::toolkit::RedrawDialog(platform::TopLevelOf(window));
    return TRUE;
}

HDWP BeginDeferWindowPos(int windows) {
    if (windows < 0) return nullptr;
    HDWP batch = new HDWP__;
    batch->changes.reserve(static_cast<std::size_t>(std::min(windows, 4096)));
    platform::OpenBatches().insert(batch);
    return batch;
}

// As with the platform's own batches, a bad window abandons the whole batch.
HDWP DeferWindowPos(HDWP batch, HWND window, HWND /*insertAfter*/, int x, int y, int width, int height, UINT flags) {
    if (!platform::IsOpenBatch(batch)) return nullptr;
    if (!platform::IsLiveWindow(window)) {
        platform::CloseBatch(batch);
        return nullptr;
    }
    batch->changes.push_back({window, x, y, width, height, flags});
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
    if (!platform::IsOpenBatch(batch)) return FALSE;
    std::vector<HWND> dialogs;
    for (const HDWP__::Change& change : batch->changes) {
        if (!platform::IsLiveWindow(change.window)) continue;
        platform::ApplyPosition(change.window, change.x, change.y, change.width, change.height, change.flags);
        HWND dialog = platform::TopLevelOf(change.window);
        if (std::find(dialogs.begin(), dialogs.end(), dialog) == dialogs.end()) dialogs.push_back(dialog);
    }
    platform::CloseBatch(batch);
    for (HWND dialog : dialogs) platform::toolkit::RedrawDialog(dialog);
    return TRUE;
}
