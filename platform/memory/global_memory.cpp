// Global memory blocks over the C heap: the handle records the block, the lock count and its size.
#include "platform/memory/global_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/memory/frame_blocks.h"

struct HGLOBAL__ {
    void* data;
    SIZE_T size;
    unsigned locks;
};

namespace {

// Blocks not yet freed, and the injected failure's countdown: a save converts several frames at once,
// each into a block of its own.
std::atomic<std::size_t> liveBlocks{0};
std::atomic<unsigned> allocationsUntilFailure{0};

// Counts down an armed failure: true for the allocation that it falls on.
bool InjectedFailure() {
    unsigned left = allocationsUntilFailure.load();
    while (left != 0 && !allocationsUntilFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

// A block of a frame's size (a packed frame) is a frame block, which the next frame's reuses. A
// zero-byte block still gets an address of its own, as every locked block has one.
void* TakeData(SIZE_T bytes, bool zeroed) {
    if (bytes >= platform::kLeastFrameBlockBytes) return platform::TakeFrameBlock(bytes, zeroed);
    return zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
}

void GiveData(void* data, SIZE_T bytes) {
    if (bytes >= platform::kLeastFrameBlockBytes) platform::GiveFrameBlock(data);
    else std::free(data);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (InjectedFailure()) return nullptr;
    void* data = TakeData(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!data) return nullptr;
    auto* block = new (std::nothrow) HGLOBAL__{data, bytes, 0};
    if (!block) {
        GiveData(data, bytes);
        return nullptr;
    }
    ++liveBlocks;
    return block;
}

LPVOID GlobalLock(HGLOBAL block) {
    if (!block) return nullptr;
    ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL block) {
    if (!block || block->locks == 0) return FALSE;
    --block->locks;
    return block->locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (!block) return nullptr;
    GiveData(block->data, block->size);
    delete block;
    --liveBlocks;
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) { return block ? block->size : 0; }

namespace platform {

void FailGlobalAllocForTesting(unsigned ordinal) { allocationsUntilFailure = ordinal; }

std::size_t LiveGlobalBlocks() { return liveBlocks.load(); }

}  // namespace platform
