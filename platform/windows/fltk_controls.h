// What the FLTK widgets of the predefined controls share: the text a control was given, and how a new
// widget joins its dialog.
#pragma once

#include <string>

#include "platform/windows/window_records.h"

class Fl_Group;
class Fl_Widget;

namespace platform::toolkit {

// The text a control was given, before any escaping for FLTK's label drawing.
class TextHolder {
public:
    const std::string& Text() const { return text_; }
    void StoreText(const std::string& text) { text_ = text; }

private:
    std::string text_;
};

// Puts a control's widget into its dialog's window, hidden unless the control is visible.
void AddToParent(HWND control, Fl_Widget* widget);

// Makes no group current, so that a new widget joins no window by itself; returns the group that was.
Fl_Group* Detached();

// Shrinks a static's text to what its box shows whole; other widgets are left alone.
void FitStaticText(Fl_Widget* widget);

}  // namespace platform::toolkit
