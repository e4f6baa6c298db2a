// Wu's cuts: boxes of the histogram's cells, each cut where the sum of squared errors falls most.
#include <algorithm>
#include <utility>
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

namespace {

// The points' positions along the axis are sorted into bins between their least and greatest, twice as
// many as the points up to 1024, and the cut goes between two bins: a pass over the cluster, not a sort.
constexpr std::size_t kMostCutBins = 1024;

struct Part {
    std::vector<int> members;
    Spread spread;
};

// Cuts a part across its principal axis where the halves' errors sum least; false when it has no
// spread or all its points fall in one bin.
bool CutAcrossAxis(const std::vector<Point>& points, Part& part, Part& other, std::vector<Spread>& bins) {
    double axis[3];
    if (!(PrincipalAxis(part.spread, axis) > 0)) return false;
    std::vector<double> along(part.members.size());
    double least = 1e300, most = -1e300;
    for (std::size_t k = 0; k < part.members.size(); ++k) {
        const Point& p = points[static_cast<std::size_t>(part.members[k])];
        along[k] = p.r * axis[0] + p.g * axis[1] + p.b * axis[2];
        least = std::min(least, along[k]), most = std::max(most, along[k]);
    }
    if (!(most > least)) return false;
    const std::size_t binCount = std::min(kMostCutBins, 2 * part.members.size());
    const double scale = static_cast<double>(binCount - 1) / (most - least);
    std::vector<int> binOf(part.members.size());
    bins.assign(binCount, Spread{});
    for (std::size_t k = 0; k < part.members.size(); ++k) {
        binOf[k] = static_cast<int>((along[k] - least) * scale);
        bins[static_cast<std::size_t>(binOf[k])].Add(points[static_cast<std::size_t>(part.members[k])]);
    }
    // The error of the lower half from its sums, of the upper from the whole less them.
    Spread below;
    double bestError = 1e300;
    int cut = -1;
    for (int bin = 0; bin + 1 < static_cast<int>(binCount); ++bin) {
        const Spread& s = bins[static_cast<std::size_t>(bin)];
        if (!(s.weight > 0)) continue;
        below += s;
        Spread above = part.spread;
        above.weight -= below.weight;
        if (!(above.weight > 0)) continue;
        above.r -= below.r, above.g -= below.g, above.b -= below.b;
        above.rr -= below.rr, above.gg -= below.gg, above.bb -= below.bb;
        const double error = below.Error() + above.Error();
        if (error < bestError) bestError = error, cut = bin;
    }
    if (cut < 0) return false;
    Part lower, upper;
    for (std::size_t k = 0; k < part.members.size(); ++k)
        (binOf[k] <= cut ? lower : upper).members.push_back(part.members[k]);
    for (int bin = 0; bin < static_cast<int>(binCount); ++bin)
        (bin <= cut ? lower : upper).spread += bins[static_cast<std::size_t>(bin)];
    part = std::move(lower);
    other = std::move(upper);
    return true;
}

}  // namespace

std::vector<Centre> PrincipalCuts(const std::vector<Point>& points, std::size_t count, int first,
                                  std::vector<int>& assigned) {
    std::vector<Part> parts(1);
    parts[0].members.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) parts[0].members[i] = static_cast<int>(i), parts[0].spread.Add(points[i]);
    // A part that cannot be cut keeps an error of -1, so that it is not tried again.
    std::vector<double> errors{parts[0].spread.Error()};
    std::vector<Spread> bins;
    while (parts.size() < count) {
        const std::size_t widest = std::max_element(errors.begin(), errors.end()) - errors.begin();
        if (!(errors[widest] > 0)) break;
        Part other;
        if (!CutAcrossAxis(points, parts[widest], other, bins)) {
            errors[widest] = -1;
            continue;
        }
        errors[widest] = parts[widest].spread.Error();
        errors.push_back(other.spread.Error());
        parts.push_back(std::move(other));
    }
    std::vector<Centre> centres;
    for (std::size_t j = 0; j < parts.size(); ++j) {
        const Spread& s = parts[j].spread;
        centres.push_back({s.r / s.weight, s.g / s.weight, s.b / s.weight, false});
        for (int i : parts[j].members) assigned[static_cast<std::size_t>(i)] = first + static_cast<int>(j);
    }
    return centres;
}

}  // namespace platform::quantiser
