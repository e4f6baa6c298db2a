// The words of a true-colour picture, made without being zeroed: every maker of a picture writes each
// of its pixels, and zeroing megabytes that are written over at once costs a save as much as decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/memory/frame_blocks.h"

namespace platform {

// An allocator whose resize() leaves new elements default-initialised (for words: unwritten); a
// value given to resize() or assign() is still written. Arrays of a frame's size are frame blocks.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n < kLeastFrameBlockBytes / sizeof(T)) return std::allocator<T>::allocate(n);
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        void* block = TakeFrameBlock(n * sizeof(T), false);
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n < kLeastFrameBlockBytes / sizeof(T)) std::allocator<T>::deallocate(p, n);
        else GiveFrameBlock(p);
    }

    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), place,
                                                            std::forward<Args>(args)...);
    }
};

// 0x00RRGGBB words, top row first.
using PixelWords = std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>;
// Colour-table indices, one byte a pixel, top row first.
using PixelIndices = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// The values a 16-bit pixel can hold: the size of the table that gives each its colour.
constexpr std::size_t kSixteenBitValues = std::size_t{1} << 16;

}  // namespace platform
