// Kept pictures: memory first, then a nameless file in the temporary folder.
#include "platform/memory/kept_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace platform {

namespace {

std::atomic<std::uint64_t> memoryCap{kKeptPictureMemory};
std::atomic<std::uint64_t> memoryHeld{0};

// Takes bytes of the shared cap; false when they do not fit.
bool TakeMemory(std::uint64_t bytes) noexcept {
    std::uint64_t held = memoryHeld.load();
    do {
        if (held + bytes > memoryCap.load()) return false;
    } while (!memoryHeld.compare_exchange_weak(held, held + bytes));
    return true;
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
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
        if (fd >= 0) unlink(name.c_str());
        return fd;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) noexcept {
    while (size > 0) {
        ssize_t written = pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool ReadAll(int fd, std::uint8_t* bytes, std::size_t size, std::uint64_t offset) noexcept {
    while (size > 0) {
        ssize_t read = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR) continue;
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
    try {
        pictures_.reserve(pictures_.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (TakeMemory(size)) {
        auto copy = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size ? size : 1]);
        if (copy) {
            std::memcpy(copy.get(), bytes, size);
            pictures_.push_back({std::move(copy), 0, size});
            inMemory_ += size;
            return true;
        }
        memoryHeld -= size;
    }
    return KeepInFile(bytes, size);
}

bool KeptPictures::KeepInFile(const void* bytes, std::size_t size) noexcept {
    if (file_ < 0) file_ = NamelessFile();
    if (file_ < 0 || !WriteAll(file_, static_cast<const std::uint8_t*>(bytes), size, fileEnd_)) return false;
    pictures_.push_back({nullptr, fileEnd_, size});
    fileEnd_ += size;
    return true;
}

const std::uint8_t* KeptPictures::Next(std::vector<std::uint8_t>& spill, std::size_t* size) noexcept {
    if (next_ >= pictures_.size()) return nullptr;
    const Picture& picture = pictures_[next_];
    *size = picture.size;
    if (picture.bytes) {
        ++next_;
        return picture.bytes.get();
    }
    try {
        spill.resize(picture.size ? picture.size : 1);
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return nullptr;
    }
    if (!ReadAll(file_, spill.data(), picture.size, picture.offset)) {
        failed_ = true;
        return nullptr;
    }
    ++next_;
    return spill.data();
}

void LimitKeptPictureMemoryForTesting(std::uint64_t bytes) noexcept {
    memoryCap = bytes == SIZE_MAX ? kKeptPictureMemory : bytes;
}

}  // namespace platform
