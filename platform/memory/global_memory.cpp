// Global memory blocks over the C heap: the handle records the block, the lock count and its size.
#include "platform/memory/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

struct HGLOBAL__ {
    void* data;
    SIZE_T size;
    unsigned locks;
};

namespace {

// Address -> handle, for GlobalHandle. The program's code runs on one thread.
std::unordered_map<const void*, HGLOBAL>& BlocksByAddress() {
    static std::unordered_map<const void*, HGLOBAL> blocks;
    return blocks;
}

unsigned allocationsUntilFailure = 0;

bool InjectedFailure() {
    if (allocationsUntilFailure == 0) return false;
    return --allocationsUntilFailure == 0;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (InjectedFailure()) return nullptr;
    // A zero-byte block still gets an address of its own, so GlobalHandle can find it.
    void* data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!data) return nullptr;
    auto* block = new (std::nothrow) HGLOBAL__{data, bytes, 0};
    if (!block) {
        std::free(data);
        return nullptr;
    }
    BlocksByAddress()[data] = block;
    return block;
}

LPVOID GlobalLock(HGLOBAL block) {
    if (!block) return nullptr;
    ++block->locks;
    return block->data;
}

HGLOBAL GlobalHandle(LPCVOID address) {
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
    BlocksByAddress().erase(block->data);
    std::free(block->data);
    delete block;
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) { return block ? block->size : 0; }

namespace platform {

void FailGlobalAllocForTesting(unsigned ordinal) { allocationsUntilFailure = ordinal; }

std::size_t LiveGlobalBlocks() { return BlocksByAddress().size(); }

}  // namespace platform
