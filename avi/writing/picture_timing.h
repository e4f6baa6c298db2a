// How long each picture of a clip stays on screen, in frames of one rate: animations and videos keep
// their own timing, a still is one frame.
#pragma once

#include <cstdint>
#include <vector>

struct PictureTime {
    double seconds;  // how long the file shows the picture; 0 when it does not say
    int source;      // the pictures of one file share a number and come one after another
    std::uint32_t fileIdentity = 0;  // what the file was in the first pass, which the second pass checks
};

// Frames per picture, run-length coded: pictures in a row shown for as many frames each (every still,
// the pictures of a video of one rate) cost one run together.
class PictureRepeats {
public:
    void Append(std::uint32_t times);  // the next picture's
    std::size_t size() const { return pictures_; }
    std::uint32_t operator[](std::size_t picture) const;

private:
    struct Run {
        std::size_t firstPicture;
        std::uint32_t times;
    };
    std::vector<Run> runs_;
    std::size_t pictures_ = 0;
};

struct ClipTiming {
    // Frames per second of the clip: rate / scale, as the stream header keeps it (30000 / 1001 for a
    // video of 29.97 frames a second).
    std::uint32_t rate = 0;
    std::uint32_t scale = 1;
    PictureRepeats repeats;               // frames per picture, each at least 1
    std::uint64_t frames = 0;             // the sum of the repeats: the frames of the clip
};

// Frames a picture is repeated for at most: far past any clip that an AVI file can hold, so that a
// clip longer than that is refused for its length, while no sum can wrap.
constexpr std::uint32_t kMostRepeats = 0xFFFFFFFFu;

// A file of two pictures or more with durations is timed: its frame time is the step that its durations
// are whole multiples of (a GIF's 10 and 25 hundredths give 5), and each picture is shown for as many
// frames as its duration holds. The clip runs at requestedRate when it is above 0, else at the rate of
// the first timed file, else at fallbackRate. A file's rate that is not whole is kept as the fraction
// of the smallest scale up to 1001 that gives it (29.97 is 30000 / 1001). Linear in the pictures.
ClipTiming TimePictures(const std::vector<PictureTime>& pictures, int requestedRate, int fallbackRate);
