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
// Only the nearest few are kept in order; a search that gets past them looks at every centre. The lists
// are made only for the centres whose points are searched in a pass.
struct Neighbours {
    static constexpr std::size_t kKept = 24;
    std::size_t kept = 0;                    // per centre: kKept, or all the others when they are fewer
    std::vector<std::pair<double, int>> of;  // kept a centre: distance and centre, nearest first

    const std::pair<double, int>* begin(int centre) const { return of.data() + static_cast<std::size_t>(centre) * kept; }
    const std::pair<double, int>* end(int centre) const { return begin(centre) + kept; }
};

// A table has at most 256 entries, and so as many centres: the distances are worked out channel by
// channel over always all 256 places (those beyond the centres far away), several at a time.
constexpr std::size_t kPlaces = 256;

struct CentreChannels {
    double red[kPlaces], green[kPlaces], blue[kPlaces];

    explicit CentreChannels(const std::vector<Centre>& centres) {
        std::fill(std::begin(red), std::end(red), 1e6);
        std::fill(std::begin(green), std::end(green), 1e6);
        std::fill(std::begin(blue), std::end(blue), 1e6);
        for (std::size_t j = 0; j < centres.size(); ++j) red[j] = centres[j].r, green[j] = centres[j].g, blue[j] = centres[j].b;
    }

    void SquaresFrom(int i, double* squares) const {
        const double r = red[i], g = green[i], b = blue[i];
        for (std::size_t j = 0; j < kPlaces; ++j)
            squares[j] = (red[j] - r) * (red[j] - r) + (green[j] - g) * (green[j] - g) + (blue[j] - b) * (blue[j] - b);
    }
};

