// The output file beside its target: POSIX files, gather writes, data synced before the rename.
#include "platform/avifile/replacing_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "platform/avifile/avifile.h"
#include "platform/avifile/temporary_files.h"

namespace platform::avifile {
namespace {

// Appends smaller than this are gathered; larger ones go to the file straight from the caller's memory.
constexpr std::size_t kGatherBytes = 256 * 1024;
constexpr int kNameAttempts = 100;
// The steps that a failure names before the system's reason.
constexpr const char* kWriteStep = "cannot write";
constexpr const char* kCreateStep = "cannot create the file";

AviFileFaults faults;
unsigned writesSinceArmed = 0;

// The system calls that can fail for want of room, with the faults that tests inject.
ssize_t SystemWritev(int fd, std::uint64_t offset, const iovec* pieces, int count) {
    ++writesSinceArmed;
    if (faults.failWrite != 0 && writesSinceArmed == faults.failWrite) {
        faults.failWrite = 0;
        errno = EIO;
        return -1;
    }
    if (faults.capacity == 0) return ::pwritev(fd, pieces, count, static_cast<off_t>(offset));
    if (offset >= faults.capacity) {
        errno = ENOSPC;
        return -1;
    }
    // A disk with this much room takes what fits, and refuses the next write.
    std::vector<iovec> fitting(pieces, pieces + count);
    std::uint64_t room = faults.capacity - offset;
    std::size_t kept = 0;
    for (; kept < fitting.size() && room > 0; ++kept) {
        if (fitting[kept].iov_len > room) fitting[kept].iov_len = room;
        room -= fitting[kept].iov_len;
    }
    return ::pwritev(fd, fitting.data(), static_cast<int>(kept), static_cast<off_t>(offset));
}

int SystemRename(int folder, const char* from, const char* to) {
    if (faults.failCommit) {
        errno = EIO;
        return -1;
    }
    return ::renameat(folder, from, folder, to);
}

// Whether the name in the folder still leads to the file just created.
bool StillNamed(int fd, int folder, const std::string& name) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// 64 bits for a name when the system gives no random bytes: the clock, the process and a count, mixed
// (SplitMix64's finaliser). The name need only be unlikely to be taken, since O_EXCL refuses one that is.
std::uint64_t MixedBits() {
    static std::atomic<std::uint64_t> count{0};
    std::uint64_t bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (static_cast<std::uint64_t>(::getpid()) << 32) ^ count.fetch_add(0x9E3779B97F4A7C15u);
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
    return bits ^ (bits >> 31);
}

// The bits of a temporary name, from the system's random bytes (getrandom, which unlike a
// std::random_device reports a failure by its result, not by an exception).
std::uint64_t RandomBits() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) bits = MixedBits();
    return bits;
}

}  // namespace

ReplacingFile::~ReplacingFile() { Abandon(); }

// The failure stands even without the memory for its words, which are then left out.
bool ReplacingFile::Fail(const char* step, int error) noexcept { return FailWith(step, std::strerror(error)); }

bool ReplacingFile::FailBecause(const std::string& reason) noexcept { return FailWith(nullptr, reason.c_str()); }

bool ReplacingFile::FailWith(const char* step, const char* reason) noexcept {
    failed_ = true;
    failureStep_ = step;
    try {
        failureReason_ = reason;
    } catch (const std::bad_alloc&) {
        failureReason_.clear();
    }
    return false;
}

std::string ReplacingFile::FailureText() const {
    if (failureReason_.empty() || !failureStep_) return failureReason_;
    return std::string(failureStep_) + ": " + failureReason_;
}

bool ReplacingFile::Open(const std::string& target) {
    if (target.empty() || target.back() == '/') return Fail(kCreateStep, EISDIR);
    std::string reason;
    if (!target_.Find(target, &reason)) return FailBecause(reason);
    if (target_.Exists()) {
        keepOwner_ = true;
        owner_ = target_.Status().st_uid;
        group_ = target_.Status().st_gid;
        mode_ = target_.Status().st_mode & 07777;
    }
    std::string prefix = TemporaryPrefix(target_.Name());
    removedLeftovers_.clear();
    for (const std::string& name : RemoveStaleTemporaries(target_.Folder(), prefix)) {
        removedLeftovers_.push_back(target_.Shown(name));
    }
    if (!CreateTemporary(prefix)) return false;
    // Gathered appends stay within this, so that appending never allocates.
    pending_.reserve(kGatherBytes);
    if (keepOwner_) TakeOwnerAndMode();
    return true;
}

