// k-means passes over the clip's colours, refining the centres that Wu's cuts give the table.
#include <algorithm>
#include <array>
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

// The nearest are picked by squared distance, worked out for all of them at once.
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
    // The nearest by squared distance and then by number (ties to the lower number): the kept few are
    // picked out of all the others at once and only they are put in order.
    auto sortCentres = [&](int first, int end) noexcept {
        double squares[kPlaces];
        std::pair<double, int> others[kPlaces];
        for (int i = first; i < end; ++i) {
            const double r = red[i], g = green[i], b = blue[i];
            for (std::size_t j = 0; j < kPlaces; ++j)
                squares[j] = (red[j] - r) * (red[j] - r) + (green[j] - g) * (green[j] - g) + (blue[j] - b) * (blue[j] - b);
            std::size_t taken = 0;
            for (std::size_t j = 0; j < count; ++j)
                if (j != static_cast<std::size_t>(i)) others[taken++] = {squares[j], static_cast<int>(j)};
            std::nth_element(others, others + n.kept - 1, others + taken);
            std::sort(others, others + n.kept);
            std::pair<double, int>* kept = &n.of[static_cast<std::size_t>(i) * n.kept];
            for (std::size_t k = 0; k < n.kept; ++k) kept[k] = {std::sqrt(others[k].first), others[k].second};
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
                   int passes, bool assignAfterLast) {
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
        const bool last = !assignAfterLast && pass + 1 == passes;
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
        if (last) break;
    }
}

// The principal axis of a cluster's covariance, by power iteration from its widest channel, and the
// variance along it.
double PrincipalAxis(const Spread& c, double axis[3]) {
    const double w = c.weight;
    const double mr = c.r / w, mg = c.g / w, mb = c.b / w;
    const double cov[3][3] = {{c.rr / w - mr * mr, c.rg / w - mr * mg, c.rb / w - mr * mb},
                              {c.rg / w - mr * mg, c.gg / w - mg * mg, c.gb / w - mg * mb},
                              {c.rb / w - mr * mb, c.gb / w - mg * mb, c.bb / w - mb * mb}};
    int widest = 0;
    for (int k = 1; k < 3; ++k)
        if (cov[k][k] > cov[widest][widest]) widest = k;
    double v[3] = {0, 0, 0};
    v[widest] = 1;
    double length = 0;
    for (int step = 0; step < 12; ++step) {
        double next[3];
        for (int k = 0; k < 3; ++k) next[k] = cov[k][0] * v[0] + cov[k][1] * v[1] + cov[k][2] * v[2];
        length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        if (!(length > 0)) return 0;
        for (int k = 0; k < 3; ++k) v[k] = next[k] / length;
    }
    std::copy(v, v + 3, axis);
    return length;
}

