// A checked little-endian reader over a bitmap file's bytes: every read is bounds-checked, and the
// first failure sticks, so that a decoder can read a whole header and test once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::bmp {

class ByteCursor {
public:
    ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool failed() const { return failed_; }
    std::size_t position() const { return position_; }
    std::size_t size() const { return size_; }
    // Are count more bytes there? (Never true once a read has failed.)
    bool has(std::uint64_t count) const { return !failed_ && count <= size_ - position_; }

    std::uint8_t u8() {
        if (!has(1)) return fail();
        return data_[position_++];
    }
    std::uint16_t u16() {
        if (!has(2)) return fail();
        auto value = static_cast<std::uint16_t>(data_[position_] | data_[position_ + 1] << 8);
        position_ += 2;
        return value;
    }
    std::uint32_t u32() {
        if (!has(4)) return fail();
        std::uint32_t value = std::uint32_t{data_[position_]} | std::uint32_t{data_[position_ + 1]} << 8 |
                              std::uint32_t{data_[position_ + 2]} << 16 | std::uint32_t{data_[position_ + 3]} << 24;
        position_ += 4;
        return value;
    }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }

    void skip(std::uint64_t count) {
        if (!has(count)) {
            fail();
            return;
        }
        position_ += static_cast<std::size_t>(count);
    }
    void seek(std::uint64_t offset) {
        if (failed_ || offset > size_) {
            fail();
            return;
        }
        position_ = static_cast<std::size_t>(offset);
    }
    // The next count bytes, consumed; null (and failed) when they are not all there.
    const std::uint8_t* take(std::uint64_t count) {
        if (!has(count)) {
            fail();
            return nullptr;
        }
        const std::uint8_t* here = data_ + position_;
        position_ += static_cast<std::size_t>(count);
        return here;
    }

private:
    std::uint8_t fail() {
        failed_ = true;
        return 0;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace platform::bmp
