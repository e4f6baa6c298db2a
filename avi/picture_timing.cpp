// Picture timing: a frame time per file from its durations, then whole frames per picture.
#include "avi/picture_timing.h"

#include <algorithm>
#include <cmath>

namespace {

// No frame time below this: the animation control plays nothing faster than 100 frames a second.
constexpr double kShortestFrame = 0.01;
// Durations count as whole multiples of a step when they are this close to one (timestamps round).
constexpr double kTolerance = 0.02;
// The step is tried at the shortest duration and at these fractions of it, the first that fits winning.
constexpr int kLargestDivisor = 6;

bool IsMultipleOf(double seconds, double step) {
    double multiple = seconds / step;
    return std::fabs(multiple - std::round(multiple)) <= kTolerance * std::max(1.0, multiple) && multiple >= 0.5;
}

// The frame time of one file's pictures, or 0 when they are no timed animation.
double FrameTime(const std::vector<PictureTime>& pictures, int source) {
    double shortest = 0;
    int timed = 0;
    for (const PictureTime& picture : pictures) {
        if (picture.source != source) continue;
        if (picture.seconds <= 0) return 0;
        shortest = timed == 0 ? picture.seconds : std::min(shortest, picture.seconds);
        ++timed;
    }
    if (timed < 2) return 0;
    shortest = std::max(shortest, kShortestFrame);
    for (int divisor = 1; divisor <= kLargestDivisor; ++divisor) {
        double step = shortest / divisor;
        if (step < kShortestFrame) break;
        bool fits = true;
        for (const PictureTime& picture : pictures) {
            if (picture.source == source && !IsMultipleOf(std::max(picture.seconds, kShortestFrame), step)) {
                fits = false;
                break;
            }
        }
        if (fits) return step;
    }
    return shortest;  // durations of no common step: each rounded to the shortest
}

}  // namespace

ClipTiming TimePictures(const std::vector<PictureTime>& pictures, int requestedRate, int fallbackRate) {
    ClipTiming timing;
    timing.rate = requestedRate > 0 ? requestedRate : 0;
    timing.repeats.assign(pictures.size(), 1);
    int lastSource = 0;
    double frameTime = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (i == 0 || pictures[i].source != lastSource) {
            lastSource = pictures[i].source;
            frameTime = FrameTime(pictures, lastSource);
            if (timing.rate == 0 && frameTime > 0) timing.rate = std::max(1, static_cast<int>(std::lround(1 / frameTime)));
        }
        if (frameTime > 0) {
            double frames = std::max(pictures[i].seconds, kShortestFrame) / frameTime;
            timing.repeats[i] = std::max(1, static_cast<int>(std::lround(frames)));
        }
    }
    if (timing.rate == 0) timing.rate = fallbackRate;
    return timing;
}
