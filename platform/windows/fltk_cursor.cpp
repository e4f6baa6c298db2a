// The cursor over the program's windows, through FLTK's own cursor shapes.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "platform/windows/toolkit.h"

namespace platform::toolkit {
namespace {

Fl_Cursor ToolkitCursor(PointerShape shape) {
    switch (shape) {
    case PointerShape::kWait:
        return FL_CURSOR_WAIT;
    case PointerShape::kNone:
        return FL_CURSOR_NONE;
    default:
        return FL_CURSOR_DEFAULT;
    }
}

}  // namespace

// A busy program handles no events until it is done, so the change is flushed to the display now.
void ShowPointer(PointerShape shape) {
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        window->cursor(ToolkitCursor(shape));
    }
    Fl::flush();
}

}  // namespace platform::toolkit
