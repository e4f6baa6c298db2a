// The one checked reader of outside data (bitmap files, AVI clips, dialog templates): a little-endian
// cursor over a borrowed buffer whose every read is bounds-checked and whose first failure sticks, so a
// reader can take a whole header and test once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ByteCursor {
public:
    ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    bool failed() const { return !ok_; }
    std::size_t position() const { return position_; }
    std::size_t size() const { return size_; }
    std::size_t remaining() const { return ok_ ? size_ - position_ : 0; }
    // Are count more bytes there? Never true once a read has failed.
    bool has(std::uint64_t count) const { return ok_ && count <= size_ - position_; }
    const std::uint8_t* here() const { return data_ + position_; }
    const std::uint8_t* start() const { return data_; }

    void fail() { ok_ = false; }

    std::uint8_t u8() {
        if (!has(1)) return failedRead();
        return data_[position_++];
    }
    std::uint16_t u16() {
        if (!has(2)) return failedRead();
        auto value = static_cast<std::uint16_t>(data_[position_] | data_[position_ + 1] << 8);
        position_ += 2;
        return value;
    }
    std::uint32_t u32() {
        if (!has(4)) return failedRead();
        std::uint32_t value = std::uint32_t{data_[position_]} | std::uint32_t{data_[position_ + 1]} << 8 |
                              std::uint32_t{data_[position_ + 2]} << 16 | std::uint32_t{data_[position_ + 3]} << 24;
        position_ += 4;
        return value;
    }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }

    void skip(std::uint64_t count) {
        if (!has(count)) {
            failedRead();
            return;
        }
        position_ += static_cast<std::size_t>(count);
    }
    // Moves to an offset from the start of the buffer; its end is a valid place, beyond it is not.
    void seek(std::uint64_t offset) {
        if (!ok_ || offset > size_) {
            failedRead();
            return;
        }
        position_ = static_cast<std::size_t>(offset);
    }
    // Moves to the next multiple of alignment counted from the start of the buffer.
    void alignTo(std::size_t alignment) {
        std::size_t misalignment = position_ % alignment;
        if (misalignment != 0) skip(alignment - misalignment);
    }
    // The next count bytes, consumed; null (and failed) when they are not all there.
    const std::uint8_t* take(std::uint64_t count) {
        if (!has(count)) {
            failedRead();
            return nullptr;
        }
        const std::uint8_t* start = data_ + position_;
        position_ += static_cast<std::size_t>(count);
        return start;
    }
    // A cursor over the next count bytes, which this cursor then steps over.
    ByteCursor sub(std::uint64_t count) {
        const std::uint8_t* start = take(count);
        if (!start) return ByteCursor(data_, 0, false);
        return ByteCursor(start, static_cast<std::size_t>(count));
    }

private:
    ByteCursor(const std::uint8_t* data, std::size_t size, bool ok) : data_(data), size_(size), ok_(ok) {}
    std::uint8_t failedRead() {
        ok_ = false;
        return 0;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace platform
