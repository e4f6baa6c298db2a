// Temporary files of saves: signal handlers that remove them, locks that mark them live, and the
// clean-up of those that an ended process left.
#include "platform/avifile/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <limits.h>

namespace platform::avifile {
namespace {

constexpr std::size_t kMaxPrefixStem = 200;
constexpr std::size_t kSuffixLetters = 8;
constexpr char kSuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr char kSuffixEnd[] = ".part";

// The signals that end a process by default and can be caught. KILL and STOP cannot be; the others
// (QUIT, ABRT, SEGV...) mean a fault, where a core file matters more than the temporary file.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// A place that the handler reads: the name is written in full before live is set, and live is
// cleared before the place is reused, so that a handler never sees half a name.
struct WatchedPath {
    std::atomic<int> live{0};
    int folder = -1;
    char name[NAME_MAX + 1];
};
constexpr int kWatchedPlaces = 8;
WatchedPath watched[kWatchedPlaces];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the flags");

int watchedCount = 0;  // changed by the saving thread only
bool installed[kEndingSignalCount] = {};
struct sigaction previous[kEndingSignalCount];
struct sigaction previousFileSizeAction;
int injectedLockError = 0;

void RemoveWatchedAndEnd(int signal) {
    int savedErrno = errno;
    for (WatchedPath& place : watched) {
        if (place.live.load()) ::unlinkat(place.folder, place.name, 0);
    }
    // Ends the process as the signal asks: its default action, delivered once this handler returns.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

// Only signals that would end the process are caught: one that the caller ignores (a command started
// in the background ignores INT) or handles itself is left as it is.
void InstallHandlers() {
    struct sigaction handler {};
    handler.sa_handler = RemoveWatchedAndEnd;
    sigemptyset(&handler.sa_mask);
    for (int signal : kEndingSignals) sigaddset(&handler.sa_mask, signal);
    for (int i = 0; i < kEndingSignalCount; ++i) {
        installed[i] = false;
        if (::sigaction(kEndingSignals[i], nullptr, &previous[i]) != 0) continue;
        if ((previous[i].sa_flags & SA_SIGINFO) || previous[i].sa_handler != SIG_DFL) continue;
        installed[i] = ::sigaction(kEndingSignals[i], &handler, nullptr) == 0;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &previousFileSizeAction);
}

void RestoreHandlers() {
    for (int i = 0; i < kEndingSignalCount; ++i) {
        if (installed[i]) ::sigaction(kEndingSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
    ::sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
}

bool IsSuffixLetter(char c) { return c != '\0' && std::strchr(kSuffixAlphabet, c) != nullptr; }

}  // namespace

std::string TemporaryPrefix(const std::string& targetName) {
    return "." + targetName.substr(0, kMaxPrefixStem) + ".";
}

std::string TemporaryName(const std::string& prefix, std::uint64_t bits) {
    constexpr std::uint64_t kLetters = sizeof kSuffixAlphabet - 1;
    std::string name = prefix;
    for (std::size_t i = 0; i < kSuffixLetters; ++i) {
        name += kSuffixAlphabet[bits % kLetters];
        bits /= kLetters;
    }
    return name + kSuffixEnd;
}

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
    const std::size_t endLength = sizeof kSuffixEnd - 1;
    if (name.size() != prefix.size() + kSuffixLetters + endLength || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - endLength, endLength, kSuffixEnd) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < prefix.size() + kSuffixLetters; ++i) {
        if (!IsSuffixLetter(name[i])) return false;
    }
    return true;
}

int WatchTemporary(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) return -1;
    for (int ticket = 0; ticket < kWatchedPlaces; ++ticket) {
        WatchedPath& place = watched[ticket];
        if (place.live.load()) continue;
        place.folder = folder;
        std::memcpy(place.name, name.c_str(), name.size() + 1);
        if (watchedCount++ == 0) InstallHandlers();
        place.live.store(1);
        return ticket;
    }
    return -1;
}

void ForgetTemporary(int ticket) {
    if (ticket < 0 || ticket >= kWatchedPlaces || !watched[ticket].live.load()) return;
    watched[ticket].live.store(0);
    if (--watchedCount == 0) RestoreHandlers();
}

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int LockTemporary(int fd) {
    if (injectedLockError != 0) return injectedLockError;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

void FailLocksForTesting(int error) { injectedLockError = error; }

namespace {

enum class Removal { kNone, kLeftover, kEmpty };

// Removes the file of that name in the folder if no process holds its lock. A live save holds its lock
// from just after it creates its file until the file is in place or removed; the name must still be the
// file that was locked, since another save may have just put a new file of the same name there. An
// empty file may be one that another save has just made and not yet locked: that save sees it go and
// makes another, so that it is removed but not told as a leftover.
Removal RemoveIfStale(int folder, const std::string& name) {
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Removal::kNone;
    struct stat opened, named;
    const bool removed = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockTemporary(fd) == 0 &&
                         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
                         ::unlinkat(folder, name.c_str(), 0) == 0;
    ::close(fd);
    if (!removed) return Removal::kNone;
    return named.st_size == 0 ? Removal::kEmpty : Removal::kLeftover;
}

struct ListingCloser {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

}  // namespace

std::vector<std::string> RemoveStaleTemporaries(int folder, const std::string& prefix) {
    std::vector<std::string> removed;
    int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Closed also when a name cannot be kept for want of memory.
    std::unique_ptr<DIR, ListingCloser> listing(readable >= 0 ? ::fdopendir(readable) : nullptr);
    if (!listing) {
        if (readable >= 0) ::close(readable);
        return removed;
    }
    while (dirent* entry = ::readdir(listing.get())) {
        // Most names of a large folder differ in their first bytes: those are passed over uncopied.
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        std::string name = entry->d_name;
        if (IsTemporaryName(name, prefix) && RemoveIfStale(folder, name) == Removal::kLeftover) {
            removed.push_back(std::move(name));
        }
    }
    return removed;
}

}  // namespace platform::avifile
