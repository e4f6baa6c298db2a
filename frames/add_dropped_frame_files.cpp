// Drops: files dragged from a file manager onto the frame list are appended where Add appends, in the
// order of their names, so that a folder of numbered frames goes in as one drop.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "app/chooser_requests.h"
#include "frames/frame_list.h"
#include "platform/base/path_parts.h"
#include "res/resource_ids.h"

namespace {

constexpr UINT kCountQuery = 0xFFFFFFFF;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Names as a file manager orders them: runs of digits by their value ("shot-9" before "shot-10"),
// everything else character by character. Returns below, at or above 0.
int CompareNames(const char* a, const char* b) {
    while (*a && *b) {
        if (IsDigit(*a) && IsDigit(*b)) {
            while (*a == '0') ++a;
            while (*b == '0') ++b;
            std::size_t lengthA = 0, lengthB = 0;
            while (IsDigit(a[lengthA])) ++lengthA;
            while (IsDigit(b[lengthB])) ++lengthB;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            if (int digits = std::strncmp(a, b, lengthA)) return digits;
            a += lengthA;
            b += lengthB;
            continue;
        }
        if (*a != *b) return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
        ++a;
        ++b;
    }
    return *a ? 1 : *b ? -1 : 0;
}

// By name first; the same name in two folders, or "007" beside "7", by the whole path.
bool ComesFirst(const std::string& a, const std::string& b) {
    int byName = CompareNames(platform::NameOf(a).c_str(), platform::NameOf(b).c_str());
    return byName != 0 ? byName < 0 : a < b;
}

// The dropped paths that fit the frame list's 300-character buffers; the drop is released.
std::vector<std::string> TakeDroppedPaths(HDROP drop) {
    std::vector<std::string> paths;
    UINT count = DragQueryFileA(drop, kCountQuery, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        if (DragQueryFileA(drop, i, nullptr, 0) >= kPathBufferSize) continue;
        char path[kPathBufferSize];
        DragQueryFileA(drop, i, path, kPathBufferSize);
        paths.emplace_back(path);
    }
    DragFinish(drop);
    return paths;
}

}  // namespace

int AddDroppedFrameFiles(HWND mainWindow, HDROP drop) {
    std::vector<std::string> paths = TakeDroppedPaths(drop);
    std::sort(paths.begin(), paths.end(), ComesFirst);
    LRESULT last = LB_ERR;
    for (const std::string& path : paths) {
        LRESULT index = SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.c_str()));
        if (index >= 0) last = index;
    }
    if (last < 0) return 0;
    // As after Add, the last new entry is the selection.
    SendDlgItemMessageA(mainWindow, IDC_BITMAPS, LB_SETCURSEL, static_cast<WPARAM>(last), 0);
    return 1;
}
