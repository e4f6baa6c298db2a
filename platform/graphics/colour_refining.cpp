// k-means passes over the clip's colours, refining the centres that Wu's cuts give the table.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/base/row_bands.h"
#include "platform/graphics/colour_quantiser_parts.h"

namespace platform::quantiser {
namespace {

// Each centre's nearest other centres by distance, so that a point's search can stop early: a centre
// at least d(p, first) + d(p, best) from the point's first guess cannot be nearer than the best so far.
// Only the nearest few are kept in order; a search that gets past them looks at every centre.
struct Neighbours {
    static constexpr std::size_t kKept = 24;
    std::size_t kept = 0;                    // per centre: kKept, or all the others when they are fewer
    std::vector<std::pair<double, int>> of;  // kept a centre: distance and centre, nearest first

    const std::pair<double, int>* begin(int centre) const { return of.data() + static_cast<std::size_t>(centre) * kept; }
    const std::pair<double, int>* end(int centre) const { return begin(centre) + kept; }
};

// The nearest are picked by squared distance, worked out for all of them at once, and kept in order
// of distance and number as they come.
Neighbours NeighboursOf(const std::vector<Centre>& centres) {
    Neighbours n;
    const std::size_t count = centres.size();
    n.kept = std::min(Neighbours::kKept, count - 1);
    n.of.resize(count * n.kept);
    if (n.kept == 0) return n;
    // Channel by channel, and always all 256 places (a table has at most 256 entries, and so as many
    // centres; the places beyond them far away), so that the distances are worked out several at a time.
    constexpr std::size_t kPlaces = 256;
    double red[kPlaces], green[kPlaces], blue[kPlaces];
    std::fill(std::begin(red), std::end(red), 1e6);
    std::fill(std::begin(green), std::end(green), 1e6);
    std::fill(std::begin(blue), std::end(blue), 1e6);
    for (std::size_t j = 0; j < count; ++j) red[j] = centres[j].r, green[j] = centres[j].g, blue[j] = centres[j].b;
    auto sortCentres = [&](int first, int end) noexcept {
        double squares[kPlaces];
        for (int i = first; i < end; ++i) {
            const double r = red[i], g = green[i], b = blue[i];
            for (std::size_t j = 0; j < kPlaces; ++j)
                squares[j] = (red[j] - r) * (red[j] - r) + (green[j] - g) * (green[j] - g) + (blue[j] - b) * (blue[j] - b);
            // The nearest so far, in order; the others come in number order, so one as near as the
            // last kept goes after it, and ties go to the lower number.
            std::pair<double, int>* kept = &n.of[static_cast<std::size_t>(i) * n.kept];
            std::size_t taken = 0;
            for (std::size_t j = 0; j < count; ++j) {
                if (j == static_cast<std::size_t>(i)) continue;
                const double square = squares[j];
                if (taken == n.kept && !(square < kept[taken - 1].first)) continue;
                std::size_t at = taken == n.kept ? taken - 1 : taken++;
                for (; at > 0 && square < kept[at - 1].first; --at) kept[at] = kept[at - 1];
                kept[at] = {square, static_cast<int>(j)};
            }
            for (std::size_t k = 0; k < taken; ++k) kept[k].first = std::sqrt(kept[k].first);
        }
    };
    RunInBands(static_cast<int>(count), 16, sortCentres);
    return n;
}

int NearestCentre(const Point& p, const std::vector<Centre>& centres, const Neighbours& neighbours, int guess) {
    const double firstDistance = std::sqrt(Distance2(p, centres[guess]));
    double best2 = firstDistance * firstDistance;
    int best = guess;
    for (const auto* near = neighbours.begin(guess); near != neighbours.end(guess); ++near) {
        const auto& [apart, j] = *near;
        if (apart >= firstDistance + std::sqrt(best2)) return best;
        double d = Distance2(p, centres[j]);
        if (d < best2) best2 = d, best = j;
    }
    if (neighbours.kept + 1 == centres.size()) return best;
    for (std::size_t j = 0; j < centres.size(); ++j) {
        double d = Distance2(p, centres[j]);
        if (d < best2) best2 = d, best = static_cast<int>(j);
    }
    return best;
}

// Passes after Wu's cuts: measured on the benchmark's gradients, 8 gain 0.4 dB over none, 32 only 0.07
// more; over the colours of photographs, 20 gained 0.03 to 0.07 dB and a little butteraugli (zoom 0.99
// to 0.96) at twice the cost of the table.
constexpr int kMeansPasses = 8;

}  // namespace

// Lloyd's passes: each point goes to its nearest centre (starting from its guess), then each centre
// that is not held moves to the mean of its points. Points are assigned in bands on all cores. Once a
// pass after the first moves no point, the centres are the means of the points they had already, and
// every later pass would give the same: the passes end there (a clip of some hundred colours settles
// in two or three).
void RefineByMeans(const std::vector<Point>& points, std::vector<Centre>& centres, std::vector<int>& assigned,
                   int passes) {
    if (passes < 0) passes = kMeansPasses;
    for (int pass = 0; pass <= passes; ++pass) {
        Neighbours neighbours = NeighboursOf(centres);
        std::atomic<std::size_t> moved{0};
        auto assign = [&](int first, int end) noexcept {
            std::size_t movedHere = 0;
            for (int i = first; i < end; ++i) {
                const int nearest = NearestCentre(points[i], centres, neighbours, assigned[i]);
                movedHere += nearest != assigned[i];
                assigned[i] = nearest;
            }
            moved.fetch_add(movedHere, std::memory_order_relaxed);
        };
        RunInBands(static_cast<int>(points.size()), 2048, assign);
        if (pass == passes || (pass > 0 && moved.load() == 0)) break;
        std::vector<Point> sums(centres.size(), Point{0, 0, 0, 0});
        for (std::size_t i = 0; i < points.size(); ++i) {
            Point& s = sums[static_cast<std::size_t>(assigned[i])];
            s.r += points[i].r * points[i].weight;
            s.g += points[i].g * points[i].weight;
            s.b += points[i].b * points[i].weight;
            s.weight += points[i].weight;
        }
        for (std::size_t j = 0; j < centres.size(); ++j)
            if (!centres[j].held && sums[j].weight > 0)
                centres[j] = {sums[j].r / sums[j].weight, sums[j].g / sums[j].weight, sums[j].b / sums[j].weight, false};
    }
}

// Adds centres, while there are entries left for them, at the points that their centres serve worst
// (the most pixels times the squared distance): where Wu's cuts ran out of cells to part, a clip of
// few cells still gets all its entries.
void AddCentresWhereNeeded(const std::vector<Point>& points, std::vector<Centre>& centres, std::vector<int>& assigned,
                           std::size_t most) {
    if (centres.size() >= most || points.empty()) return;
    std::vector<double> cost(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        double best = 1e300;
        for (std::size_t j = 0; j < centres.size(); ++j) best = std::min(best, Distance2(points[i], centres[j]));
        cost[i] = points[i].weight * best;
    }
    while (centres.size() < most) {
        std::size_t worst = std::max_element(cost.begin(), cost.end()) - cost.begin();
        if (cost[worst] <= 0) break;
        centres.push_back({points[worst].r, points[worst].g, points[worst].b, false});
        for (std::size_t i = 0; i < points.size(); ++i) {
            double d = points[i].weight * Distance2(points[i], centres.back());
            if (d < cost[i]) cost[i] = d, assigned[i] = static_cast<int>(centres.size() - 1);
        }
    }
}

}  // namespace platform::quantiser
