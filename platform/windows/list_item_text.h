// How a list shows an item that holds a path: every character visible, and the file name kept in view.
#pragma once

#include <functional>
#include <string>

namespace platform {

// The width in pixels that a text takes when drawn.
using TextMeasure = std::function<int(const std::string& text)>;

// The text with each tab shown as an arrow and every other control character as a visible mark.
std::string WithVisibleControls(const std::string& text);

// Text that fits width: the text itself when it fits; else the folder part shortened in its middle to
// "…", keeping its start and end and the whole file name (after the last '/'); and only when the name
// alone does not fit, the name shortened in its middle too.
std::string FitPathToWidth(const std::string& text, int width, const TextMeasure& measure);

}  // namespace platform
