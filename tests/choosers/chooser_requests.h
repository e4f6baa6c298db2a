// The chooser requests that the Add and Save commands fill, each with its default text in a fresh buffer.
#pragma once

#include "platform/win32.h"

namespace chooser_test {

constexpr DWORD kBufferSize = 300;

inline OPENFILENAMEA OpenBitmapRequest(char* buffer, HWND owner = nullptr) {
    OPENFILENAMEA request{};
    request.lStructSize = kOpenFileNameSize;
    request.hwndOwner = owner;
    request.lpstrFilter = "Bitmaps\0*.bmp\0All Files\0*.*\0";
    request.lpstrFile = buffer;
    request.nMaxFile = kBufferSize;
    request.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    lstrcpyA(buffer, "*.bmp");
    return request;
}

inline OPENFILENAMEA SaveAviRequest(char* buffer) {
    OPENFILENAMEA request{};
    request.lStructSize = kOpenFileNameSize;
    request.lpstrFilter = "AVI Video\0*.avi\0All Files\0*.*\0";
    request.lpstrFile = buffer;
    request.nMaxFile = kBufferSize;
    request.Flags = OFN_HIDEREADONLY;
    lstrcpyA(buffer, "*.avi");
    return request;
}

}  // namespace chooser_test
