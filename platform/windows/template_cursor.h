// A checked little-endian reader over a borrowed buffer: every read is bounded, and a failure sticks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class TemplateCursor {
public:
    TemplateCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Failed() const { return failed_; }
    std::size_t Offset() const { return offset_; }
    bool Has(std::size_t bytes) const { return !failed_ && bytes <= size_ - offset_; }

    std::uint16_t Word() {
        if (!Has(2)) return Fail16();
        std::uint16_t value = static_cast<std::uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
        offset_ += 2;
        return value;
    }

    std::uint32_t Dword() {
        std::uint32_t low = Word();
        std::uint32_t high = Word();
        return failed_ ? 0 : (low | (high << 16));
    }

    void Skip(std::size_t bytes) {
        if (!Has(bytes)) {
            failed_ = true;
            return;
        }
        offset_ += bytes;
    }

    // Moves to the next multiple of alignment counted from the start of the buffer.
    void AlignTo(std::size_t alignment) {
        std::size_t misalignment = offset_ % alignment;
        if (misalignment != 0) Skip(alignment - misalignment);
    }

    const std::uint8_t* Here() const { return data_ + offset_; }

private:
    std::uint16_t Fail16() {
        failed_ = true;
        return 0;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace platform
