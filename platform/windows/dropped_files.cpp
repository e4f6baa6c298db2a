// Drops from a file manager: DragAcceptFiles, DragQueryFileA and DragFinish, and the URI list read into
// the paths of the dropped files.
#include "platform/windows/dropped_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/windows/window_records.h"

struct HDROP__ {
    std::vector<std::string> paths;
};

namespace platform {
namespace {

constexpr UINT kCountQuery = 0xFFFFFFFF;
constexpr char kFileScheme[] = "file://";

std::unordered_set<HDROP>& LiveDrops() {
    static std::unordered_set<HDROP> drops;
    return drops;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%20" and the like become their bytes; a '%' without two hex digits, or one that makes a NUL, spoils the path.
bool PercentDecode(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// "file:///path" or "file://localhost/path": the path part, still encoded; empty for anything else.
std::string LocalPartOfFileUri(const std::string& uri) {
    if (uri.compare(0, std::strlen(kFileScheme), kFileScheme) != 0) return std::string();
    std::string rest = uri.substr(std::strlen(kFileScheme));
    std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return std::string();
    std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::string();
    return rest.substr(slash);
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool Accepts(HWND window) { return IsLiveWindow(window) && (window->exStyle & WS_EX_ACCEPTFILES); }

// The window that takes a drop: the target or the nearest of its parents that accepts files.
HWND DropTaker(HWND target) {
    for (HWND window = target; IsLiveWindow(window); window = window->parent) {
        if (Accepts(window)) return window;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> PathsOfUriList(const std::string& uriList) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < uriList.size()) {
        std::size_t end = std::min(uriList.find('\n', start), uriList.size());
        std::string line = uriList.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string encoded = line[0] == '/' ? line : LocalPartOfFileUri(line);
        std::string path;
        if (!encoded.empty() && PercentDecode(encoded, &path)) paths.push_back(path);
    }
    return paths;
}

bool AcceptsDroppedFiles(HWND target) { return DropTaker(target) != nullptr; }

bool FilesDropped(HWND target, const std::string& uriList) {
    HWND taker = DropTaker(target);
    if (!taker) return false;
    auto* drop = new HDROP__;
    for (const std::string& path : PathsOfUriList(uriList)) {
        if (IsRegularFile(path)) drop->paths.push_back(path);
    }
    if (drop->paths.empty()) {
        delete drop;
        return false;
    }
    LiveDrops().insert(drop);
    SendMessageA(taker, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    // A window that did not finish the drop has still no further use for it.
    if (LiveDrops().erase(drop)) delete drop;
    return true;
}

}  // namespace platform

void DragAcceptFiles(HWND window, BOOL accept) {
    if (!platform::IsLiveWindow(window)) return;
    if (accept) {
        window->exStyle |= WS_EX_ACCEPTFILES;
    } else {
        window->exStyle &= ~WS_EX_ACCEPTFILES;
    }
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT bufferSize) {
    if (!drop || !platform::LiveDrops().count(drop)) return 0;
    if (index == platform::kCountQuery) return static_cast<UINT>(drop->paths.size());
    if (index >= drop->paths.size()) return 0;
    const std::string& path = drop->paths[index];
    if (!buffer) return static_cast<UINT>(path.size());
    if (bufferSize == 0) return 0;
    std::size_t length = std::min<std::size_t>(path.size(), bufferSize - 1);
    std::memcpy(buffer, path.data(), length);
    buffer[length] = '\0';
    return static_cast<UINT>(length);
}

void DragFinish(HDROP drop) {
    if (drop && platform::LiveDrops().erase(drop)) delete drop;
}