bool ReplacingFile::CreateTemporary(const std::string& prefix) {
    const int folder = target_.Folder();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Made in full before the file exists: once it does, nothing may fail before its name is kept.
        std::string candidate = TemporaryName(prefix, RandomBits());
        EndingSignalsHeld held;
        // Created with the mode it will have (the umask's when there is no old file), never wider.
        fd_ = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       keepOwner_ ? (mode_ & 0777) : 0666);
        if (fd_ < 0 && errno == EEXIST) continue;
        if (fd_ < 0) return Fail(kCreateInFolderStep, errno);
        // EWOULDBLOCK: another save's clean-up took the file for a leftover between its creation and the
        // lock, and removes it. Any other failure is a file system that cannot lock (NFS without its lock
        // service): the save goes on unlocked, since the lock only guards the file against that clean-up,
        // which cannot lock there either.
        if (LockTemporary(fd_) == EWOULDBLOCK || !StillNamed(fd_, folder, candidate)) {
            ::close(fd_);
            fd_ = -1;
            continue;
        }
        temporaryName_.swap(candidate);
        watchTicket_ = WatchTemporary(folder, temporaryName_);
        return true;
    }
    return Fail(kCreateInFolderStep, EEXIST);
}

void ReplacingFile::KeepApart(const PathList& paths) {
    try {
        keptApart_.clear();
        keptApartPaths_ = paths;
        keptApart_.reserve(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            struct stat status;
            const bool named = ::stat(paths[i], &status) == 0;
            keptApart_.push_back({named ? status.st_dev : 0, named ? status.st_ino : 0});
        }
    } catch (const std::bad_alloc&) {
        // Without the whole list the commit could not be checked: the file is not to be completed.
        Fail(kWriteStep, ENOMEM);
    }
}

// What the target's name leads to now, when that is one of the files kept apart: a link or another name
// of it put there since Open, which the rename would put the clip in place of.
std::size_t ReplacingFile::KeptApartAtTarget() const {
    struct stat now;
    if (::fstatat(target_.Folder(), target_.Name().c_str(), &now, 0) != 0) return keptApart_.size();
    for (std::size_t i = 0; i < keptApart_.size(); ++i) {
        if (keptApart_[i].inode != 0 && keptApart_[i].device == now.st_dev && keptApart_[i].inode == now.st_ino) return i;
    }
    return keptApart_.size();
}

// The old file's owner and group, where the process may give them (a user may give a file to a group
// of theirs, only the superuser to another owner), then its exact mode: a change of owner clears the
// set-user and set-group bits.
void ReplacingFile::TakeOwnerAndMode() {
    if (owner_ != ::geteuid() || group_ != ::getegid()) {
        if (::fchown(fd_, owner_, group_) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
    }
    ::fchmod(fd_, mode_);
}

bool ReplacingFile::WriteOut(const ByteRange* ranges, std::size_t count) {
    std::vector<iovec> pieces;
    for (std::size_t i = 0; i < count; ++i) {
        if (ranges[i].size != 0) pieces.push_back({const_cast<void*>(ranges[i].data), ranges[i].size});
    }
    std::size_t first = 0;
    while (first < pieces.size()) {
        int batch = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        ssize_t done = SystemWritev(fd_, written_, &pieces[first], batch);
        if (done < 0) {
            if (errno == EINTR) continue;
            return Fail(kWriteStep, errno);
        }
        if (done == 0) return Fail(kWriteStep, ENOSPC);
        written_ += static_cast<std::uint64_t>(done);
        // Step over what was written; a piece written in part is resumed where it stopped.
        std::size_t left = static_cast<std::size_t>(done);
        while (first < pieces.size() && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
        if (left > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return true;
}

bool ReplacingFile::Append(const void* data, std::size_t size) {
    ByteRange range{data, size};
    return AppendRanges(&range, 1);
}

bool ReplacingFile::AppendRanges(const ByteRange* ranges, std::size_t count) {
    if (failed_ || fd_ < 0) return false;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += ranges[i].size;
    if (total <= kGatherBytes - pending_.size()) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto* bytes = static_cast<const unsigned char*>(ranges[i].data);
            pending_.insert(pending_.end(), bytes, bytes + ranges[i].size);
        }
    } else {
        // Large data goes out with what is pending in one write, without being copied.
        std::vector<ByteRange> all;
        all.push_back({pending_.data(), pending_.size()});
        all.insert(all.end(), ranges, ranges + count);
        std::uint64_t from = written_;
        bool ok = WriteOut(all.data(), all.size());
        // The disk starts on what is written at once, so that the sync before the rename waits for
        // the last writes only; a new file is not synced (Commit), and the system writes it when it will.
        if (ok && target_.Exists()) {
            ::sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(written_ - from), SYNC_FILE_RANGE_WRITE);
        }
        pending_.clear();
        if (!ok) return false;
    }
    size_ += total;
    return true;
}

bool ReplacingFile::Flush() {
    if (failed_ || fd_ < 0) return false;
    if (pending_.empty()) return true;
    ByteRange range{pending_.data(), pending_.size()};
    bool ok = WriteOut(&range, 1);
    pending_.clear();
    return ok;
}

bool ReplacingFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (failed_ || fd_ < 0) return false;
    if (offset > size_ || size > size_ - offset) return Fail(kWriteStep, EINVAL);
    if (offset >= written_) {
        // Still in the buffer: patched there, at no cost of a write.
        std::memcpy(pending_.data() + (offset - written_), data, size);
        return true;
    }
    if (!Flush()) return false;
    std::uint64_t end = written_;
    written_ = offset;
    ByteRange range{data, size};
    bool ok = WriteOut(&range, 1);
    written_ = end;
    return ok;
}

