// Where widgets stand: FLTK places a child relative to its window, a dialog's window on the screen.
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include "platform/windows/fltk_glue.h"
#include "platform/windows/toolkit.h"

namespace platform::toolkit {
namespace {

// FLTK counts a child's position from its window; a window of the layer inside another child counts
// from that child, so the offset of every intermediate child is taken off.
POINT ParentOffset(HWND window) {
    POINT offset{0, 0};
    HWND parent = window->parent;
    if (parent && parent->parent && parent->widget) {
        offset.x = parent->widget->x();
        offset.y = parent->widget->y();
    }
    return offset;
}

}  // namespace

Box WidgetBox(HWND window) {
    if (!window || !window->widget) return {0, 0, 0, 0};
    Fl_Widget* widget = window->widget;
    POINT offset = ParentOffset(window);
    return {widget->x() - offset.x, widget->y() - offset.y, widget->w(), widget->h()};
}

void PlaceWidget(HWND window, Box box) {
    if (!window || !window->widget) return;
    POINT offset = ParentOffset(window);
    window->widget->resize(box.x + offset.x, box.y + offset.y, box.width, box.height);
}

Box ScreenArea() {
    int x = 0, y = 0, width = 0, height = 0;
    Fl::screen_xywh(x, y, width, height);
    return {x, y, width, height};
}

void RedrawDialog(HWND dialog) {
    if (dialog && dialog->widget) dialog->widget->redraw();
}

void AttachWidget(HWND parent, HWND child, Box box) {
    if (!parent || !parent->widget || !child || !child->widget) return;
    auto* group = dynamic_cast<Fl_Group*>(parent->widget);
    if (!group) return;
    if (child->widget->parent() != group) group->add(child->widget);
    PlaceWidget(child, box);
    if (child->style & WS_VISIBLE) {
        child->widget->show();
    }
    group->redraw();
}

void DeleteDestroyedWidgets() { Fl::do_widget_deletion(); }

void DestroyWidget(HWND window) {
    if (!window || !window->widget) return;
    Fl_Widget* widget = window->widget;
    window->widget = nullptr;
    if (Fl::focus() && (Fl::focus() == widget || (widget->as_group() && widget->as_group()->contains(Fl::focus())))) {
        Fl::focus(nullptr);
    }
    if (Fl_Group* parent = widget->parent()) {
        parent->remove(widget);
        parent->redraw();
    }
    widget->hide();
    Fl::delete_widget(widget);
}

}  // namespace platform::toolkit
