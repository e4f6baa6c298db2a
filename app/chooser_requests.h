// The file chooser requests of the program's commands: Add and Insert open a bitmap, Save names the clip,
// Play opens a clip. Each is filled around the caller's path buffer, which starts as its default text.
#pragma once

#include "platform/win32.h"

// A path of at most 299 characters and its terminator: every chooser's buffer and every frame list item.
constexpr DWORD kPathBufferSize = 300;

inline OPENFILENAMEA ChooserRequest(HWND owner, const char* filter, DWORD flags, const char* defaultText,
                                    char* path) {
    OPENFILENAMEA request{};
    request.lStructSize = kOpenFileNameSize;
    request.hwndOwner = owner;
    request.lpstrFilter = filter;
    request.lpstrFile = path;
    request.nMaxFile = kPathBufferSize;
    request.Flags = flags;
    lstrcpyA(path, defaultText);
    return request;
}

inline OPENFILENAMEA OpenBitmapRequest(HWND owner, char* path) {
    return ChooserRequest(owner, "Bitmaps\0*.bmp\0All Files\0*.*\0", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "*.bmp",
                          path);
}

inline OPENFILENAMEA SaveClipRequest(HWND owner, char* path) {
    return ChooserRequest(owner, "AVI Video\0*.avi\0All Files\0*.*\0", OFN_HIDEREADONLY, "*.avi", path);
}

inline OPENFILENAMEA OpenClipRequest(HWND owner, char* path) {
    return ChooserRequest(owner, "AVI Files\0*.avi\0All Files\0*.*\0", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "*.avi",
                          path);
}
