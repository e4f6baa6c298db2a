// Picture timing: a frame time per file from its durations, then whole frames per picture.
#include "avi/writing/picture_timing.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// No frame time below this: the animation control plays nothing faster than 100 frames a second.
constexpr double kShortestFrame = 0.01;
// Durations count as whole multiples of a step when they are this close to one (timestamps round).
constexpr double kTolerance = 0.02;
// The step is tried at the shortest duration and at these fractions of it, the first that fits winning.
constexpr int kLargestDivisor = 6;

// A duration as the timing takes it: nothing shorter than the shortest frame, and a duration that is
// no number (or none) counts as not given.
double Duration(double seconds) { return seconds > 0 ? std::max(seconds, kShortestFrame) : 0; }

bool IsMultipleOf(double seconds, double step) {
    double multiple = seconds / step;
    return std::fabs(multiple - std::round(multiple)) <= kTolerance * std::max(1.0, multiple) && multiple >= 0.5;
}

// The frame time of one file's pictures [first, end), or 0 when they are no timed animation.
double FrameTime(const std::vector<PictureTime>& pictures, std::size_t first, std::size_t end) {
    if (end - first < 2) return 0;
    double shortest = 0;
    for (std::size_t i = first; i < end; ++i) {
        double seconds = Duration(pictures[i].seconds);
        if (seconds == 0) return 0;
        shortest = i == first ? seconds : std::min(shortest, seconds);
    }
    for (int divisor = 1; divisor <= kLargestDivisor; ++divisor) {
        double step = shortest / divisor;
        if (step < kShortestFrame) break;
        bool fits = true;
        for (std::size_t i = first; i < end && fits; ++i) fits = IsMultipleOf(Duration(pictures[i].seconds), step);
        if (fits) return step;
    }
    return shortest;  // durations of no common step: each rounded to the shortest
}

std::uint32_t Repeats(double seconds, double frameTime) {
    double frames = std::round(Duration(seconds) / frameTime);
    if (!(frames >= 1)) return 1;
    return frames >= kMostRepeats ? kMostRepeats : static_cast<std::uint32_t>(frames);
}

// Scales of a rate's fraction are tried up to this one, that of the television rates (29.97 is
// 30000 / 1001); a rate of no such fraction is rounded to whole frames a second.
constexpr std::uint32_t kLargestScale = 1001;
// A fraction stands for the rate when it is this close to it: durations of a container's time base are
// exact to far better than this.
constexpr double kRateTolerance = 1e-9;

// The rate of a file of this frame time as rate / scale.
void RateOfFrameTime(double frameTime, std::uint32_t* rate, std::uint32_t* scale) {
    const double perSecond = 1 / frameTime;
    for (std::uint32_t tried = 1; tried <= kLargestScale; ++tried) {
        const double frames = std::round(perSecond * tried);
        if (frames >= 1 && std::fabs(frames / tried - perSecond) <= kRateTolerance * perSecond) {
            *rate = static_cast<std::uint32_t>(frames);
            *scale = tried;
            return;
        }
    }
    *rate = static_cast<std::uint32_t>(std::max(1.0, std::round(perSecond)));
    *scale = 1;
}

// The end of the run of pictures of one file that starts at first.
std::size_t EndOfSource(const std::vector<PictureTime>& pictures, std::size_t first) {
    std::size_t end = first + 1;
    while (end < pictures.size() && pictures[end].source == pictures[first].source) ++end;
    return end;
}

}  // namespace

void PictureRepeats::Append(std::uint32_t times) {
    if (runs_.empty() || runs_.back().times != times) runs_.push_back({pictures_, times});
    ++pictures_;
}

std::uint32_t PictureRepeats::operator[](std::size_t picture) const {
    auto after = std::upper_bound(runs_.begin(), runs_.end(), picture,
                                  [](std::size_t wanted, const Run& run) { return wanted < run.firstPicture; });
    return std::prev(after)->times;
}

ClipTiming TimePictures(const std::vector<PictureTime>& pictures, int requestedRate, int fallbackRate) {
    ClipTiming timing;
    timing.rate = requestedRate > 0 ? static_cast<std::uint32_t>(requestedRate) : 0;
    for (std::size_t first = 0; first < pictures.size();) {
        const std::size_t end = EndOfSource(pictures, first);
        const double frameTime = FrameTime(pictures, first, end);
        if (frameTime > 0 && timing.rate == 0) RateOfFrameTime(frameTime, &timing.rate, &timing.scale);
        for (std::size_t i = first; i < end; ++i) {
            const std::uint32_t times = frameTime > 0 ? Repeats(pictures[i].seconds, frameTime) : 1;
            timing.repeats.Append(times);
            timing.frames += times;
        }
        first = end;
    }
    if (timing.rate == 0) timing.rate = static_cast<std::uint32_t>(std::max(fallbackRate, 1));
    return timing;
}
