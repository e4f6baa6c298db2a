// The output's checks: file identities, resolved paths, what an existing file holds and write permission.
#include "avi/writing/output_checks.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/avifile/output_target.h"
#include "platform/base/path_parts.h"
#include "platform/image/bmp_format.h"

namespace {

// Links followed in turn when a path that does not exist yet is resolved; more is a loop.
constexpr int kMaxLinkSteps = 40;

using platform::FolderOf;
using platform::NameOf;

// The absolute path without links or "..", also for a file still to be made (its folder resolved, and
// a link that leads nowhere yet followed to where it leads); empty when not even that is known.
std::string ResolvedPath(std::string path) {
    char resolved[PATH_MAX];
    for (int step = 0; step < kMaxLinkSteps; ++step) {
        if (::realpath(path.c_str(), resolved)) return resolved;
        char target[PATH_MAX];
        ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) break;
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : FolderOf(path) + "/" + target;
    }
    std::string name = NameOf(path);
    if (name.empty() || name == "." || name == "..") return {};
    if (!::realpath(FolderOf(path).c_str(), resolved)) return {};
    std::string folder = resolved;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What an existing file holds when it is not a clip that a save may replace: null for an AVI clip (RIFF
// "AVI ") or an empty file, else words for it ("a PNG image"), "" when it is none of the kinds known.
const char* OtherThanAClip(int folder, const std::string& name) {
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;  // what cannot be read cannot be told; the writer still needs the folder only
    std::uint8_t head[64];
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (got <= 0) return nullptr;
    const std::size_t size = static_cast<std::size_t>(got);
    if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) return nullptr;
    if (platform::StartsAsBitmapFile(head, size)) return "a bitmap file";
    const char* kind = platform::KnownKindOfFile(head, size);
    if (kind && std::strcmp(kind, "an AVI clip") != 0) return kind;
    if (platform::StartsAsText(head, size)) return "a text file";
    return "";
}

// Why an existing file cannot be replaced whatever the user says, or null: the rename that replaces it
// needs a folder that may be written on a file system that may be written.
const char* NotReplaceable(int folder) {
    struct statvfs system;
    if (::fstatvfs(folder, &system) == 0 && (system.f_flag & ST_RDONLY)) return "is on a read-only file system";
    if (::faccessat(folder, ".", W_OK, 0) != 0 && errno == EROFS) return "is on a read-only file system";
    if (::faccessat(folder, ".", W_OK, 0) != 0 && errno == EACCES) return "cannot be replaced: its folder cannot be written";
    return nullptr;
}

// The file protected against writing: no write permission for this user. The superuser may write
// anything, so for it a file that grants writing to nobody counts as read-only, as it does for its owner.
bool IsReadOnly(int folder, const std::string& name, const struct stat& status) {
    if (::faccessat(folder, name.c_str(), W_OK, 0) != 0) return errno == EACCES;
    return (status.st_mode & 0222) == 0;
}

// The program's own executable (-o /proc/self/exe), which nothing may replace.
bool IsThisProgram(const struct stat& status) {
    struct stat self;
    return ::stat("/proc/self/exe", &self) == 0 && SameFile(self, status);
}

bool Refuse(AviClipFailure* failure, const std::string& file, const std::string& reason) {
    if (failure) *failure = {file, reason};
    return false;
}

}  // namespace

bool OutputMayBeWritten(const platform::PathList& framePaths, const std::string& outputPath,
                        bool replaceProtected, AviClipFailure* failure) {
    // The output is found as the AVI file library will find it, so that a link it would not follow, or
    // a folder it cannot reach, is refused before any frame is read.
    platform::avifile::OutputTarget target;
    std::string unreachable;
    if (!target.Find(outputPath, &unreachable)) return Refuse(failure, outputPath, unreachable);
    const bool outputExists = target.Exists();
    const std::string resolvedOutput = ResolvedPath(outputPath);
    for (std::size_t i = 0; i < framePaths.size(); ++i) {
        struct stat frame;
        bool same = outputExists && ::stat(framePaths[i], &frame) == 0 && SameFile(target.Status(), frame);
        if (!same && !resolvedOutput.empty()) same = ResolvedPath(framePaths[i]) == resolvedOutput;
        if (same) {
            return Refuse(failure, outputPath,
                          "is also frame " + std::to_string(i + 1) + " (" + std::string(framePaths[i]) +
                              "), which the clip would destroy");
        }
    }
    if (!outputExists) return true;
    if (IsThisProgram(target.Status())) return Refuse(failure, outputPath, "is this program itself, and is left as it is");
    if (const char* reason = NotReplaceable(target.Folder())) return Refuse(failure, outputPath, reason);
    if (replaceProtected) return true;
    // Only a clip is replaced: anything else given as the output is a slip (a wildcard right after -o
    // makes the first frame the output, or the output's name was forgotten), not a clip to replace.
    if (const char* kind = OtherThanAClip(target.Folder(), target.Name())) {
        return Refuse(failure, outputPath,
                      *kind ? std::string("is ") + kind + ", not a clip, and is left as it is"
                            : std::string("is not an AVI clip, and is left as it is"));
    }
    if (IsReadOnly(target.Folder(), target.Name(), target.Status())) return Refuse(failure, outputPath, "is read-only");
    return true;
}
