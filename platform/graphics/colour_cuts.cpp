// Wu's cuts: boxes of the histogram's cells, each cut where the sum of squared errors falls most.
#include <algorithm>
#include <vector>

#include "platform/graphics/colour_quantiser_parts.h"

namespace platform::quantiser {

namespace {

std::size_t At(int r, int g, int b) { return (static_cast<std::size_t>(r) * kSide + g) * kSide + b; }

enum Axis { kRed, kGreen, kBlue };

}  // namespace

Moments CumulativeMoments(const std::vector<ClipColourCounter::CellMoments>& cells) {
    const std::size_t size = static_cast<std::size_t>(kSide) * kSide * kSide;
    Moments m{std::vector<double>(size), std::vector<double>(size), std::vector<double>(size),
              std::vector<double>(size), std::vector<double>(size)};
    for (int r = 1; r < kSide; ++r)
        for (int g = 1; g < kSide; ++g)
            for (int b = 1; b < kSide; ++b) {
                const auto& cell = cells[static_cast<std::size_t>(((r - 1) << 10) | ((g - 1) << 5) | (b - 1))];
                std::size_t i = At(r, g, b);
                m.weight[i] = static_cast<double>(cell.weight);
                m.red[i] = static_cast<double>(cell.red);
                m.green[i] = static_cast<double>(cell.green);
                m.blue[i] = static_cast<double>(cell.blue);
                // The cell's pixels taken at their mean: the variance inside a cell, which Wu's
                // cuts cannot part, does not count.
                if (cell.weight > 0) m.squares[i] = (m.red[i] * m.red[i] + m.green[i] * m.green[i] + m.blue[i] * m.blue[i]) / m.weight[i];
            }
    // Sums along each axis in turn make every corner hold the sums of the whole box below it.
    for (std::vector<double>* v : {&m.weight, &m.red, &m.green, &m.blue, &m.squares}) {
        for (int r = 1; r < kSide; ++r)
            for (int g = 1; g < kSide; ++g)
                for (int b = 1; b < kSide; ++b) (*v)[At(r, g, b)] += (*v)[At(r, g, b - 1)];
        for (int r = 1; r < kSide; ++r)
            for (int g = 1; g < kSide; ++g)
                for (int b = 1; b < kSide; ++b) (*v)[At(r, g, b)] += (*v)[At(r, g - 1, b)];
        for (int r = 1; r < kSide; ++r)
            for (int g = 1; g < kSide; ++g)
                for (int b = 1; b < kSide; ++b) (*v)[At(r, g, b)] += (*v)[At(r - 1, g, b)];
    }
    return m;
}

namespace {

double Volume(const Box& x, const std::vector<double>& m) {
    return m[At(x.r1, x.g1, x.b1)] - m[At(x.r1, x.g1, x.b0)] - m[At(x.r1, x.g0, x.b1)] + m[At(x.r1, x.g0, x.b0)] -
           m[At(x.r0, x.g1, x.b1)] + m[At(x.r0, x.g1, x.b0)] + m[At(x.r0, x.g0, x.b1)] - m[At(x.r0, x.g0, x.b0)];
}

// The sums of the part of a box whose coordinate on the axis is at most position.
double Below(const Box& x, Axis axis, int position, const std::vector<double>& m) {
    Box part = x;
    if (axis == kRed) part.r1 = position;
    else if (axis == kGreen) part.g1 = position;
    else part.b1 = position;
    return Volume(part, m);
}

}  // namespace

Sums SumsOf(const Box& x, const Moments& m) {
    return {Volume(x, m.weight), Volume(x, m.red), Volume(x, m.green), Volume(x, m.blue)};
}

namespace {

double SquaredMean(const Sums& s) { return (s.red * s.red + s.green * s.green + s.blue * s.blue) / s.weight; }

// The sum of squared distances of the box's pixels from their mean.
double Variance(const Box& x, const Moments& m) {
    Sums s = SumsOf(x, m);
    return s.weight > 0 ? Volume(x, m.squares) - SquaredMean(s) : 0;
}

// The best cut of a box along one axis: the position whose two parts leave the least error, which is
// the one with the largest sum of the parts' squared means; -1 when no cut leaves both parts pixels.
int BestCut(const Box& x, Axis axis, const Moments& m, const Sums& whole, double* score) {
    int low = axis == kRed ? x.r0 : axis == kGreen ? x.g0 : x.b0;
    int high = axis == kRed ? x.r1 : axis == kGreen ? x.g1 : x.b1;
    int best = -1;
    *score = 0;
    for (int position = low + 1; position < high; ++position) {
        Sums part{Below(x, axis, position, m.weight), Below(x, axis, position, m.red),
                  Below(x, axis, position, m.green), Below(x, axis, position, m.blue)};
        Sums rest{whole.weight - part.weight, whole.red - part.red, whole.green - part.green, whole.blue - part.blue};
        if (part.weight <= 0 || rest.weight <= 0) continue;
        double value = SquaredMean(part) + SquaredMean(rest);
        if (value > *score) *score = value, best = position;
    }
    return best;
}

bool CutBox(Box& box, Box& other, const Moments& m) {
    Sums whole = SumsOf(box, m);
    double scores[3];
    int cuts[3];
    for (int axis = kRed; axis <= kBlue; ++axis) cuts[axis] = BestCut(box, Axis(axis), m, whole, &scores[axis]);
    int axis = kRed;
    for (int a = kGreen; a <= kBlue; ++a)
        if (cuts[a] >= 0 && (cuts[axis] < 0 || scores[a] > scores[axis])) axis = a;
    if (cuts[axis] < 0) return false;
    other = box;
    if (axis == kRed) box.r1 = other.r0 = cuts[axis];
    else if (axis == kGreen) box.g1 = other.g0 = cuts[axis];
    else box.b1 = other.b0 = cuts[axis];
    return true;
}

}  // namespace

// Up to count boxes, each of them holding pixels; fewer when the histogram has fewer cells to part.
std::vector<Box> WuBoxes(const Moments& m, int count) {
    std::vector<Box> boxes = {Box{0, kSide - 1, 0, kSide - 1, 0, kSide - 1}};
    std::vector<double> variance = {Variance(boxes[0], m)};
    if (Volume(boxes[0], m.weight) <= 0) return {};
    while (static_cast<int>(boxes.size()) < count) {
        std::size_t next = std::max_element(variance.begin(), variance.end()) - variance.begin();
        if (variance[next] <= 0) break;
        Box other{};
        if (!CutBox(boxes[next], other, m)) {
            variance[next] = 0;
            continue;
        }
        boxes.push_back(other);
        variance[next] = Variance(boxes[next], m);
        variance.push_back(Variance(other, m));
    }
    return boxes;
}

}  // namespace platform::quantiser
