// The parts of the clip's table choice that its files share: Wu's cuts of the histogram and the k-means
// passes that refine them. For the quantiser's own files only.
#pragma once

#include <vector>

#include "platform/graphics/colour_quantiser.h"

namespace platform::quantiser {

// ---- Wu's cuts ----

inline constexpr int kSide = 33;  // cumulative moments: one more than the 32 levels, for the empty edge

struct Moments {
    std::vector<double> weight, red, green, blue, squares;  // cumulative from (0, 0, 0) to each corner
};

struct Box {
    int r0, r1, g0, g1, b0, b1;  // lower bounds exclusive, upper inclusive, in cumulative coordinates
};

struct Sums {
    double weight, red, green, blue;
};

Moments CumulativeMoments(const std::vector<ClipColourCounter::CellMoments>& cells);
// The sums of a box's pixels.
Sums SumsOf(const Box& x, const Moments& m);
// Up to count boxes, each of them holding pixels; fewer when the histogram has fewer cells to part.
std::vector<Box> WuBoxes(const Moments& m, int count);

// ---- k-means over the histogram's cells ----

struct Point {
    double r, g, b, weight;
};

struct Centre {
    double r, g, b;
    bool held;  // a static colour: matched to, never moved
};

inline double Distance2(const Point& p, const Centre& c) {
    double dr = p.r - c.r, dg = p.g - c.g, db = p.b - c.b;
    return dr * dr + dg * dg + db * db;
}

// A cluster of points: its weight, weighted sums and weighted sums of products, for its mean and its
// covariance.
struct Spread {
    double weight = 0, r = 0, g = 0, b = 0;
    double rr = 0, rg = 0, rb = 0, gg = 0, gb = 0, bb = 0;
    void Add(const Point& p) {
        const double w = p.weight;
        weight += w, r += w * p.r, g += w * p.g, b += w * p.b;
        rr += w * p.r * p.r, rg += w * p.r * p.g, rb += w * p.r * p.b;
        gg += w * p.g * p.g, gb += w * p.g * p.b, bb += w * p.b * p.b;
    }
    Spread& operator+=(const Spread& o) {
        weight += o.weight, r += o.r, g += o.g, b += o.b;
        rr += o.rr, rg += o.rg, rb += o.rb, gg += o.gg, gb += o.gb, bb += o.bb;
        return *this;
    }
    // The weighted sum of squared distances from the mean.
    double Error() const { return weight > 0 ? rr + gg + bb - (r * r + g * g + b * b) / weight : 0; }
};

// The principal axis of a cluster's covariance (a unit vector) and the variance along it; 0 when the
// cluster has no spread.
double PrincipalAxis(const Spread& c, double axis[3]);

// Up to count clusters of the points, as a first guess for k-means: the cluster of the largest error is
// cut across its principal axis where the two halves' errors sum least, until there are count of them
// or none can be cut. Each point's cluster goes into assigned (from first on); the clusters' means are
// returned.
std::vector<Centre> PrincipalCuts(const std::vector<Point>& points, std::size_t count, int first,
                                  std::vector<int>& assigned);

// Lloyd's passes over the points, each starting from the centre it is assigned; passes < 0 for the
// table's own number of them. Without assignAfterLast the passes end at the means, and assigned holds
// the points' centres before the last move.
void RefineByMeans(const std::vector<Point>& points, std::vector<Centre>& centres, std::vector<int>& assigned,
                   int passes = -1, bool assignAfterLast = true);
// Rounds of moving up to movesPerRound centres that serve least to split the clusters spread widest,
// each followed by that many passes, while a round lowers the points' total weighted error.
void MoveCentresOutOfMinima(const std::vector<Point>& points, std::vector<Centre>& centres, std::vector<int>& assigned,
                            int rounds, int passes, std::size_t movesPerRound);
// Adds centres, while fewer than most, where the points are served worst.
void AddCentresWhereNeeded(const std::vector<Point>& points, std::vector<Centre>& centres, std::vector<int>& assigned,
                           std::size_t most);

}  // namespace platform::quantiser
