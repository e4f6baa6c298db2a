// Checking channel masks and preparing their scaling.
#include "platform/image/bmp_bitfields.h"

namespace platform::bmp {
namespace {

bool MakeChannel(std::uint32_t mask, ChannelMask& channel) {
    channel = ChannelMask{};
    channel.mask = mask;
    // An absent channel stops here with bits 0 and an all-zero table, so it reads 0; the loop
    // below would never meet a set bit.
    if (mask == 0) return true;
    while (((mask >> channel.shift) & 1) == 0) ++channel.shift;
    std::uint64_t run = std::uint64_t{mask} >> channel.shift;
    while (run & 1) ++channel.bits, run >>= 1;
    if (run != 0) return false;  // a gap inside the mask
    if (channel.bits <= 8) {
        unsigned full = (1u << channel.bits) - 1;
        // For 5 bits full is 31, so 16 becomes 4080 / 31 = 131. Wider channels leave the table
        // zero and ChannelValue divides per pixel.
        for (unsigned v = 0; v <= full; ++v) channel.scaled[v] = static_cast<std::uint8_t>(v * 255 / full);
    }
    return true;
}

}  // namespace

bool MakeBitfields(const std::uint32_t masks[4], int bitCount, Bitfields& fields) {
    // Shifted in 64 bits because a 32-bit shift by 32 is undefined; depth 32 gives 0xFFFFFFFF.
    std::uint64_t depthMask = (std::uint64_t{1} << bitCount) - 1;
    std::uint64_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        if ((masks[i] & ~depthMask) != 0 || (masks[i] & seen) != 0) return false;
        seen |= masks[i];
    }
    if ((masks[0] | masks[1] | masks[2]) == 0) return false;
    // Alpha has passed the depth and overlap checks, but only MakeAlphaChannel tests that it is
    // one run.
    return MakeChannel(masks[0], fields.red) && MakeChannel(masks[1], fields.green) && MakeChannel(masks[2], fields.blue);
}

bool MakeAlphaChannel(std::uint32_t mask, ChannelMask& channel) { return MakeChannel(mask, channel); }

void DefaultMasks(int bitCount, std::uint32_t masks[4]) {
    if (bitCount == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
        // Depth 24 also lands here, though DecodeBgr24 reads its bytes without masks.
        masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
    }
    masks[3] = 0;
}

}  // namespace platform::bmp
