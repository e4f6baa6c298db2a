// Dialog units to pixels: the classic 8-point dialog font's base units, 6 x 13 pixels per 4 x 8 units.
#pragma once

#include <cstdint>

namespace platform {

constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// number * numerator / denominator, rounded half away from zero in 64-bit arithmetic, as MulDiv does.
constexpr int MulDivRounded(int number, int numerator, int denominator) {
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    std::int64_t half = denominator / 2;
    std::int64_t rounded = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

constexpr int DialogUnitsToPixelsX(int units) { return MulDivRounded(units, kBaseUnitX, 4); }
constexpr int DialogUnitsToPixelsY(int units) { return MulDivRounded(units, kBaseUnitY, 8); }

}  // namespace platform
