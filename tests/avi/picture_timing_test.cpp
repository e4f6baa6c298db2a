// Picture timing: how many frames each picture of a file is shown for, and at what rate the clip runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "avi/writing/picture_timing.h"

namespace {

struct TimingCase {
    const char* name;
    std::vector<PictureTime> pictures;
    int requestedRate;
    std::uint32_t rate;                    // of the clip, in whole frames a second
    std::vector<std::uint32_t> repeats;    // empty: every picture once
    std::uint64_t frames;
};

std::vector<PictureTime> Stills(int count) {
    std::vector<PictureTime> stills;
    for (int i = 0; i < count; ++i) stills.push_back({0, i});
    return stills;
}

// Every picture's repeats, each looked up alone among the runs.
std::vector<std::uint32_t> Expanded(const PictureRepeats& repeats) {
    std::vector<std::uint32_t> each;
    for (std::size_t i = 0; i < repeats.size(); ++i) each.push_back(repeats[i]);
    return each;
}

class PictureTiming : public testing::TestWithParam<TimingCase> {};

}  // namespace

TEST_P(PictureTiming, RepeatsEachPictureForItsDuration) {
    const TimingCase& c = GetParam();
    ClipTiming timing = TimePictures(c.pictures, c.requestedRate, 2);
    EXPECT_EQ(timing.rate, c.rate);
    EXPECT_EQ(timing.scale, 1u);
    std::vector<std::uint32_t> repeats = c.repeats;
    if (repeats.empty()) repeats.assign(c.pictures.size(), 1);
    EXPECT_EQ(Expanded(timing.repeats), repeats);
    EXPECT_EQ(timing.frames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureTiming,
    testing::Values(
        // A GIF's 10 and 25 hundredths share a step of 5: the clip runs at 20 frames a second.
        TimingCase{"CommonStep", {{0.10, 0}, {0.25, 0}, {0.10, 0}}, 0, 20, {2, 5, 2}, 9},
        // The rate asked for wins, the pictures keep their own steps.
        TimingCase{"RateAskedFor", {{0.10, 0}, {0.25, 0}}, 7, 7, {2, 5}, 7},
        // No step within a sixth of the shortest: each rounded to the shortest.
        TimingCase{"NoCommonStep", {{0.10, 0}, {0.137, 0}, {0.291, 0}}, 0, 10, {1, 1, 3}, 5},
        // Stills are a frame each at the fallback rate; one timed picture alone is a still too.
        TimingCase{"Stills", {{0, 0}, {0, 1}, {0.5, 2}}, 0, 2, {}, 3},
        // The file's own rate comes from its first timed file; a still in between changes nothing.
        TimingCase{"FirstTimedFileGivesTheRate", {{0, 0}, {0.04, 1}, {0.04, 1}, {0.5, 2}, {0.25, 2}}, 0, 25,
                   {1, 1, 1, 2, 1}, 6},
        // A picture shown 300 s after one of 0.01 s: thirty thousand frames of the clip, counted before
        // anything is written.
        TimingCase{"LongDelay", {{0.01, 0}, {300, 0}}, 0, 100, {1, 30000}, 30001},
        // Durations shorter than the shortest frame count as it; no duration below 0 or that is no number
        // counts as none.
        TimingCase{"TooShortOrNoNumber", {{0.001, 0}, {0.02, 0}, {-1, 1}, {0.5, 1}}, 0, 100, {1, 2, 1, 1}, 5},
        // 1101 pictures of 21000 s at a step of 0.01 s: sums far past what a 32-bit count holds.
        TimingCase{"SumsPastAThirtyTwoBitCount",
                   [] {
                       std::vector<PictureTime> pictures = {{0.01, 0}};
                       pictures.resize(1101, {21000, 0});
                       return pictures;
                   }(),
                   0, 100,
                   [] {
                       std::vector<std::uint32_t> repeats = {1};
                       repeats.resize(1101, 2100000);
                       return repeats;
                   }(),
                   1 + 1100ull * 2100000},
        // A duration no count can hold is the most repeats, not a wrapped one.
        TimingCase{"DurationPastAnyCount", {{0.01, 0}, {1e300, 0}}, 0, 100, {1, kMostRepeats}, 1ull + kMostRepeats}),
    [](const auto& info) { return std::string(info.param.name); });

// Linear in the pictures: many files of one still each, as a long list of bitmaps gives, are timed at
// once (the quadratic timing took seconds here).
TEST(PictureTimingScale, ManyStillsAreOneFrameEach) {
    ClipTiming timing = TimePictures(Stills(160000), 0, 5);
    EXPECT_EQ(timing.rate, 5);
    EXPECT_EQ(timing.frames, 160000u);
}

// A file's rate that is not whole is kept as a fraction: rate / scale in the stream header.
TEST(PictureTimingRate, ARateThatIsNotWholeIsKeptAsAFraction) {
    struct Case {
        double seconds;  // each picture's, two pictures of one file
        std::uint32_t rate, scale;
    } cases[] = {
        {1001.0 / 30000, 30000, 1001},  // a television video of 29.97 frames a second
        {1001.0 / 24000, 24000, 1001},  // 23.976
        {0.08, 25, 2},                  // 12.5
        {0.04, 25, 1},
        {1.0 / 3, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        ClipTiming timing = TimePictures({{c.seconds, 0}, {c.seconds, 0}}, 0, 2);
        EXPECT_EQ(timing.rate, c.rate);
        EXPECT_EQ(timing.scale, c.scale);
        EXPECT_EQ(Expanded(timing.repeats), (std::vector<std::uint32_t>{1, 1}));
    }
}
