// A checked little-endian reader over a buffer: every read is bounds-checked and the first failure sticks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Walks a borrowed buffer front to back, so the buffer must outlive the cursor and its
// sub-cursors. A read that does not fit returns 0, leaves the position alone and makes later reads
// fail too, which lets callers read several fields and test ok() once at the end.
class ByteCursor {
public:
    ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    std::size_t position() const { return position_; }
    // Zero after a failure, so a loop that runs while bytes remain ends.
    std::size_t remaining() const { return ok_ ? size_ - position_ : 0; }
    // Subtracting keeps a huge count from overflowing, and cannot wrap because position_ never
    // passes size_.
    bool has(std::size_t count) const { return ok_ && count <= size_ - position_; }
    const std::uint8_t* here() const { return data_ + position_; }

    void fail() { ok_ = false; }

    std::uint8_t u8() {
        if (!has(1)) return failed();
        return data_[position_++];
    }
    std::uint16_t u16() {
        if (!has(2)) return failed();
        std::uint16_t value = static_cast<std::uint16_t>(data_[position_] | (data_[position_ + 1] << 8));
        position_ += 2;
        return value;
    }
    std::uint32_t u32() {
        if (!has(4)) return failed();
        std::uint32_t value = 0;
        // From the top byte down: 78 56 34 12 becomes 0x12345678.
        for (int i = 3; i >= 0; --i) value = (value << 8) | data_[position_ + i];
        position_ += 4;
        return value;
    }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }

    void skip(std::size_t count) {
        if (!has(count)) {
            failed();
            return;
        }
        position_ += count;
    }

    // A cursor over the next count bytes, which this cursor then steps over.
    ByteCursor sub(std::size_t count) {
        if (!has(count)) {
            failed();
            // The child starts out failed as well, so code handed only the child still sees the
            // error.
            return ByteCursor(data_, 0, false);
        }
        ByteCursor inner(data_ + position_, count);
        position_ += count;
        return inner;
    }

private:
    ByteCursor(const std::uint8_t* data, std::size_t size, bool ok) : data_(data), size_(size), ok_(ok) {}
    std::uint8_t failed() {
        ok_ = false;
        return 0;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace platform
