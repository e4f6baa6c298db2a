// Pictures kept from one pass over a file for the next, in the order they came: in memory up to a cap
// shared by every store of the process, and beyond it in a temporary file that has no name, so that the
// system removes it however the process ends (done, failed, cancelled or killed by a signal).
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class KeptPictures {
public:
    KeptPictures() = default;
    KeptPictures(const KeptPictures&) = delete;
    KeptPictures& operator=(const KeptPictures&) = delete;
    ~KeptPictures();

    // Keeps a copy of the bytes after those kept before. False when neither memory nor the file could
    // take them (the store then holds what it held).
    bool Keep(const void* bytes, std::size_t size) noexcept;
    // Keeps the pieces one after another as one picture, gathered straight from where they are.
    bool Keep(const iovec* pieces, std::size_t count) noexcept;
    // Back to the first picture kept.
    void Rewind() noexcept { next_ = 0; }
    // The next picture's size in bytes; 0 at the end (a picture is never empty for its callers).
    std::size_t NextSize() const noexcept { return next_ < pictures_.size() ? pictures_[next_].size : 0; }
    // Copies the next picture, NextSize() bytes, into the caller's buffer and moves on; false at the end
    // or when the file cannot be read back (Failed() tells which).
    bool TakeNext(std::uint8_t* into) noexcept;
    bool Failed() const { return failed_; }
    std::size_t Count() const { return pictures_.size(); }
    // Bytes of this store held in memory, and in its file.
    std::uint64_t BytesInMemory() const { return inMemory_; }
    std::uint64_t BytesInFile() const { return fileEnd_; }

private:
    struct Picture {
        std::unique_ptr<std::uint8_t[]> bytes;  // null when the picture is in the file
        std::uint64_t offset = 0;               // where in the file it is
        std::size_t size = 0;
    };
    bool KeepInFile(const iovec* pieces, std::size_t count, std::size_t size) noexcept;

    std::vector<Picture> pictures_;
    std::size_t next_ = 0;
    std::uint64_t inMemory_ = 0;
    int file_ = -1;
    std::uint64_t fileEnd_ = 0;
    bool failed_ = false;
};

// Bytes that the kept pictures of every store may hold in memory together; the rest go to the file,
// which the system caches without counting it against the process's memory.
inline constexpr std::uint64_t kKeptPictureMemory = std::uint64_t{4} << 20;
// Tests lower the cap with this (0 keeps every picture in the file); SIZE_MAX gives kKeptPictureMemory again.
void LimitKeptPictureMemoryForTesting(std::uint64_t bytes) noexcept;

}  // namespace platform
