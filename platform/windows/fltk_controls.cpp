// What the FLTK widgets of the predefined controls share: their texts, how they join their dialog, and
// the keyboard focus. Each kind of control has its widget in a file of its own (fltk_button.cpp,
// fltk_edit.cpp, fltk_static.cpp, fltk_list_box.cpp).
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include "platform/windows/fltk_controls.h"
#include "platform/windows/fltk_glue.h"
#include "platform/windows/toolkit.h"

namespace platform::toolkit {

void AddToParent(HWND control, Fl_Widget* widget) {
    Fl_Group* parent = control->parent ? dynamic_cast<Fl_Group*>(control->parent->widget) : nullptr;
    if (parent) parent->add(widget);
    if (!(control->style & WS_VISIBLE)) widget->hide();
    control->widget = widget;
}

Fl_Group* Detached() {
    Fl_Group* previous = Fl_Group::current();
    Fl_Group::current(nullptr);
    return previous;
}

std::string EscapeLabel(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '@') escaped.push_back('@');
        escaped.push_back(c);
    }
    return escaped;
}

std::string WidgetText(HWND window) {
    if (!window || !window->widget) return std::string();
    if (auto* holder = dynamic_cast<TextHolder*>(window->widget)) return holder->Text();
    if (auto* edit = dynamic_cast<Fl_Input*>(window->widget)) return edit->value();
    const char* label = window->widget->label();
    return label ? label : "";
}

void SetWidgetText(HWND window, const std::string& text) {
    if (!window || !window->widget) return;
    Fl_Widget* widget = window->widget;
    if (auto* edit = dynamic_cast<Fl_Input*>(widget)) {
        edit->value(text.c_str());
    } else if (auto* holder = dynamic_cast<TextHolder*>(widget)) {
        holder->StoreText(text);
        widget->copy_label(EscapeLabel(text).c_str());
        FitStaticText(widget);
    } else {
        widget->copy_label(text.c_str());  // a dialog's title is not parsed for symbols
    }
    widget->redraw();
    if (widget->parent()) widget->parent()->redraw();  // statics have no box of their own to clear
}

// FLTK tells only the widget that loses the focus: the dialog is drawn again, so that the default
// button's outline follows the focus to a button set from the program.
void FocusWidget(HWND window) {
    if (!window || !window->widget) return;
    Fl::focus(window->widget);
    if (Fl_Window* dialog = window->widget->window()) dialog->redraw();
}

bool HasFocus(HWND window) { return window && window->widget && Fl::focus() == window->widget; }

bool CanTakeFocus(HWND window) {
    if (!window || !window->widget) return false;
    Fl_Widget* widget = window->widget;
    return widget->visible_focus() && widget->visible() && widget->active();
}

}  // namespace platform::toolkit
