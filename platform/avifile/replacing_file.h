// An output file that replaces its target only when complete: written beside it under a temporary name,
// renamed into place by Commit, removed by Abandon (and by the destructor when neither was called).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/avifile/output_target.h"
#include "platform/base/path_list.h"

namespace platform::avifile {

// One piece of a gather write.
struct ByteRange {
    const void* data;
    std::size_t size;
};

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Finds the file that target leads to (OutputTarget: links followed where the kernel would follow
    // them), creates the temporary file in its folder, with the target's mode, owner and group when it
    // exists, and removes the temporaries of the same target that earlier saves left (see
    // RemovedLeftovers). The target itself is not touched; every later step is made in the folder
    // found here.
    bool Open(const std::string& target);
    // The paths of the leftover temporary files that Open removed.
    const std::vector<std::string>& RemovedLeftovers() const { return removedLeftovers_; }
    // Files that the target must never be put in place of (a clip's frames): the name is checked again
    // just before the rename, since something else may have been put there meanwhile. Their identities
    // are taken now; the names stay the holder's, who keeps them until the file is complete.
    void KeepApart(const PathList& paths);

    // Appends at the end. Small pieces are gathered in a buffer; Flush sends everything pending to
    // the file in one write, so a caller that flushes after each frame learns of a failure from
    // the call that lost data. A failure is sticky: later appends fail until RecoverTo succeeds.
    bool Append(const void* data, std::size_t size);
    bool AppendRanges(const ByteRange* ranges, std::size_t count);
    bool Flush();

    // Overwrites bytes already appended (a back-patch); flushes first.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);

    // Cuts the file back to a length known to be good and clears a failure, so that a file whose
    // last write failed can still be completed.
    bool RecoverTo(std::uint64_t size);

    // Flushes, syncs (when it replaces a file) and renames the file over the target; on failure the
    // temporary file is removed.
    bool Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Abandon();

    std::uint64_t Size() const { return size_; }
    bool Failed() const { return failed_; }
    // The step that failed and the reason, for messages ("cannot write: No space left on device"); the
    // reason alone for a caller that names the step itself. Both are empty when memory ran short for them.
    std::string FailureText() const;
    const std::string& FailureReason() const { return failureReason_; }

private:
    // What a path kept apart named when the save began; nothing (0, 0) when it named no file. One a
    // path, in the paths' order, whose names the holder of the paths keeps.
    struct KeptApart {
        dev_t device;
        ino_t inode;
    };

    // Whether a file stands at the target now, or stood there when the save began.
    bool ReplacesAFile() const;
    bool Fail(const char* step, int error) noexcept;
    bool FailBecause(const std::string& reason) noexcept;
    bool FailWith(const char* step, const char* reason) noexcept;
    bool CreateTemporary(const std::string& prefix);
    bool WriteOut(const ByteRange* ranges, std::size_t count);
    void TakeOwnerAndMode();
    // The place among the paths kept apart of the file at the target now, or paths.size().
    std::size_t KeptApartAtTarget() const;
    void RemoveTemporary();

    int fd_ = -1;
    OutputTarget target_;
    std::string temporaryName_;  // in the target's folder
    PathList keptApartPaths_;
    std::vector<KeptApart> keptApart_;
    bool keepOwner_ = false;  // there is an old file, whose owner, group and mode the new one takes
    unsigned owner_ = 0;
    unsigned group_ = 0;
    unsigned mode_ = 0;
    int watchTicket_ = -1;  // the temporary file's place with the signal handlers
    std::vector<std::string> removedLeftovers_;
    std::uint64_t written_ = 0;  // bytes that have reached the file
    std::uint64_t size_ = 0;     // bytes appended, pending ones included
    std::vector<unsigned char> pending_;
    bool failed_ = false;
    const char* failureStep_ = nullptr;  // none when the reason says it all
    std::string failureReason_;
};

}  // namespace platform::avifile
