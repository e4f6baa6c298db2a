// Cursors: LoadCursorA gives the platform's own two, SetCursor shows one over the program's windows.
#include "platform/windows/toolkit.h"

struct HCURSOR__ {
    platform::toolkit::PointerShape shape;
};

namespace platform {
namespace {

HCURSOR ArrowCursor() {
    static HCURSOR__ arrow{toolkit::PointerShape::kArrow};
    return &arrow;
}

HCURSOR WaitCursor() {
    static HCURSOR__ wait{toolkit::PointerShape::kWait};
    return &wait;
}

// What SetCursor showed last; the program's windows start with the arrow.
HCURSOR& ShownCursor() {
    static HCURSOR shown = ArrowCursor();
    return shown;
}

}  // namespace
}  // namespace platform

// The program carries no cursor resources.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance != nullptr || !IS_INTRESOURCE(name)) return nullptr;
    if (name == IDC_ARROW) return platform::ArrowCursor();
    if (name == IDC_WAIT) return platform::WaitCursor();
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = platform::ShownCursor();
    platform::ShownCursor() = cursor;
    platform::toolkit::ShowPointer(cursor ? cursor->shape : platform::toolkit::PointerShape::kNone);
    return previous;
}
