// Shared pieces of the FLTK glue of the dialog host.
#pragma once

#include <FL/Enumerations.H>

#include <string>

#include "platform/windows/window_records.h"

class Fl_RGB_Image;

namespace platform::toolkit {

// DejaVu Sans Condensed at 10 pixels is 13 pixels high with an average width near 6: it fills the 6 x 13
// base units much as the classic 8-point dialog font does, so template texts fit their boxes.
constexpr int kDialogFontSize = 10;
constexpr int kSmallestFittedFontSize = 8;  // a static's text, or an edit's two digits, that do not fit shrink to this
Fl_Font DialogFont();

// FLTK reads '@' in a label as the start of a symbol; doubling it shows the character itself.
std::string EscapeLabel(const std::string& text);

Fl_RGB_Image* IconImage(HICON icon);

}  // namespace platform::toolkit
