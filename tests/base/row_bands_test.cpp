// The band runner: every item done exactly once whatever the split, and no hang when a band asks for
// bands, when two threads ask at once, or in a child of fork.
#include "platform/base/row_bands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Counts how often each item was visited.
struct Visits {
    explicit Visits(int count) : counts(new std::atomic<int>[count > 0 ? count : 1]()), size(count) {}
    std::unique_ptr<std::atomic<int>[]> counts;
    int size;

    void operator()(int first, int end) {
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
    auto outer = [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            auto part = [&](int a, int b) { inner(i * 100 + a, i * 100 + b); };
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
    auto check = [&](int, int) {
        if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
    };
    platform::RunInBands(100000, 10, check);
    EXPECT_EQ(platform::BandThreads(), 1);
    platform::UseBandHelpers(true);
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(RowBands, UsesMoreThanOneThreadWhereThereAreCores) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
    EXPECT_GT(platform::BandThreads(), 1);
}

}  // namespace
