// Separable resampling: each axis gets a table of source taps and weights, applied rows first.
#include "platform/graphics/resample.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

struct Tap {
    int index;  // source pixel, already clamped to the bitmap
    double weight;
};

// The taps of one target pixel along one axis, weights summing to 1.
using AxisTaps = std::vector<std::vector<Tap>>;

int Clamp(long long value, int extent) { return static_cast<int>(std::clamp<long long>(value, 0, extent - 1)); }

// Area average: the target pixel covers [start, end) of the source; each source pixel weighs by its
// overlap, and coverage beyond the bitmap's edges counts for the edge pixels.
std::vector<Tap> BoxTaps(double start, double end, int extent) {
    std::vector<Tap> taps;
    double span = end - start;
    double low = std::clamp(start, 0.0, static_cast<double>(extent));
    double high = std::clamp(end, 0.0, static_cast<double>(extent));
    double below = std::max(0.0, std::min(end, 0.0) - start);
    double above = std::max(0.0, end - std::max(start, static_cast<double>(extent)));
    if (below > 0) taps.push_back({0, below / span});
    for (long long k = static_cast<long long>(std::floor(low)); k < high; ++k) {
        double overlap = std::min<double>(high, k + 1) - std::max<double>(low, k);
        if (overlap > 0) taps.push_back({Clamp(k, extent), overlap / span});
    }
    if (above > 0) taps.push_back({extent - 1, above / span});
    return taps;
}

// Bilinear: the two source pixels around the target pixel's centre, with centres aligned.
std::vector<Tap> LinearTaps(double centre, int first, int last, int extent) {
    double position = std::clamp(centre - 0.5, static_cast<double>(first), static_cast<double>(last));
    long long k = static_cast<long long>(std::floor(position));
    double fraction = position - static_cast<double>(k);
    if (fraction <= 0) return {{Clamp(k, extent), 1.0}};
    return {{Clamp(k, extent), 1.0 - fraction}, {Clamp(k + 1, extent), fraction}};
}

// Taps for the visible target pixels first..last-1 only, so that a huge rectangle costs nothing.
AxisTaps MakeAxisTaps(int sourceStart, int sourceLength, int targetLength, int first, int last, int extent,
                      bool smooth) {
    AxisTaps axis(static_cast<std::size_t>(last - first));
    double scale = static_cast<double>(sourceLength) / targetLength;
    for (int i = first; i < last; ++i) {
        double start = sourceStart + i * scale;
        double end = sourceStart + (i + 1) * scale;
        if (!smooth) {
            axis[i - first] = {{Clamp(static_cast<long long>(std::floor((start + end) / 2)), extent), 1.0}};
        } else if (sourceLength > targetLength) {
            axis[i - first] = BoxTaps(start, end, extent);
        } else {
            axis[i - first] = LinearTaps((start + end) / 2, sourceStart, sourceStart + sourceLength - 1, extent);
        }
    }
    return axis;
}

struct Colour {
    double red = 0, green = 0, blue = 0;
};

std::uint32_t ToPixel(const Colour& c) {
    auto channel = [](double v) { return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L)); };
    return platform::PackRgb(channel(c.red), channel(c.green), channel(c.blue));
}

}  // namespace

namespace platform {

namespace {

// Source rows scaled along the row, kept while the target rows that follow may still need them: a
// target row's taps start at or after the previous row's, so the last few rows scaled are all it takes.
class ScaledRows {
public:
    ScaledRows(const HBITMAP__& from, const AxisTaps& columns) : from_(from), columns_(columns) {
        for (Kept& kept : kept_) kept.colours.resize(columns.size());
    }

    const std::vector<Colour>& Row(int index) {
        for (Kept& kept : kept_)
            if (kept.index == index) return kept.colours;
        Kept& kept = kept_[next_];
        next_ = (next_ + 1) % kKept;
        kept.index = index;
        const std::uint32_t* line = &from_.pixels[static_cast<std::size_t>(index) * from_.width];
        for (std::size_t j = 0; j < columns_.size(); ++j) {
            Colour sum;
            for (const Tap& tap : columns_[j]) {
                std::uint32_t p = line[tap.index];
                sum.red += tap.weight * RedOf(p);
                sum.green += tap.weight * GreenOf(p);
                sum.blue += tap.weight * BlueOf(p);
            }
            kept.colours[j] = sum;
        }
        return kept.colours;
    }

private:
    static constexpr int kKept = 3;
    struct Kept {
        int index = -1;
        std::vector<Colour> colours;
    };
    const HBITMAP__& from_;
    const AxisTaps& columns_;
    Kept kept_[kKept];
    int next_ = 0;
};

// The work is bounded by the two rectangles' widths and a few rows: the taps of every visible column
// are made once, those of a row only when it is drawn, so a source of millions of rows costs no more
// than its own pixels.
void ResampleVisible(const HBITMAP__& from, PixelRect source, HBITMAP__& to, PixelRect target, bool smooth) {
    // Only the visible part of the target is computed (in wide arithmetic: the corner may be anywhere).
    long long x = target.x, y = target.y;
    int firstColumn = static_cast<int>(std::clamp<long long>(-x, 0, target.width));
    int lastColumn = static_cast<int>(std::clamp<long long>(to.width - x, 0, target.width));
    int firstRow = static_cast<int>(std::clamp<long long>(-y, 0, target.height));
    int lastRow = static_cast<int>(std::clamp<long long>(to.height - y, 0, target.height));
    if (firstColumn >= lastColumn || firstRow >= lastRow) return;
    // Everything that may not fit in memory is made before the first target pixel is drawn.
    AxisTaps columns = MakeAxisTaps(source.x, source.width, target.width, firstColumn, lastColumn, from.width, smooth);
    ScaledRows scaled(from, columns);
    const int width = lastColumn - firstColumn;
    std::vector<Colour> sums(static_cast<std::size_t>(width));
    for (int i = firstRow; i < lastRow; ++i) {
        const std::vector<Tap> rowTaps =
            MakeAxisTaps(source.y, source.height, target.height, i, i + 1, from.height, smooth).front();
        std::fill(sums.begin(), sums.end(), Colour{});
        for (const Tap& tap : rowTaps) {
            const std::vector<Colour>& row = scaled.Row(tap.index);
            for (int j = 0; j < width; ++j) {
                sums[j].red += tap.weight * row[j].red;
                sums[j].green += tap.weight * row[j].green;
                sums[j].blue += tap.weight * row[j].blue;
            }
        }
        std::uint32_t* line = &to.pixels[static_cast<std::size_t>(y + i) * to.width];
        for (int j = 0; j < width; ++j) line[x + firstColumn + j] = ToPixel(sums[j]);
    }
}

}  // namespace

bool Resample(const HBITMAP__& from, PixelRect source, HBITMAP__& to, PixelRect target, bool smooth) {
    if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return true;
    // The tap tables and the scaled rows grow with the widths; a large frame on a small machine runs
    // out here, which a save reports instead of ending.
    try {
        ResampleVisible(from, source, to, target, smooth);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace platform

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
    HDC__* target = platform::LiveDeviceContext(dst);
    HDC__* source = platform::LiveDeviceContext(src);
    if (!target || !source || !target->selected || !source->selected || rop != SRCCOPY) return FALSE;
    if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return FALSE;
    if (!platform::EnsurePixelWords(*source->selected) || !platform::EnsurePixelWords(*target->selected)) return FALSE;
    return platform::Resample(*source->selected, {srcX, srcY, srcWidth, srcHeight}, *target->selected,
                              {x, y, width, height}, target->stretchMode == HALFTONE)
               ? TRUE
               : FALSE;
}
