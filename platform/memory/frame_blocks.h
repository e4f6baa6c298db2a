// Blocks of a frame's size (a file's bytes, a picture's words, a packed frame), taken from the system
// page by page and kept, when freed during a save, for the next frame of the same size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Blocks of at least this many bytes are frame blocks; smaller ones are left to the C heap.
constexpr std::size_t kLeastFrameBlockBytes = std::size_t{256} << 10;

// A block of bytes bytes (kLeastFrameBlockBytes or more), not zeroed unless zeroed is set; null when
// the system has no memory for it, once the blocks kept for reuse have been given back.
void* TakeFrameBlock(std::size_t bytes, bool zeroed) noexcept;
// Gives back a block of TakeFrameBlock: kept for the next one while the blocks in use and kept stay
// within what KeepFreedFrameBlocks allows, else returned to the system at once.
void GiveFrameBlock(void* block) noexcept;

// From now on, freed frame blocks are kept for reuse while the blocks in use and kept take at most
// bytes; 0 returns every kept block to the system and keeps none. Each block taken from the system
// is faulted in once and then serves frame after frame: given back after every frame, each would be
// faulted in again; and the C heap, which keeps freed blocks in the arena of the thread that took
// them, had a save's workers together hold a third more than their frames.
void KeepFreedFrameBlocks(std::uint64_t bytes) noexcept;

// Bytes of frame blocks in use and kept, for tests.
std::uint64_t FrameBlockBytesInUse() noexcept;
std::uint64_t FrameBlockBytesKept() noexcept;

}  // namespace platform
