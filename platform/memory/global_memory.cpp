// Global memory blocks over the C heap: the handle records the block, the lock count and its size.
#include "platform/memory/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/memory/frame_blocks.h"

struct HGLOBAL__ {
    void* data;
    SIZE_T size;
    unsigned locks;
};

namespace {

// Address -> handle, for GlobalHandle, and the injected failure's countdown, both under this mutex:
// a save converts several frames at once, each into a block of its own.
std::mutex& BlocksMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<const void*, HGLOBAL>& BlocksByAddress() {
    static std::unordered_map<const void*, HGLOBAL> blocks;
    return blocks;
}

unsigned allocationsUntilFailure = 0;

bool InjectedFailure() {
    if (allocationsUntilFailure == 0) return false;
    return --allocationsUntilFailure == 0;
}

// A block of a frame's size (a packed frame) is a frame block, which the next frame's reuses. A
// zero-byte block still gets an address of its own, so GlobalHandle can find it.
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
    {
        std::lock_guard<std::mutex> lock(BlocksMutex());
        if (InjectedFailure()) return nullptr;
    }
    void* data = TakeData(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!data) return nullptr;
    auto* block = new (std::nothrow) HGLOBAL__{data, bytes, 0};
    if (!block) {
        GiveData(data, bytes);
        return nullptr;
    }
    try {
        std::lock_guard<std::mutex> lock(BlocksMutex());
        BlocksByAddress()[data] = block;
    } catch (const std::bad_alloc&) {
        GiveData(data, bytes);
        delete block;
        return nullptr;
    }
    return block;
}

LPVOID GlobalLock(HGLOBAL block) {
    if (!block) return nullptr;
    ++block->locks;
    return block->data;
}

HGLOBAL GlobalHandle(LPCVOID address) {
    std::lock_guard<std::mutex> lock(BlocksMutex());
    auto& blocks = BlocksByAddress();
    auto found = blocks.find(address);
    return found == blocks.end() ? nullptr : found->second;
}

BOOL GlobalUnlock(HGLOBAL block) {
    if (!block || block->locks == 0) return FALSE;
    --block->locks;
    return block->locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (!block) return nullptr;
    {
        std::lock_guard<std::mutex> lock(BlocksMutex());
        BlocksByAddress().erase(block->data);
    }
    GiveData(block->data, block->size);
    delete block;
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) { return block ? block->size : 0; }

namespace platform {

void FailGlobalAllocForTesting(unsigned ordinal) {
    std::lock_guard<std::mutex> lock(BlocksMutex());
    allocationsUntilFailure = ordinal;
}

std::size_t LiveGlobalBlocks() {
    std::lock_guard<std::mutex> lock(BlocksMutex());
    return BlocksByAddress().size();
}

}  // namespace platform
