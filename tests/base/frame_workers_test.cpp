// The frame workers: work handed out runs on threads of their own, each item once, a worker's own bands
// stay on it, and a worker set that is let go first finishes what it was given.
#include "platform/base/frame_workers.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/row_bands.h"

namespace {

struct Item {
    std::atomic<bool> done{false};
    pthread_t ranOn{};
    int bandsOnOtherThreads = 0;
    std::atomic<int>* running = nullptr;
    std::atomic<int>* mostAtOnce = nullptr;
    bool waitForCompany = true;
};

// Records its thread, asks for bands (which must stay on it), and waits for another item to run beside
// it, for at most a few seconds: with workers that run at once that takes no time, without them the
// wait runs out and the test says so.
void Work(void* context) noexcept {
    auto* item = static_cast<Item*>(context);
    item->ranOn = pthread_self();
    int now = item->running->fetch_add(1) + 1;
    for (int most = item->mostAtOnce->load(); now > most && !item->mostAtOnce->compare_exchange_weak(most, now);) {
    }
    std::atomic<int> others{0};
    const pthread_t self = pthread_self();
    auto bands = [&](int, int) noexcept {
        if (!pthread_equal(pthread_self(), self)) others.fetch_add(1);
    };
    platform::RunInBands(1 << 16, 1, bands);
    item->bandsOnOtherThreads = others.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(item->waitForCompany ? 5 : 0);
    while (item->mostAtOnce->load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    item->running->fetch_sub(1);
}

}  // namespace

TEST(FrameWorkers, RunEachItemOnceOnThreadsOfTheirOwnWithTheirBandsOnThem) {
    std::atomic<int> running{0}, mostAtOnce{0};
    std::vector<Item> items(32);
    {
        platform::FrameWorkers workers(4);
        ASSERT_EQ(workers.Threads(), 4);
        for (Item& item : items) {
            item.running = &running;
            item.mostAtOnce = &mostAtOnce;
            workers.Submit(Work, &item, &item.done);
        }
        for (Item& item : items) workers.WaitFor(item.done);
    }
    std::set<pthread_t> threads;
    for (const Item& item : items) {
        EXPECT_TRUE(item.done.load());
        EXPECT_FALSE(pthread_equal(item.ranOn, pthread_self())) << "an item ran on the thread that handed it out";
        EXPECT_EQ(item.bandsOnOtherThreads, 0) << "a worker's bands left it";
        threads.insert(item.ranOn);
    }
    EXPECT_GT(threads.size(), 1u) << "one worker did everything";
    EXPECT_GT(mostAtOnce.load(), 1) << "no two items ever ran at once";
}

TEST(FrameWorkers, WithoutWorkersTheWorkRunsAsItIsHandedOut) {
    std::atomic<int> running{0}, mostAtOnce{0};
    Item item;
    item.running = &running;
    item.mostAtOnce = &mostAtOnce;
    item.waitForCompany = false;  // there is none
    platform::FrameWorkers workers(1);
    EXPECT_EQ(workers.Threads(), 0);
    workers.Submit(Work, &item, &item.done);
    EXPECT_TRUE(item.done.load());
    EXPECT_TRUE(pthread_equal(item.ranOn, pthread_self()));
}

TEST(FrameWorkers, LettingGoWaitsForTheWorkHandedOut) {
    std::atomic<int> running{0}, mostAtOnce{0};
    std::vector<Item> items(8);
    {
        platform::FrameWorkers workers(2);
        for (Item& item : items) {
            item.running = &running;
            item.mostAtOnce = &mostAtOnce;
            workers.Submit(Work, &item, &item.done);
        }
    }
    for (const Item& item : items) EXPECT_TRUE(item.done.load());
}
