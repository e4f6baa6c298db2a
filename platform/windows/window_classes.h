// The registry of window classes: the system dialog class and those the program registers.
#pragma once

#include <string>

#include "platform/windows/windows.h"

namespace platform {

// The registered class of this name (or atom), or null.
const WNDCLASSA* FindWindowClass(LPCSTR className);

}  // namespace platform
