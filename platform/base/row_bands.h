// Pixel work split into bands of rows that the processor's cores take at once: the loader's decoding,
// the conversion to 8 bits and the colour grid's building are the save's time, and each of their rows
// stands alone.
#pragma once

namespace platform {

// Work on items [first, end) of a job; bands must not depend on each other. It cannot throw: an
// exception would leave a helper thread, or leave the runner while its job, on the caller's stack, is
// still handed out.
using BandWork = void (*)(void* context, int first, int end) noexcept;

// Runs work over [0, count) in bands of at least minimumPerBand items and returns once every band is
// done. The calling thread takes bands too; a small job, a call from inside a band, a call while
// another thread's job runs, or a process without helper threads runs it all on the calling thread.
void RunInBands(int count, int minimumPerBand, BandWork work, void* context) noexcept;

// The same for a callable taking (first, end), which must be noexcept.
template <class Body>
void RunInBands(int count, int minimumPerBand, Body& body) noexcept {
    static_assert(noexcept(body(0, 0)), "a band body must be noexcept: [&](int first, int end) noexcept {...}");
    RunInBands(
        count, minimumPerBand,
        [](void* context, int first, int end) noexcept { (*static_cast<Body*>(context))(first, end); }, &body);
}

// Rows of a picture this wide that are worth a band of their own: a band should take longer than
// handing it to another thread does.
inline int MinimumRowsPerBand(int width) {
    constexpr int kPixelsPerBand = 1 << 15;
    return width >= kPixelsPerBand ? 1 : kPixelsPerBand / (width > 0 ? width : 1);
}

// How many threads (the caller's included) take bands; 1 when the work runs on the caller alone.
int BandThreads();

// True when a job of the calling thread would run on it alone: inside a band, on a frame worker, or
// without helper threads.
bool BandsStayOnThisThread();

// Every later job of the calling thread runs on it alone: for threads that each work on a frame of
// their own beside others.
void KeepBandsOnThisThread();

// With false, every later job runs on its caller alone. For fuzzing: coverage counters that every
// thread writes make each run of a fuzz target ten times slower with helpers than without.
void UseBandHelpers(bool use);

}  // namespace platform
