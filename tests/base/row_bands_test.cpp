// The band runner: every item done exactly once whatever the split, bands on other threads at once, and
// no hang when a band asks for bands, when two threads ask at once, or in a child of fork.
#include "platform/base/row_bands.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Counts how often each item was visited.
struct Visits {
    explicit Visits(int count) : counts(new std::atomic<int>[count > 0 ? count : 1]()), size(count) {}
    std::unique_ptr<std::atomic<int>[]> counts;
    int size;

    void operator()(int first, int end) noexcept {
        for (int i = first; i < end; ++i) counts[i].fetch_add(1);
    }
    bool EachOnce() const {
        for (int i = 0; i < size; ++i)
            if (counts[i].load() != 1) return false;
        return true;
    }
};

struct SplitCase {
    int count;
    int minimum;
};

class RowBandsSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(RowBandsSplit, DoesEveryItemOnce) {
    Visits visits(GetParam().count);
    platform::RunInBands(GetParam().count, GetParam().minimum, visits);
    EXPECT_TRUE(visits.EachOnce());
}

INSTANTIATE_TEST_SUITE_P(Splits, RowBandsSplit,
                         testing::Values(SplitCase{0, 1}, SplitCase{1, 1}, SplitCase{7, 4}, SplitCase{8, 4},
                                         SplitCase{1080, 30}, SplitCase{1081, 1}, SplitCase{100000, 0},
                                         SplitCase{479, 51}, SplitCase{64, 1}));

TEST(RowBands, BandThatAsksForBandsRunsThemItself) {
    Visits inner(64 * 100);
    auto outer = [&](int first, int end) noexcept {
        for (int i = first; i < end; ++i) {
            auto part = [&](int a, int b) noexcept { inner(i * 100 + a, i * 100 + b); };
            platform::RunInBands(100, 1, part);
        }
    };
    platform::RunInBands(64, 1, outer);
    EXPECT_TRUE(inner.EachOnce());
}

TEST(RowBands, TwoCallersAtOnceBothFinish) {
    Visits a(200000), b(200000);
    std::thread other([&] {
        for (int round = 0; round < 20; ++round) platform::RunInBands(10000, 100, a);
    });
    for (int round = 0; round < 20; ++round) platform::RunInBands(10000, 100, b);
    other.join();
    // 20 rounds over the first 10000 items of each.
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(a.counts[i].load(), 20) << i;
        ASSERT_EQ(b.counts[i].load(), 20) << i;
    }
}

TEST(RowBands, ChildOfForkRunsBandsWithoutTheParentsThreads) {
    Visits warm(10000);
    platform::RunInBands(10000, 10, warm);  // the helpers exist in the parent now
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);  // a hang ends the child with a signal instead of stopping the test run
        Visits visits(10000);
        platform::RunInBands(10000, 10, visits);
        _exit(visits.EachOnce() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RowBands, WithoutHelpersEveryBandRunsOnTheCaller) {
    platform::UseBandHelpers(false);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    auto check = [&](int, int) noexcept {
        if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
    };
    platform::RunInBands(100000, 10, check);
    EXPECT_EQ(platform::BandThreads(), 1);
    platform::UseBandHelpers(true);
    EXPECT_EQ(elsewhere.load(), 0);
}

// Each band waits, for a few seconds at most, until two bands have been under way at once: with helpers
// that take bands that takes no time; a runner that kept every band on its caller runs out the wait once
// per band and the test says so.
TEST(RowBands, BandsRunOnOtherThreadsAtTheSameTime) {
    if (UsableCores() < 2) GTEST_SKIP() << "one core";
    ASSERT_GT(platform::BandThreads(), 1);
    const std::thread::id caller = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::atomic<int> running{0}, mostAtOnce{0}, elsewhere{0};
    auto band = [&](int, int) noexcept {
        if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        int now = running.fetch_add(1) + 1;
        for (int most = mostAtOnce.load(); now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
        }
        while (mostAtOnce.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        running.fetch_sub(1);
    };
    platform::RunInBands(4 * platform::BandThreads(), 1, band);
    EXPECT_GE(mostAtOnce.load(), 2) << "no two bands ran at once within 10 s";
    EXPECT_GT(elsewhere.load(), 0) << "every band ran on the calling thread";
}

}  // namespace
