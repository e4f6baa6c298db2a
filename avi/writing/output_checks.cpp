// The output's checks: file identities, resolved paths, the bitmap signature and write permission.
#include "avi/writing/output_checks.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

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

// Whether the existing file starts as a bitmap file does.
bool IsBitmapFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t head[platform::kBitmapSignatureBytes];
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return got > 0 && platform::StartsAsBitmapFile(head, static_cast<std::size_t>(got));
}

// No write permission for this user, or a read-only file system. The superuser may write anything,
// so for it a file that grants writing to nobody counts as read-only, as it does for its owner.
bool IsReadOnly(const std::string& path, const struct stat& status) {
    if (::access(path.c_str(), W_OK) != 0) return errno == EACCES || errno == EROFS;
    return (status.st_mode & 0222) == 0;
}

bool Refuse(AviClipFailure* failure, const std::string& file, const std::string& reason) {
    if (failure) *failure = {file, reason};
    return false;
}

}  // namespace

bool OutputMayBeWritten(const std::vector<std::string>& framePaths, const std::string& outputPath,
                        bool replaceProtected, AviClipFailure* failure) {
    // The output is found as the AVI file library will find it, so that a link it would not follow, or
    // a folder it cannot reach, is refused before any frame is read.
    platform::avifile::OutputTarget target;
    std::string unreachable;
    if (!target.Find(outputPath, &unreachable)) return Refuse(failure, outputPath, unreachable);
    target.Close();
    struct stat output;
    const bool outputExists = ::stat(outputPath.c_str(), &output) == 0;
    const std::string resolvedOutput = ResolvedPath(outputPath);
    for (std::size_t i = 0; i < framePaths.size(); ++i) {
        struct stat frame;
        bool same = outputExists && ::stat(framePaths[i].c_str(), &frame) == 0 && SameFile(output, frame);
        if (!same && !resolvedOutput.empty()) same = ResolvedPath(framePaths[i]) == resolvedOutput;
        if (same) {
            return Refuse(failure, outputPath,
                          "is also frame " + std::to_string(i + 1) + " (" + framePaths[i] +
                              "), which the clip would destroy");
        }
    }
    // What is not a regular file the writer refuses with its own reason.
    if (!outputExists || !S_ISREG(output.st_mode) || replaceProtected) return true;
    // A bitmap given as the output is a slip (a wildcard right after -o makes the first frame the
    // output), not a clip to replace.
    if (IsBitmapFile(outputPath)) return Refuse(failure, outputPath, "is a bitmap file, not a clip, and is left as it is");
    if (IsReadOnly(outputPath, output)) return Refuse(failure, outputPath, "is read-only");
    return true;
}
