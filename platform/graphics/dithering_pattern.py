#!/usr/bin/python3
"""Writes dithering_pattern.h: a 16 x 16 blue-noise threshold pattern made by void and cluster.

Deterministic: the starting points come from a fixed linear congruential sequence, and every tie goes to
the first place in row order, so the table is the same on every run.
"""

import sys

import numpy as np

SIZE = 16
SIGMA = 1.5


def gaussian_kernel():
    d = np.minimum(np.arange(SIZE), SIZE - np.arange(SIZE))
    return np.exp(-(d[:, None] ** 2 + d[None, :] ** 2) / (2 * SIGMA ** 2))


def energy(points, kernel):
    # Toroidal convolution of the points with the Gaussian.
    return np.real(np.fft.ifft2(np.fft.fft2(points) * np.fft.fft2(kernel)))


def tightest_cluster(points, kernel):
    e = np.where(points, energy(points, kernel), -np.inf)
    return np.unravel_index(np.argmax(e), e.shape)


def largest_void(points, kernel):
    e = np.where(points, np.inf, energy(points, kernel))
    return np.unravel_index(np.argmin(e), e.shape)


def pattern():
    kernel = gaussian_kernel()
    points = np.zeros((SIZE, SIZE), dtype=float)
    state, placed = 12345, 0
    while placed < SIZE * SIZE // 10:
        state = (state * 1103515245 + 12345) % 2 ** 31
        y, x = divmod(state % (SIZE * SIZE), SIZE)
        if not points[y, x]:
            points[y, x], placed = 1, placed + 1
    while True:  # spread the starting points until the tightest cluster is the largest void
        cluster = tightest_cluster(points, kernel)
        points[cluster] = 0
        void = largest_void(points, kernel)
        if void == cluster:
            points[cluster] = 1
            break
        points[void] = 1
    rank = np.zeros((SIZE, SIZE), dtype=int)
    start = points.copy()
    ones = int(start.sum())
    for r in range(ones - 1, -1, -1):
        cluster = tightest_cluster(start, kernel)
        start[cluster] = 0
        rank[cluster] = r
    for r in range(ones, SIZE * SIZE):
        void = largest_void(points, kernel)
        points[void] = 1
        rank[void] = r
    return rank


def main():
    rank = pattern()
    assert sorted(rank.flatten()) == list(range(SIZE * SIZE))
    rows = ",\n".join("    {" + ", ".join("%3d" % v for v in row) + "}" for row in rank)
    out = sys.argv[1] if len(sys.argv) > 1 else "dithering_pattern.h"
    with open(out, "w") as f:
        f.write("// A 16 x 16 blue-noise threshold pattern, 0 to 255, made by void and cluster (Gaussian of\n"
                "// sigma 1.5, wrapping at the edges) by dithering_pattern.py, which writes this file.\n"
                "#pragma once\n\nnamespace platform {\n\n"
                "inline constexpr int kBlueNoise[16][16] = {\n" + rows + "};\n\n}  // namespace platform\n")


if __name__ == "__main__":
    main()
