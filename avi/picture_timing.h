// How long each picture of a clip stays on screen, in frames of one rate: animations and videos keep
// their own timing, a still is one frame.
#pragma once

#include <vector>

struct PictureTime {
    double seconds;  // how long the file shows the picture; 0 when it does not say
    int source;      // the pictures of one file share a number
};

struct ClipTiming {
    int rate = 0;              // frames per second of the clip
    std::vector<int> repeats;  // frames per picture, each at least 1
};

// A file of two pictures or more with durations is timed: its frame time is the step that its durations
// are whole multiples of (a GIF's 10 and 25 hundredths give 5), and each picture is shown for as many
// frames as its duration holds. The clip runs at requestedRate when it is above 0, else at the rate of
// the first timed file, else at fallbackRate.
ClipTiming TimePictures(const std::vector<PictureTime>& pictures, int requestedRate, int fallbackRate);
