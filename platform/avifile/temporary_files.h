// Temporary files of saves in progress: removed when a signal ends the process, and the leftovers of
// a process that nothing could stop in time (KILL, a power cut) recognised and removed by the next save.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::avifile {

// Temporary files of a target are named ".NAME.XXXXXXXX.part" beside it, NAME being the target's name
// (at most its first 200 bytes) and XXXXXXXX eight lower-case letters or digits.
std::string TemporaryPrefix(const std::string& targetName);
// The temporary name after prefix whose eight letters are spelt from bits: any 64 bits give a name.
std::string TemporaryName(const std::string& prefix, std::uint64_t bits);
bool IsTemporaryName(const std::string& name, const std::string& prefix);

// Puts the file, a name in an open folder, where a signal handler finds it: INT, TERM, HUP and PIPE then
// remove the file before the process ends as the signal asks, and SIGXFSZ is ignored so that a
// file-size limit fails the write instead of ending the process. The folder must stay open until
// ForgetTemporary. Returns a ticket for ForgetTemporary, or -1 when every place is taken (the file is
// then left to the next save's clean-up).
int WatchTemporary(int folder, const std::string& name);
// The file has been renamed or removed; once no file is watched, the signals act as before.
void ForgetTemporary(int ticket);

// Holds INT, TERM, HUP and PIPE back from the calling thread while it lives, so that a temporary file
// is created and watched with no moment between the two; a signal that came meanwhile is delivered
// at the end, when the handler knows the file.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Takes a lock that lasts as long as the descriptor, which tells the next save that the file is live.
// Returns 0, EWOULDBLOCK when another process holds it, or the error of a file system that cannot lock
// (ENOLCK on NFS without its lock service).
int LockTemporary(int fd);
// Removes the files in the open folder named with prefix that no process holds a lock on, and returns
// the names of those that held bytes (an empty one may be a live save's, made and not yet locked). In a folder that cannot lock, a live file cannot be told from a leftover: none is removed.
// Without the memory for a name it throws std::bad_alloc, leaving nothing open.
std::vector<std::string> RemoveStaleTemporaries(int folder, const std::string& prefix);

// For tests: every lock fails with this error, as on a file system without locks; 0 ends that.
void FailLocksForTesting(int error);

}  // namespace platform::avifile