namespace {

// A point's nearest centre (the one it is assigned, after the passes) and its second nearest, found from
// the nearest's neighbour list: a centre at least d(p, nearest) + d(p, second) from the nearest cannot
// be nearer than the second so far.
int SecondNearest(const Point& p, const std::vector<Centre>& centres, const Neighbours& neighbours, int nearest,
                  double* second2) {
    const double firstDistance = std::sqrt(Distance2(p, centres[nearest]));
    double best2 = 1e300;
    int best = -1;
    for (const auto* near = neighbours.begin(nearest); near != neighbours.end(nearest); ++near) {
        const auto& [apart, j] = *near;
        if (best >= 0 && apart >= firstDistance + std::sqrt(best2)) return *second2 = best2, best;
        double d = Distance2(p, centres[j]);
        if (d < best2) best2 = d, best = j;
    }
    if (neighbours.kept + 1 != centres.size())
        for (std::size_t j = 0; j < centres.size(); ++j) {
            if (static_cast<int>(j) == nearest) continue;
            double d = Distance2(p, centres[j]);
            if (d < best2) best2 = d, best = static_cast<int>(j);
        }
    *second2 = best2;
    return best;
}

double TotalError(const std::vector<Point>& points, const std::vector<Centre>& centres, const std::vector<int>& assigned) {
    double total = 0;
    for (std::size_t i = 0; i < points.size(); ++i) total += points[i].weight * Distance2(points[i], centres[assigned[i]]);
    return total;
}

// A cluster and what its points would cost more at their second nearest centres.
struct Cluster : Spread {
    double removal = 0;
    bool touched = false;
};

// Moves the centres that serve least (those whose points would cost least at their second nearest) to
// split the clusters whose points are spread widest, up to most of them at once.
void MoveIdleCentres(const std::vector<Point>& points, std::vector<Centre>& centres, const std::vector<int>& assigned,
                     std::size_t most) {
    Neighbours neighbours = NeighboursOf(centres);
    std::vector<int> second(points.size());
    std::vector<double> extra(points.size());
    auto seconds = [&](int first, int end) noexcept {
        for (int i = first; i < end; ++i) {
            double second2 = 0;
            second[i] = SecondNearest(points[i], centres, neighbours, assigned[i], &second2);
            extra[i] = points[i].weight * (second2 - Distance2(points[i], centres[assigned[i]]));
        }
    };
    RunInBands(static_cast<int>(points.size()), 2048, seconds);
    std::vector<Cluster> clusters(centres.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        Cluster& c = clusters[static_cast<std::size_t>(assigned[i])];
        c.Add(points[i]);
        c.removal += extra[i];
    }
    // Splitting a cluster at its mean across its principal axis takes about 0.64 of its variance along
    // the axis, times its weight, off its error (two halves of a normal spread).
    std::vector<std::pair<double, int>> gains, removals;
    std::vector<double> spread(centres.size(), 0);
    std::vector<std::array<double, 3>> axes(centres.size());
    for (std::size_t j = 0; j < centres.size(); ++j) {
        if (centres[j].held) continue;
        if (clusters[j].weight <= 0) {
            removals.push_back({0.0, static_cast<int>(j)});
            continue;
        }
        spread[j] = PrincipalAxis(clusters[j], axes[j].data());
        gains.push_back({0.64 * clusters[j].weight * spread[j], static_cast<int>(j)});
        removals.push_back({clusters[j].removal, static_cast<int>(j)});
    }
    std::sort(gains.begin(), gains.end(), [](const auto& x, const auto& y) {
        return x.first > y.first || (x.first == y.first && x.second < y.second);
    });
    std::sort(removals.begin(), removals.end());
    // A centre whose points take in another's moved ones is left where it is this time.
    std::vector<std::vector<int>> receivers(centres.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto& r = receivers[static_cast<std::size_t>(assigned[i])];
        if (r.empty() || r.back() != second[i]) r.push_back(second[i]);
    }
    std::size_t moved = 0, g = 0;
    for (const auto& [cost, idle] : removals) {
        if (moved == most) break;
        if (clusters[idle].touched) continue;
        while (g < gains.size() && clusters[gains[g].second].touched) ++g;
        if (g == gains.size() || gains[g].first <= cost) break;
        const int split = gains[g].second;
        if (split == idle) continue;
        const Cluster& c = clusters[split];
        const double offset = 0.8 * std::sqrt(spread[split]);
        const auto& u = axes[split];
        const double mr = c.r / c.weight, mg = c.g / c.weight, mb = c.b / c.weight;
        centres[split] = {mr - offset * u[0], mg - offset * u[1], mb - offset * u[2], false};
        centres[idle] = {mr + offset * u[0], mg + offset * u[1], mb + offset * u[2], false};
        clusters[split].touched = clusters[idle].touched = true;
        for (int r : receivers[idle]) clusters[r].touched = true;
        ++moved;
    }
}

}  // namespace

// After the passes, centres that serve least move to split the clusters spread widest, followed by more
// passes; a round is kept while it lowers the total error by more than a ten-thousandth.
void MoveCentresOutOfMinima(const std::vector<Point>& points, std::vector<Centre>& centres, std::vector<int>& assigned,
                            int rounds, int passes, std::size_t movesPerRound) {
    if (points.empty() || centres.size() < 2) return;
    double error = TotalError(points, centres, assigned);
    for (int round = 0; round < rounds; ++round) {
        std::vector<Centre> keptCentres = centres;
        std::vector<int> keptAssigned = assigned;
        MoveIdleCentres(points, centres, assigned, movesPerRound);
        RefineByMeans(points, centres, assigned, passes);
        const double now = TotalError(points, centres, assigned);
        if (!(now < error * (1 - 1e-4))) {
            centres = std::move(keptCentres);
            assigned = std::move(keptAssigned);
            return;
        }
        error = now;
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
