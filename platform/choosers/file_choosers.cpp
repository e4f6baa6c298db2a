// GetOpenFileNameA and GetSaveFileNameA: the request is read into a question, the answer is checked
// (an open chooser takes existing files only) and copied back only when it fits the caller's buffer.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/choosers/chooser_window.h"
#include "platform/base/path_parts.h"
#include "platform/choosers/commdlg.h"

namespace platform {
namespace {

constexpr std::size_t kMaxFilterPairs = 64;        // bounds the walk over the caller's filter list
constexpr std::size_t kMaxFilterTextLength = 1024;  // per string of the list
constexpr int kMaxAttempts = 16;                    // a chooser that keeps giving unusable names ends as cancelled

ChooserAnswer& TestAnswer() {
    static ChooserAnswer answer;
    return answer;
}

// Where each kind of chooser last took a file, for as long as the program runs: the next chooser of
// that kind opens there. A kind is an open or a save chooser with its list of filters, so that the
// program's bitmaps, the clips it saves and the clips it plays each have their own folder.
std::map<std::string, std::string>& LastFolders() {
    static std::map<std::string, std::string> folders;
    return folders;
}

std::string KindOf(const ChooserQuestion& question) {
    std::string kind = question.kind == ChooserKind::Open ? "open" : "save";
    for (const auto& [text, pattern] : question.filters) kind += '\0' + text + '\0' + pattern;
    return kind;
}

// One NUL-terminated string of at most limit characters, or false if none ends within it.
bool ReadBoundedString(const char* at, std::size_t limit, std::string* out) {
    const void* end = std::memchr(at, '\0', limit + 1);
    if (!end) return false;
    out->assign(at, static_cast<const char*>(end));
    return true;
}

// Pairs of display text and pattern, each ended by a NUL, the list by one more.
std::vector<std::pair<std::string, std::string>> ReadFilters(const char* list) {
    std::vector<std::pair<std::string, std::string>> filters;
    while (list && *list && filters.size() < kMaxFilterPairs) {
        std::string text, pattern;
        if (!ReadBoundedString(list, kMaxFilterTextLength, &text)) break;
        list += text.size() + 1;
        if (!ReadBoundedString(list, kMaxFilterTextLength, &pattern) || pattern.empty()) break;
        list += pattern.size() + 1;
        filters.emplace_back(text, pattern);
    }
    return filters;
}

bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The default text in the buffer: a pattern selects the files shown, a name is offered as the choice.
void ApplyDefaultText(const std::string& text, ChooserQuestion* question) {
    if (text.empty()) return;
    std::size_t slash = text.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (!directory.empty()) question->presetDirectory = directory;
    if (!HasWildcards(name)) {
        question->presetName = name;
        return;
    }
    for (std::size_t i = 0; i < question->filters.size(); ++i) {
        if (question->filters[i].second == name) {
            question->activeFilter = i;
            return;
        }
    }
    question->filters.insert(question->filters.begin(), {name, name});
    question->activeFilter = 0;
}

bool ReadRequest(const OPENFILENAMEA* request, ChooserKind kind, ChooserQuestion* question) {
    if (!request || request->lStructSize != kOpenFileNameSize || !request->lpstrFile || request->nMaxFile == 0) {
        return false;
    }
    question->kind = kind;
    question->owner = request->hwndOwner;
    question->title = request->lpstrTitle ? request->lpstrTitle : (kind == ChooserKind::Open ? "Open" : "Save As");
    question->filters = ReadFilters(request->lpstrFilter);
    if (request->nFilterIndex >= 1 && request->nFilterIndex <= question->filters.size()) {
        question->activeFilter = request->nFilterIndex - 1;
    }
    if (request->lpstrInitialDir) question->presetDirectory = request->lpstrInitialDir;
    std::string defaultText;
    if (ReadBoundedString(request->lpstrFile, request->nMaxFile - 1, &defaultText)) ApplyDefaultText(defaultText, question);
    question->fileMustExist = (request->Flags & OFN_FILEMUSTEXIST) != 0;
    question->overwritePrompt = (request->Flags & OFN_OVERWRITEPROMPT) != 0;
    // A folder that the request gives comes first; else the kind's last folder, while it is there; else
    // the current folder, where the last choice of any kind may have left it.
    auto last = LastFolders().find(KindOf(*question));
    if (question->presetDirectory.empty() && last != LastFolders().end() && IsFolder(last->second)) {
        question->presetDirectory = last->second;
    }
    return true;
}

// A chosen file's folder becomes its kind's, and the current folder unless the request says no.
void NoteChosenFolder(const ChooserQuestion& question, DWORD flags, const std::string& path) {
    const std::string folder = FolderOf(path);
    LastFolders()[KindOf(question)] = folder == "/" ? folder : folder + "/";  // as a folder in a default text
    if (flags & OFN_NOCHANGEDIR) return;
    if (chdir(folder.c_str()) != 0) return;  // a folder gone since the choice leaves the current one as it was
}

// True when no part of the path is "." or ".." and no slash is doubled: such a path is as the system
// reads it already.
bool IsPlainPath(const std::string& path) {
    return path.find("//") == std::string::npos && path.find("/./") == std::string::npos &&
           path.find("/../") == std::string::npos;
}

// The path as the system resolves it: a folder part with "." or ".." in it is the folder that the system
// reaches (after a link, ".." leads to the parent of where the link leads, which the text alone cannot
// tell), and the file's own name stays as it was chosen. A plain path keeps its links as they stand.
std::string ResolvedPath(const std::string& path) {
    if (IsPlainPath(path)) return path;
    char resolved[PATH_MAX];
    if (!realpath(FolderOf(path).c_str(), resolved)) return path;  // no such folder: refused as it stands
    std::string folder = resolved;
    if (folder.back() != '/') folder.push_back('/');
    return folder + NameOf(path);
}

// A chosen name, made a full path: "~" stands for a home folder, a relative name for one in the current folder.
std::string AbsolutePath(const std::string& chosen) {
    std::string path = ExpandTypedPath(chosen);
    if (path.empty() || path[0] == '/') return ResolvedPath(path);
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return std::string();
    std::string absolute = folder;
    if (absolute.empty() || absolute.back() != '/') absolute.push_back('/');
    return ResolvedPath(absolute + path);
}

// Open choosers take existing files only; neither kind takes a folder as a file name.
bool Usable(const ChooserQuestion& question, const std::string& path) {
    if (path.empty() || path.back() == '/' || IsFolder(path)) return false;
    return !question.fileMustExist || IsExistingFile(path);
}

bool Ask(const ChooserQuestion& question, std::string* chosen) {
    if (TestAnswer()) return TestAnswer()(question, chosen);
    return AskWithChooserWindow(question, chosen);
}

// The owner is disabled while the chooser runs, as for any modal dialog over it.
bool AskUntilUsable(const ChooserQuestion& question, std::string* path) {
    BOOL ownerWasDisabled = question.owner ? EnableWindow(question.owner, FALSE) : FALSE;
    bool answered = false;
    for (int attempt = 0; attempt < kMaxAttempts && !answered; ++attempt) {
        std::string chosen;
        if (!Ask(question, &chosen)) break;
        *path = AbsolutePath(chosen);
        answered = Usable(question, *path);
    }
    if (question.owner && !ownerWasDisabled) EnableWindow(question.owner, TRUE);
    return answered;
}

void SetNameOffsets(OPENFILENAMEA* request, const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    request->nFileOffset = static_cast<WORD>(nameStart);
    request->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > nameStart ? dot + 1 : path.size());
}

BOOL RunChooser(OPENFILENAMEA* request, ChooserKind kind) {
    ChooserQuestion question;
    if (!ReadRequest(request, kind, &question)) return FALSE;
    std::string path;
    if (!AskUntilUsable(question, &path)) return FALSE;
    // A path that does not fit the buffer with its terminator fails the chooser; the buffer is left alone.
    if (path.size() >= request->nMaxFile || path.size() > 0xFFFF) return FALSE;
    std::memcpy(request->lpstrFile, path.c_str(), path.size() + 1);
    SetNameOffsets(request, path);
    NoteChosenFolder(question, request->Flags, path);
    return TRUE;
}

}  // namespace

std::string ExpandTypedPath(const std::string& typed) {
    if (typed.empty() || typed[0] != '~') return typed;
    std::size_t slash = std::min(typed.find('/'), typed.size());
    std::string user = typed.substr(1, slash - 1);
    const char* home = nullptr;
    if (user.empty()) home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* entry = user.empty() ? getpwuid(getuid()) : getpwnam(user.c_str());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || !*home) return typed;  // no such user: a name that begins with "~"
    std::string folder = home;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + typed.substr(slash);
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsExistingFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void AnswerChoosersForTesting(ChooserAnswer answer) { TestAnswer() = std::move(answer); }

void ForgetChosenFoldersForTesting() { LastFolders().clear(); }

}  // namespace platform

BOOL GetOpenFileNameA(OPENFILENAMEA* request) { return platform::RunChooser(request, platform::ChooserKind::Open); }

BOOL GetSaveFileNameA(OPENFILENAMEA* request) { return platform::RunChooser(request, platform::ChooserKind::Save); }
