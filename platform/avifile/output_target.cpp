// The output's folder and name: folders opened by the system, the last name's links followed one by one.
#include "platform/avifile/output_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform::avifile {
namespace {

// Links followed in turn from the name given; more is taken for a loop, as the system takes it.
constexpr int kMaxLinkSteps = 40;

// The part of a path up to its last '/', that included: "" for a bare name.
std::string FolderPart(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// O_PATH: the folder is only a place to make files in, so it needs no read permission.
int OpenFolder(int base, const std::string& folderPart) {
    const char* folder = folderPart.empty() ? "." : folderPart.c_str();
    return ::openat(base, folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool Refuse(std::string* failure, const std::string& reason) {
    if (failure) *failure = reason;
    return false;
}

bool RefuseWithError(std::string* failure, const char* step, int error) {
    return Refuse(failure, std::string(step) + ": " + std::strerror(error));
}

// The kernel's rule for links in sticky folders that everyone may write to: another user may have put
// the link there to lead the save onto a file of theirs choosing.
bool MayFollow(int folder, const struct stat& link) {
    struct stat status;
    if (::fstat(folder, &status) != 0) return false;
    const bool shared = (status.st_mode & S_ISVTX) && (status.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

bool ReadLink(int folder, const std::string& name, std::string* text) {
    char buffer[PATH_MAX];
    ssize_t length = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (length >= static_cast<ssize_t>(sizeof buffer)) errno = ENAMETOOLONG;
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer)) return false;
    text->assign(buffer, static_cast<std::size_t>(length));
    return true;
}

}  // namespace

void OutputTarget::Close() {
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
    exists_ = false;
}

bool OutputTarget::Find(const std::string& path, std::string* failure) {
    Close();
    shownFolder_ = FolderPart(path);
    name_ = NamePart(path);
    folder_ = OpenFolder(AT_FDCWD, shownFolder_);
    int folderError = errno;
    for (int step = 0;; ++step) {
        if (name_.empty() || name_ == "." || name_ == "..") {
            return RefuseWithError(failure, "cannot replace it", EISDIR);
        }
        if (folder_ < 0) return RefuseWithError(failure, kCreateInFolderStep, folderError);
        if (::fstatat(folder_, name_.c_str(), &status_, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return RefuseWithError(failure, kCreateInFolderStep, errno);
            return true;  // a new file
        }
        if (!S_ISLNK(status_.st_mode)) {
            if (S_ISDIR(status_.st_mode)) return RefuseWithError(failure, "cannot replace it", EISDIR);
            if (!S_ISREG(status_.st_mode)) return RefuseWithError(failure, "cannot replace it", EINVAL);
            exists_ = true;
            return true;
        }
        // The name is a link: the file it leads to is replaced, and the link stays.
        if (step == kMaxLinkSteps) return Refuse(failure, "is a link in a loop of links, which leads to no file");
        if (!MayFollow(folder_, status_)) {
            // The link that is not followed is named, when it is not the one given.
            return Refuse(failure, (step == 0 ? std::string("is") : "leads to " + Shown(name_) + ",") +
                                       " a link that another user made in a shared folder (sticky and writable by "
                                       "everyone), which a save does not follow");
        }
        std::string text;
        if (!ReadLink(folder_, name_, &text)) return RefuseWithError(failure, "cannot follow its link", errno);
        const bool absolute = text[0] == '/';
        int next = OpenFolder(absolute ? AT_FDCWD : folder_, FolderPart(text));
        folderError = errno;
        ::close(folder_);
        folder_ = next;
        shownFolder_ = absolute ? FolderPart(text) : shownFolder_ + FolderPart(text);
        name_ = NamePart(text);
    }
}

}  // namespace platform::avifile
