// Direct-colour pixels of 16 and 32 bits: a mask per channel, scaled to 8 bits.
#pragma once

#include <array>
#include <cstdint>

namespace platform::bmp {

struct ChannelMask {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;                  // 0: the channel is absent and reads 0
    std::array<std::uint8_t, 256> scaled{};  // for channels of up to 8 bits
};

struct Bitfields {
    ChannelMask red, green, blue;
};

// Builds the channels from red, green, blue and alpha masks. False when a mask is not one run of
// bits, reaches beyond the pixel's depth, overlaps another, or when no colour channel is present.
bool MakeBitfields(const std::uint32_t masks[4], int bitCount, Bitfields& fields);

// The alpha channel of 32-bit pixels: false when the mask is not one run of bits.
bool MakeAlphaChannel(std::uint32_t mask, ChannelMask& channel);

// The masks a file without bitfields implies: 5-5-5 at 16 bits, 8-8-8 at 32.
void DefaultMasks(int bitCount, std::uint32_t masks[4]);

// The channel's value scaled so that its full scale is 255 (rounded down, as the common decoders do).
inline std::uint8_t ChannelValue(const ChannelMask& channel, std::uint32_t pixel) {
    std::uint32_t value = (pixel & channel.mask) >> channel.shift;
    if (channel.bits <= 8) return channel.scaled[value & 0xFF];
    std::uint64_t full = (std::uint64_t{1} << channel.bits) - 1;
    return static_cast<std::uint8_t>(std::uint64_t{value} * 255 / full);
}

}  // namespace platform::bmp
