// The program's module instance: stored by WinMain before anything else, only read afterwards.
#pragma once

#include "platform/win32.h"

extern HINSTANCE AppInstance;