bool ReplacingFile::RecoverTo(std::uint64_t size) {
    if (fd_ < 0) return false;
    pending_.clear();
    if (size > written_) return Fail(kWriteStep, EIO);
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Fail(kWriteStep, errno);
    written_ = size;
    size_ = size;
    failed_ = false;
    failureStep_ = nullptr;
    failureReason_.clear();
    return true;
}

bool ReplacingFile::Commit() {
    bool ok = Flush();
    // The data must be on the disk before the name points at a file it replaces, or a crash could leave
    // an empty file where the old one was. A file of a new name replaces nothing: a crash can lose only
    // the clip being made, as with any file just written, and the save does not wait for the disk.
    if (ok && ReplacesAFile() && ::fdatasync(fd_) != 0) ok = Fail(kWriteStep, errno);
    // The lock belongs to the open file, not to the descriptor: a second descriptor of it keeps the
    // file live for other saves' clean-up until it is in place, while the first is closed here, where
    // a file system that writes on close (NFS) reports its failure.
    const int lockHolder = fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd_ >= 0 && lockHolder < 0 && ok) ok = Fail(kWriteStep, errno);
    if (fd_ >= 0 && ::close(fd_) != 0 && ok) ok = Fail(kWriteStep, errno);
    fd_ = -1;
    if (ok) {
        if (const std::size_t kept = KeptApartAtTarget(); kept < keptApart_.size()) {
            ok = FailBecause("has become frame " + std::to_string(kept + 1) + " (" + keptApartPaths_[kept] +
                             ") during the save, which the clip would destroy");
        }
    }
    if (ok && SystemRename(target_.Folder(), temporaryName_.c_str(), target_.Name().c_str()) != 0) {
        ok = Fail("cannot put it in place", errno);
    }
    if (ok) temporaryName_.clear();
    // The folder is not synced: until the system writes it back, a crash leaves the old file whole,
    // which loses nothing, and the save does not wait for the disk twice.
    RemoveTemporary();
    if (lockHolder >= 0) ::close(lockHolder);
    return ok;
}

bool ReplacingFile::ReplacesAFile() const {
    struct stat now;
    return target_.Exists() || ::fstatat(target_.Folder(), target_.Name().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
}

void ReplacingFile::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    RemoveTemporary();
    pending_.clear();
}

// Removes the temporary file, if it is still there, through the folder it was made in: a folder renamed
// meanwhile keeps no leftover. Then the folder is let go.
void ReplacingFile::RemoveTemporary() {
    if (!temporaryName_.empty()) ::unlinkat(target_.Folder(), temporaryName_.c_str(), 0);
    temporaryName_.clear();
    ForgetTemporary(watchTicket_);
    watchTicket_ = -1;
    target_.Close();
}

}  // namespace platform::avifile

namespace platform {

void InjectAviFileFaultsForTesting(const AviFileFaults& injected) {
    avifile::faults = injected;
    avifile::writesSinceArmed = 0;
    avifile::FailLocksForTesting(injected.lockError);
}

}  // namespace platform