// The nearest are picked by squared distance and kept in order of distance and number as they come.
void FillNeighbours(const std::vector<Centre>& centres, const std::vector<char>& wanted, Neighbours& n) {
    const std::size_t count = centres.size();
    n.kept = std::min(Neighbours::kKept, count - 1);
    n.of.resize(count * n.kept);
    if (n.kept == 0) return;
    const CentreChannels channels(centres);
    auto sortCentres = [&](int first, int end) noexcept {
        double squares[kPlaces];
        for (int i = first; i < end; ++i) {
            if (!wanted[static_cast<std::size_t>(i)]) continue;
            channels.SquaresFrom(i, squares);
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
}

// What a centre's points need to carry their bounds into a pass: half the gap from the centre to its
// nearest other centre (a point nearer than that to its centre has no nearer one), and the most that
// any centre within reach of them moved. Reach is three times the farthest of the centre's points:
// a centre beyond it is more than twice that far from any of them, so the points' lower bounds need
// only follow the moves of the centres within.
struct Reach {
    std::vector<double> half, moves;
};

Reach ReachOfCentres(const std::vector<Centre>& centres, const std::vector<double>& moved,
                     const std::vector<double>& farthest) {
    Reach reach{std::vector<double>(centres.size(), 1e300), std::vector<double>(centres.size(), 0.0)};
    const CentreChannels channels(centres);
    auto measure = [&](int first, int end) noexcept {
        double squares[kPlaces];
        for (int i = first; i < end; ++i) {
            const auto c = static_cast<std::size_t>(i);
            channels.SquaresFrom(i, squares);
            const double within = 9 * farthest[c] * farthest[c];
            double nearest = 1e300, most = 0;
            for (std::size_t j = 0; j < centres.size(); ++j) {
                if (j == c) continue;
                nearest = std::min(nearest, squares[j]);
                if (squares[j] < within) most = std::max(most, moved[j]);
            }
            reach.half[c] = 0.5 * std::sqrt(nearest);
            reach.moves[c] = most;
        }
    };
    RunInBands(static_cast<int>(centres.size()), 16, measure);
    return reach;
}

// A point's nearest centre, its distance, and a bound that no other centre is nearer than.
struct Nearest {
    int centre;
    double distance, others;
};

Nearest NearestCentre(const Point& p, const std::vector<Centre>& centres, const Neighbours& neighbours, int guess) {
    const double firstDistance = std::sqrt(Distance2(p, centres[guess]));
    double best2 = firstDistance * firstDistance;
    double second2 = 1e300;  // the nearest looked at but the best
    int best = guess;
    auto consider = [&](int j) {
        const double d = Distance2(p, centres[j]);
        if (d < best2) {
            if (j != best) second2 = best2, best = j;
            best2 = d;
        } else if (j != best) {
            second2 = std::min(second2, d);
        }
    };
    for (const auto* near = neighbours.begin(guess); near != neighbours.end(guess); ++near) {
        const auto& [apart, j] = *near;
        // This centre and all beyond it in the list are at least apart - firstDistance from the point.
        if (apart >= firstDistance + std::sqrt(best2))
            return {best, std::sqrt(best2), std::min(std::sqrt(second2), apart - firstDistance)};
        consider(j);
    }
    if (neighbours.kept + 1 != centres.size())
        for (std::size_t j = 0; j < centres.size(); ++j) consider(static_cast<int>(j));
    return {best, std::sqrt(best2), std::sqrt(second2)};
}

// Passes after Wu's cuts: measured on the benchmark's gradients, 8 gain 0.4 dB over none, 32 only 0.07
// more; over the colours of photographs, 20 gained 0.03 to 0.07 dB and a little butteraugli (zoom 0.99
// to 0.96).
constexpr int kMeansPasses = 8;

// The bounds are kept this far on the safe side of the distances they bound, for the rounding of the
// sums that carry them from pass to pass: a point is searched unless its centre is nearer by more.
constexpr double kBoundSlack = 1e-6;

// Each centre's move to the mean of its points (held centres stay), and how far it moved.
std::vector<double> MoveCentres(const std::vector<Point>& points, std::vector<Centre>& centres,
                                const std::vector<int>& assigned) {
    std::vector<Point> sums(centres.size(), Point{0, 0, 0, 0});
    for (std::size_t i = 0; i < points.size(); ++i) {
        Point& s = sums[static_cast<std::size_t>(assigned[i])];
        s.r += points[i].r * points[i].weight;
        s.g += points[i].g * points[i].weight;
        s.b += points[i].b * points[i].weight;
        s.weight += points[i].weight;
    }
    std::vector<double> moved(centres.size(), 0.0);
    for (std::size_t j = 0; j < centres.size(); ++j)
        if (!centres[j].held && sums[j].weight > 0) {
            const Centre before = centres[j];
            centres[j] = {sums[j].r / sums[j].weight, sums[j].g / sums[j].weight, sums[j].b / sums[j].weight, false};
            moved[j] = std::sqrt(Distance2(Point{before.r, before.g, before.b, 0}, centres[j]));
        }
    return moved;
}

}  // namespace

// Lloyd's passes: each point goes to its nearest centre (starting from its guess), then each centre
// that is not held moves to the mean of its points. Once a pass after the first moves no point, the
// centres are the means of the points they had already, and every later pass would give the same: the
// passes end there (a clip of some hundred colours settles in two or three).
//
// Most points keep their centre from one pass to the next, and Hamerly's bounds tell which without
// a search: each point carries an upper bound on the distance to its centre and a lower bound on the
// distance to any other, grown and shrunk by how far the centres move. A point whose upper bound is
// below the lower one (or below half the gap from its centre to the nearest other) keeps its centre,
// as the search would have found; only the others are searched, the same search as every point gets
// in the first pass. Points are searched in bands on all cores.
void RefineByMeans(const std::vector<Point>& points, std::vector<Centre>& centres, std::vector<int>& assigned,
                   int passes) {
    if (passes < 0) passes = kMeansPasses;
    const std::size_t count = points.size();
    std::vector<double> upper(count), lower(count);
    std::vector<char> searched(count, 1), wanted(centres.size(), 1);
    std::vector<double> moved;
    Neighbours neighbours;
    for (int pass = 0; pass <= passes; ++pass) {
        if (pass > 0) {
            // The bounds follow the centres' moves; the points whose bounds no longer hold are searched.
            std::vector<double> farthest(centres.size(), 0.0);
            for (std::size_t i = 0; i < count; ++i) {
                const auto a = static_cast<std::size_t>(assigned[i]);
                upper[i] += moved[a];
                farthest[a] = std::max(farthest[a], upper[i]);
            }
            const Reach reach = ReachOfCentres(centres, moved, farthest);
            auto check = [&](int first, int end) noexcept {
                for (int i = first; i < end; ++i) {
                    const auto a = static_cast<std::size_t>(assigned[i]);
                    lower[i] = std::min(lower[i] - reach.moves[a], 3 * farthest[a] - upper[i]) - kBoundSlack;
                    const double bound = std::max(lower[i], reach.half[a]) - kBoundSlack;
                    bool search = !(upper[i] < bound);
                    if (search) {
                        upper[i] = std::sqrt(Distance2(points[i], centres[a]));
                        search = !(upper[i] < bound);
                    }
                    searched[i] = search;
                }
            };
            RunInBands(static_cast<int>(count), 4096, check);
            std::fill(wanted.begin(), wanted.end(), 0);
            for (std::size_t i = 0; i < count; ++i)
                if (searched[i]) wanted[static_cast<std::size_t>(assigned[i])] = 1;
        }
        FillNeighbours(centres, wanted, neighbours);
        std::atomic<std::size_t> changed{0};
        auto assign = [&](int first, int end) noexcept {
            std::size_t changedHere = 0;
            for (int i = first; i < end; ++i) {
                if (!searched[i]) continue;
                const Nearest nearest = NearestCentre(points[i], centres, neighbours, assigned[i]);
                changedHere += nearest.centre != assigned[i];
                assigned[i] = nearest.centre;
                upper[i] = nearest.distance + kBoundSlack;
                lower[i] = nearest.others - kBoundSlack;
            }
            changed.fetch_add(changedHere, std::memory_order_relaxed);
        };
        RunInBands(static_cast<int>(count), 2048, assign);
        if (pass == passes || (pass > 0 && changed.load() == 0)) break;
        moved = MoveCentres(points, centres, assigned);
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
