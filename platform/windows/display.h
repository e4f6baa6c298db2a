// The windows service's display, which every window, box and chooser is shown on.
#pragma once

namespace platform {

// Opens the display once; false when there is none to show windows on, where FLTK itself would end
// the process.
bool OpenDisplay();

}  // namespace platform
