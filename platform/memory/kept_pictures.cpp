// Kept pictures: memory first, then a nameless file in the temporary folder.
#include "platform/memory/kept_pictures.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace platform {

namespace {

// Both counters are shared by every store in the process and change without a lock. A store adds a
// picture's size to memoryHeld before allocating the copy, takes it off again if that allocation
// fails, and gives back its whole share when it is destroyed.
std::atomic<std::uint64_t> memoryCap{kKeptPictureMemory};
std::atomic<std::uint64_t> memoryHeld{0};

// Takes bytes of the shared cap; false when they do not fit.
bool TakeMemory(std::uint64_t bytes) noexcept {
    std::uint64_t held = memoryHeld.load();
    do {
        // A failed exchange reloads held, so the cap is tested again against the newest total.
        // With a cap of 4 MiB and 3 MiB held, a 2 MiB picture is refused but a later 1 MiB one
        // still fits, so one store can mix pictures in memory and in its file.
        if (held + bytes > memoryCap.load()) return false;
    } while (!memoryHeld.compare_exchange_weak(held, held + bytes));
    return true;
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // A relative, empty or unset TMPDIR falls back to /tmp.
    return folder && folder[0] == '/' ? folder : "/tmp";
}

// A file open for reading and writing that no name leads to: O_TMPFILE where the file system has it,
// else a new file whose name is removed at once.
int NamelessFile() noexcept {
    try {
        const std::string folder = TemporaryFolder();
        int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        std::string name = folder + "/reelsmith-pictures-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        // The open descriptor keeps the file's data alive after its name is gone; closing it frees
        // the space.
        if (fd >= 0) unlink(name.c_str());
        return fd;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Writes the pieces at offset, at most IOV_MAX of them a call, each call resumed where it stopped.
bool WriteAll(int fd, const iovec* pieces, std::size_t count, std::uint64_t offset) noexcept {
    std::size_t first = 0;
    std::size_t doneInFirst = 0;  // bytes of pieces[first] already written
    while (first < count) {
        iovec batch[IOV_MAX];
        int batchCount = 0;
        for (std::size_t i = first; i < count && batchCount < IOV_MAX; ++i, ++batchCount) {
            const std::size_t skip = i == first ? doneInFirst : 0;
            batch[batchCount] = {static_cast<std::uint8_t*>(pieces[i].iov_base) + skip, pieces[i].iov_len - skip};
        }
        ssize_t written = pwritev(fd, batch, batchCount, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, since retrying it could loop forever.
        if (written <= 0) return false;
        offset += static_cast<std::uint64_t>(written);
        auto left = static_cast<std::size_t>(written);
        // With pieces of 100, 50 and 200 bytes and 120 written, the first piece is passed, 20
        // bytes are left over, and the next call starts 20 bytes into the second.
        while (first < count && left >= pieces[first].iov_len - doneInFirst) {
            left -= pieces[first].iov_len - doneInFirst;
            doneInFirst = 0;
            ++first;
        }
        doneInFirst += left;
    }
    return true;
}

bool ReadAll(int fd, std::uint8_t* bytes, std::size_t size, std::uint64_t offset) noexcept {
    while (size > 0) {
        ssize_t read = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR) continue;
        // Zero means the file ended before size bytes were read.
        if (read <= 0) return false;
        bytes += read;
        size -= static_cast<std::size_t>(read);
        offset += static_cast<std::uint64_t>(read);
    }
    return true;
}

}  // namespace

KeptPictures::~KeptPictures() {
    memoryHeld -= inMemory_;
    if (file_ >= 0) close(file_);
}

bool KeptPictures::Keep(const void* bytes, std::size_t size) noexcept {
    const iovec piece{const_cast<void*>(bytes), size};
    return Keep(&piece, 1);
}

bool KeptPictures::Keep(const iovec* pieces, std::size_t count) noexcept {
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) size += pieces[i].iov_len;
    try {
        // Room for the entry is made before anything is charged or written, so the later push_back
        // cannot throw out of a noexcept function.
        pictures_.reserve(pictures_.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (TakeMemory(size)) {
        auto copy = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size ? size : 1]);
        if (copy) {
            std::uint8_t* end = copy.get();
            for (std::size_t i = 0; i < count; ++i) {
                // An empty piece may have a null base, which memcpy must not be given.
                if (pieces[i].iov_len) std::memcpy(end, pieces[i].iov_base, pieces[i].iov_len);
                end += pieces[i].iov_len;
            }
            pictures_.push_back({std::move(copy), 0, size});
            inMemory_ += size;
            return true;
        }
        memoryHeld -= size;
    }
    return KeepInFile(pieces, count, size);
}

bool KeptPictures::KeepInFile(const iovec* pieces, std::size_t count, std::size_t size) noexcept {
    if (file_ < 0) file_ = NamelessFile();
    // fileEnd_ moves only after a complete write, so the remains of a failed one are overwritten
    // by the next picture.
    if (file_ < 0 || !WriteAll(file_, pieces, count, fileEnd_)) return false;
    pictures_.push_back({nullptr, fileEnd_, size});
    fileEnd_ += size;
    return true;
}

bool KeptPictures::TakeNext(std::uint8_t* into) noexcept {
    if (next_ >= pictures_.size()) return false;
    const Picture& picture = pictures_[next_];
    if (picture.bytes) {
        std::memcpy(into, picture.bytes.get(), picture.size);
    } else if (!ReadAll(file_, into, picture.size, picture.offset)) {
        // next_ stays on the unread picture, and Rewind() does not clear failed_.
        failed_ = true;
        return false;
    }
    ++next_;
    return true;
}

void LimitKeptPictureMemoryForTesting(std::uint64_t bytes) noexcept {
    // A lower cap affects only later pictures; those already in memory stay there.
    memoryCap = bytes == SIZE_MAX ? kKeptPictureMemory : bytes;
}

}  // namespace platform
