// The media window: a child window that opens a video file, shows it and plays it on request.
#pragma once

#include "platform/windows/windows.h"

constexpr DWORD MCIWNDF_NOPLAYBAR = 0x0002;
constexpr DWORD MCIWNDF_NOAUTOSIZEMOVIE = 0x0004;

constexpr UINT MCI_PLAY = 0x0806;
constexpr UINT MCI_SEEK = 0x0807;
constexpr UINT MCIWNDM_SETREPEAT = WM_USER + 114;
constexpr LPARAM MCIWND_START = -1;

HWND MCIWndCreateA(HWND parent, HINSTANCE instance, DWORD style, LPCSTR file);
