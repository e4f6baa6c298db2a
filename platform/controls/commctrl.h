// Common controls: the animation control, which plays a small AVI clip in a dialog.
#pragma once

#include "platform/windows/windows.h"

void InitCommonControls();

#define ANIMATE_CLASSA "SysAnimate32"

constexpr UINT ACM_OPENA = WM_USER + 100;
constexpr UINT ACM_PLAY = WM_USER + 101;
constexpr UINT ACM_STOP = WM_USER + 102;

constexpr DWORD ACS_CENTER = 0x0001;
constexpr DWORD ACS_TRANSPARENT = 0x0002;
constexpr DWORD ACS_AUTOPLAY = 0x0004;

// The message's name without its character-set suffix, as the program's code writes it.
constexpr UINT ACM_OPEN = ACM_OPENA;
