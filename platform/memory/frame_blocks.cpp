// Frame blocks: whole mappings of the system's pages, kept for reuse within a limit.
#include "platform/memory/frame_blocks.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace platform {

namespace {

// Before each block's bytes: the mapping's length, and whether its pages were never written.
struct BlockHead {
    std::size_t mapped;
    bool fresh;
};
// A whole cache line, so that the bytes a caller gets are as aligned as any allocation's.
constexpr std::size_t kHeadBytes = 64;
static_assert(sizeof(BlockHead) <= kHeadBytes);

// A kept block serves a request this much smaller than itself at most: frames of one clip have one
// size, and a much larger block would keep its pages from the system for nothing.
constexpr std::size_t kMostSpareShare = 4;  // a quarter

struct FrameBlocks {
    std::mutex lock;
    std::vector<BlockHead*> kept;  // reserved up front for the most a limit can keep, so a give never allocates
    std::uint64_t inUse = 0;       // bytes mapped for blocks that are taken
    std::uint64_t keptBytes = 0;
    std::uint64_t limit = 0;
};

FrameBlocks& Blocks() {
    static FrameBlocks* blocks = new FrameBlocks;  // never destroyed: blocks may be given back at exit
    return *blocks;
}

std::size_t PageBytes() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Under AddressSanitizer the pages behind a block's bytes, and a kept block's bytes, are poisoned, so
// that a read past a frame's file is caught as it would be in a block of the C heap.
void PoisonAllBut(BlockHead* head, std::size_t bytes) {
    auto* data = reinterpret_cast<unsigned char*>(head) + kHeadBytes;
    ASAN_POISON_MEMORY_REGION(data, head->mapped - kHeadBytes);
    ASAN_UNPOISON_MEMORY_REGION(data, bytes);
}

BlockHead* HeadOf(void* block) {
    return reinterpret_cast<BlockHead*>(static_cast<unsigned char*>(block) - kHeadBytes);
}

void Unmap(BlockHead* head) {
    ASAN_UNPOISON_MEMORY_REGION(head, head->mapped);
    munmap(head, head->mapped);
}

// Takes the smallest kept block that serves mapped bytes, under the lock; null when none does.
BlockHead* TakeKept(FrameBlocks& blocks, std::size_t mapped) {
    std::size_t best = blocks.kept.size();
    for (std::size_t i = 0; i < blocks.kept.size(); ++i) {
        const std::size_t length = blocks.kept[i]->mapped;
        if (length < mapped || length - mapped > mapped / kMostSpareShare) continue;
        if (best == blocks.kept.size() || length < blocks.kept[best]->mapped) best = i;
    }
    if (best == blocks.kept.size()) return nullptr;
    BlockHead* head = blocks.kept[best];
    blocks.kept[best] = blocks.kept.back();
    blocks.kept.pop_back();
    blocks.keptBytes -= head->mapped;
    return head;
}

// Every kept block back to the system, under the lock.
void ReturnKept(FrameBlocks& blocks) {
    for (BlockHead* head : blocks.kept) Unmap(head);
    blocks.kept.clear();
    blocks.keptBytes = 0;
}

// A block's pages are all written, by a read of a file or by a picture's pixels: they are faulted in at
// once, which costs the kernel a fraction of one fault a page.
BlockHead* Map(std::size_t mapped) {
    void* pages = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED) return nullptr;
    auto* head = static_cast<BlockHead*>(pages);
    head->mapped = mapped;
    head->fresh = true;
    return head;
}

}  // namespace

void* TakeFrameBlock(std::size_t bytes, bool zeroed) noexcept {
    const std::size_t page = PageBytes();
    if (bytes > SIZE_MAX - kHeadBytes - page) return nullptr;
    const std::size_t mapped = (bytes + kHeadBytes + page - 1) / page * page;
    FrameBlocks& blocks = Blocks();
    BlockHead* head = nullptr;
    {
        std::lock_guard<std::mutex> hold(blocks.lock);
        head = TakeKept(blocks, mapped);
        if (head) blocks.inUse += head->mapped;
    }
    if (!head) {
        // Mapped without the lock: the other workers go on taking and giving their blocks meanwhile.
        head = Map(mapped);
        std::lock_guard<std::mutex> hold(blocks.lock);
        // Under an address-space limit the kept blocks may be what stands in the way.
        if (!head && !blocks.kept.empty()) {
            ReturnKept(blocks);
            head = Map(mapped);
        }
        if (!head) return nullptr;
        blocks.inUse += head->mapped;
    }
    auto* data = reinterpret_cast<unsigned char*>(head) + kHeadBytes;
    const bool fresh = head->fresh;
    head->fresh = false;
    PoisonAllBut(head, bytes);
    if (zeroed && !fresh) std::memset(data, 0, bytes);
    return data;
}

void GiveFrameBlock(void* block) noexcept {
    if (!block) return;
    BlockHead* head = HeadOf(block);
    FrameBlocks& blocks = Blocks();
    {
        std::lock_guard<std::mutex> hold(blocks.lock);
        blocks.inUse -= head->mapped;
        const bool room = blocks.inUse + blocks.keptBytes + head->mapped <= blocks.limit &&
                          blocks.kept.size() < blocks.kept.capacity();
        if (room) {
            PoisonAllBut(head, 0);
            blocks.kept.push_back(head);
            blocks.keptBytes += head->mapped;
            return;
        }
    }
    Unmap(head);
}

void KeepFreedFrameBlocks(std::uint64_t bytes) noexcept {
    FrameBlocks& blocks = Blocks();
    std::lock_guard<std::mutex> hold(blocks.lock);
    blocks.limit = bytes;
    if (bytes == 0) {
        ReturnKept(blocks);
        return;
    }
    // Room for every block the limit can keep, so that giving one back never allocates; without it,
    // blocks are simply not kept.
    const std::uint64_t most = bytes / kLeastFrameBlockBytes + 1;
    try {
        if (blocks.kept.capacity() < most) blocks.kept.reserve(static_cast<std::size_t>(most));
    } catch (const std::exception&) {
    }
}

std::uint64_t FrameBlockBytesInUse() noexcept {
    std::lock_guard<std::mutex> hold(Blocks().lock);
    return Blocks().inUse;
}

std::uint64_t FrameBlockBytesKept() noexcept {
    std::lock_guard<std::mutex> hold(Blocks().lock);
    return Blocks().keptBytes;
}

}  // namespace platform
