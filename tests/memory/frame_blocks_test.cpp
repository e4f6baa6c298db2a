// Frame blocks: a freed block serves the next of its size, zeroed when asked, and no more are kept
// than the limit allows with the blocks in use counted; a limit of 0 gives every kept block back.
#include "platform/memory/frame_blocks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kFrame = std::size_t{1} << 20;

TEST(FrameBlocks, AFreedBlockServesTheNextOfItsSizeZeroedWhenAsked) {
    platform::KeepFreedFrameBlocks(std::uint64_t{64} << 20);
    auto* first = static_cast<unsigned char*>(platform::TakeFrameBlock(kFrame, false));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xAB, kFrame);
    platform::GiveFrameBlock(first);
    EXPECT_GE(platform::FrameBlockBytesKept(), kFrame);
    EXPECT_EQ(platform::FrameBlockBytesInUse(), 0u);

    auto* zeroed = static_cast<unsigned char*>(platform::TakeFrameBlock(kFrame, true));
    EXPECT_EQ(zeroed, first) << "the kept block was not reused";
    EXPECT_EQ(platform::FrameBlockBytesKept(), 0u);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + kFrame, [](unsigned char b) { return b == 0; }))
        << "a reused block asked for zeroed still held the bytes of the frame before";
    std::memset(zeroed, 0xCD, kFrame);
    platform::GiveFrameBlock(zeroed);

    // A request much smaller than the kept block gets one of its own, and leaves the block kept.
    void* small = platform::TakeFrameBlock(platform::kLeastFrameBlockBytes, true);
    EXPECT_NE(small, first);
    EXPECT_GE(platform::FrameBlockBytesKept(), kFrame);
    auto* again = static_cast<unsigned char*>(platform::TakeFrameBlock(kFrame - 100, false));
    EXPECT_EQ(again, first) << "a block a little larger than asked for was not reused";
    EXPECT_EQ(again[0], 0xCD) << "a block not asked to be zeroed was zeroed for nothing";
    platform::GiveFrameBlock(small);
    platform::GiveFrameBlock(again);

    platform::KeepFreedFrameBlocks(0);
    EXPECT_EQ(platform::FrameBlockBytesKept(), 0u);
    EXPECT_EQ(platform::FrameBlockBytesInUse(), 0u);
}

TEST(FrameBlocks, NoMoreAreKeptThanTheLimitWithTheBlocksInUseCounted) {
    std::vector<void*> blocks;
    blocks.push_back(platform::TakeFrameBlock(kFrame, false));
    const std::uint64_t block = platform::FrameBlockBytesInUse();  // the block's whole pages
    ASSERT_GE(block, kFrame);
    blocks.push_back(platform::TakeFrameBlock(kFrame, false));
    blocks.push_back(platform::TakeFrameBlock(kFrame, false));
    for (void* taken : blocks) ASSERT_NE(taken, nullptr);

    // Without a limit nothing is kept.
    platform::GiveFrameBlock(blocks.back());
    blocks.pop_back();
    EXPECT_EQ(platform::FrameBlockBytesKept(), 0u);
    blocks.push_back(platform::TakeFrameBlock(kFrame, false));

    // Room for two blocks: the first given back would make three with the two still in use.
    platform::KeepFreedFrameBlocks(2 * block);
    const std::uint64_t keptAfterEach[] = {0, block, 2 * block};
    for (std::uint64_t kept : keptAfterEach) {
        platform::GiveFrameBlock(blocks.back());
        blocks.pop_back();
        EXPECT_EQ(platform::FrameBlockBytesKept(), kept);
    }
    EXPECT_EQ(platform::FrameBlockBytesInUse(), 0u);
    platform::KeepFreedFrameBlocks(0);
    EXPECT_EQ(platform::FrameBlockBytesKept(), 0u);
}

}  // namespace
