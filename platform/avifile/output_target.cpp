// The output's folder and name: the path walked name by name, every link judged before it is followed.
#include "platform/avifile/output_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace platform::avifile {
namespace {

// Links followed in turn from the name given; more is taken for a loop, as the system takes it.
constexpr int kMaxLinkSteps = 40;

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

namespace {

// The names of a path in the order they are walked, kept reversed so that the next is at the back and a
// link's own names can be put in front of the rest.
void PushNames(const std::string& path, std::vector<std::string>* rest) {
    std::vector<std::string> names;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        if (slash > from) names.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    rest->insert(rest->end(), names.rbegin(), names.rend());
}

}  // namespace

// Each folder is opened here without following a link (O_NOFOLLOW): a link anywhere on the path, in the
// path given or in what a link leads to, is judged by the rule for shared folders before it is followed,
// also where the kernel's own protection is off or does not reach.
bool OutputTarget::Find(const std::string& path, std::string* failure) {
    Close();
    const bool absolute = !path.empty() && path[0] == '/';
    shownFolder_ = absolute ? "/" : "";
    folder_ = ::openat(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return RefuseWithError(failure, kCreateInFolderStep, errno);
    std::vector<std::string> rest;
    PushNames(path, &rest);
    int linkSteps = 0;
    bool followedALink = false;
    while (!rest.empty()) {
        name_ = rest.back();
        rest.pop_back();
        const bool last = rest.empty();
        if (name_ == "." || name_ == "..") {
            if (last) return RefuseWithError(failure, "cannot replace it", EISDIR);
            if (!Enter(name_)) return RefuseWithError(failure, kCreateInFolderStep, errno);
            continue;
        }
        if (::fstatat(folder_, name_.c_str(), &status_, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) return true;  // a new file
            return RefuseWithError(failure, kCreateInFolderStep, errno);
        }
        if (S_ISLNK(status_.st_mode)) {
            // The link is followed and stays: a last name that is a link has the file it leads to replaced.
            if (++linkSteps > kMaxLinkSteps) return Refuse(failure, "is a link in a loop of links, which leads to no file");
            if (!MayFollow(folder_, status_)) {
                // The link that is not followed is named, when it is not the name given.
                const bool given = last && !followedALink && Shown(name_) == path;
                return Refuse(failure, (given ? std::string("is") : "leads to " + Shown(name_) + ",") +
                                           " a link that another user made in a shared folder (sticky and writable "
                                           "by everyone), which a save does not follow");
            }
            std::string text;
            if (!ReadLink(folder_, name_, &text)) return RefuseWithError(failure, "cannot follow its link", errno);
            followedALink = true;
            if (text[0] == '/') {
                int root = ::openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0) return RefuseWithError(failure, kCreateInFolderStep, errno);
                ::close(folder_);
                folder_ = root;
                shownFolder_ = "/";
            }
            PushNames(text, &rest);
            continue;
        }
        if (last) {
            if (S_ISDIR(status_.st_mode)) return RefuseWithError(failure, "cannot replace it", EISDIR);
            if (!S_ISREG(status_.st_mode)) return RefuseWithError(failure, "cannot replace it", EINVAL);
            exists_ = true;
            return true;
        }
        if (!S_ISDIR(status_.st_mode)) return RefuseWithError(failure, kCreateInFolderStep, ENOTDIR);
        if (!Enter(name_)) return RefuseWithError(failure, kCreateInFolderStep, errno);
    }
    return RefuseWithError(failure, "cannot replace it", EISDIR);  // "/" or only dots
}

// Opens the folder of that name in the current one, a link never followed, and takes it as current.
bool OutputTarget::Enter(const std::string& name) {
    int next = ::openat(folder_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return false;
    ::close(folder_);
    folder_ = next;
    shownFolder_ += name + "/";
    return true;
}

}  // namespace platform::avifile
