// The band runner: helper threads made on first use, one job at a time, bands handed out by a counter.
#include "platform/base/row_bands.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Bands need little stack; a small one keeps the helpers from taking address space that a save
// under a memory limit needs for its frames.
constexpr std::size_t kHelperStackBytes = 256 * 1024;

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Set while a thread works on a band, so that a band that asks for bands of its own runs them itself.
thread_local bool tInsideBand = false;

std::atomic<bool> gUseHelpers{true};

struct Job {
    BandWork work = nullptr;
    void* context = nullptr;
    int count = 0;
    int bandSize = 0;
    int bands = 0;
    std::atomic<int> nextBand{0};
    std::atomic<int> bandsLeft{0};
};

// Helpers stay awake for a moment after a job, because the jobs of one frame follow each other closely
// (its reading, then its counting or its conversion): waking a sleeping thread takes about as long as
// a short band. Longer, and the waiting takes cores that other work could use.
constexpr auto kAwakeAfterJob = std::chrono::microseconds(50);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class BandPool {
public:
    BandPool() : owner_(getpid()) {
        int helpers = UsableCores() - 1;
        pthread_attr_t attributes;
        if (helpers <= 0 || !RoomForThreads(helpers) || pthread_attr_init(&attributes) != 0) return;
        pthread_attr_setstacksize(&attributes, kHelperStackBytes);
        for (int i = 0; i < helpers; ++i) {
            pthread_t thread;
            // Fewer helpers than hoped for still help.
            if (pthread_create(&thread, &attributes, &BandPool::HelperEntry, this) != 0) break;
            threads_.push_back(thread);
        }
        pthread_attr_destroy(&attributes);
    }

    ~BandPool() {
        stopping_.store(true);
        generation_.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
        }
        wake_.notify_all();
        for (pthread_t thread : threads_) pthread_join(thread, nullptr);
    }

    int threads() const { return static_cast<int>(threads_.size()) + 1; }

    // False when the job must run on the caller: no helpers, a child of fork (which has none of the
    // parent's threads) or another job under way.
    bool Run(BandWork work, void* context, int count, int bandSize) {
        if (threads_.empty() || getpid() != owner_) return false;
        std::unique_lock<std::mutex> busy(running_, std::try_to_lock);
        if (!busy.owns_lock()) return false;

        Job job;
        job.work = work;
        job.context = context;
        job.count = count;
        job.bandSize = bandSize;
        job.bands = (count + bandSize - 1) / bandSize;
        job.bandsLeft.store(job.bands);
        job_.store(&job);
        generation_.fetch_add(1);
        // Sleeping helpers are woken; one that is about to sleep sees the new generation first (both
        // sides use sequentially consistent operations on generation_ and sleepers_).
        if (sleepers_.load() > 0) {
            { std::lock_guard<std::mutex> lock(mutex_); }
            wake_.notify_all();
        }
        TakeBands(job);
        WaitUntil([&] { return job.bandsLeft.load() == 0; });
        // The job lives on this stack: it is withdrawn, then no helper may still be looking at it.
        job_.store(nullptr);
        WaitUntil([&] { return looking_.load() == 0; });
        return true;
    }

private:
    // Without the memory for the list of helpers, the pool has none and every job runs on its caller.
    bool RoomForThreads(int helpers) noexcept {
        try {
            threads_.reserve(static_cast<std::size_t>(helpers));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    static void TakeBands(Job& job) {
        tInsideBand = true;
        for (int band = job.nextBand.fetch_add(1); band < job.bands; band = job.nextBand.fetch_add(1)) {
            int first = band * job.bandSize;
            job.work(job.context, first, std::min(job.count, first + job.bandSize));
            job.bandsLeft.fetch_sub(1);
        }
        tInsideBand = false;
    }

    // Waits for what other threads finish within a band's time; yields if one of them was put aside.
    template <class Done>
    static void WaitUntil(Done done) {
        for (int spins = 0; !done(); ++spins) {
            if (spins < 4096) Pause();
            else sched_yield();
        }
    }

    static void* HelperEntry(void* pool) {
        // Signals are for the program's own thread, which may hold some back while it makes a file
        // that a handler must know of.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        static_cast<BandPool*>(pool)->HelperLoop();
        return nullptr;
    }

    // Spins for a while for a generation other than seen, then sleeps until one comes. After the
    // first few thousand spins it yields at each turn, so that on a machine with more runnable
    // threads than cores (several saves at once, say) the waiting takes no core from them.
    unsigned long NextGeneration(unsigned long seen) {
        const auto until = std::chrono::steady_clock::now() + kAwakeAfterJob;
        for (int spins = 0; generation_.load() == seen; ++spins) {
            if (spins < 2048) Pause();
            else sched_yield();
            if (spins % 256 == 0 && std::chrono::steady_clock::now() >= until) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleepers_.fetch_add(1);
                wake_.wait(lock, [&] { return generation_.load() != seen; });
                sleepers_.fetch_sub(1);
                break;
            }
        }
        return generation_.load();
    }

    void HelperLoop() {
        unsigned long seen = 0;
        for (;;) {
            seen = NextGeneration(seen);
            if (stopping_.load()) return;
            looking_.fetch_add(1);
            if (Job* job = job_.load()) TakeBands(*job);
            looking_.fetch_sub(1);
        }
    }

    const pid_t owner_;
    std::vector<pthread_t> threads_;
    std::mutex running_;  // held by the one caller whose job runs
    std::atomic<Job*> job_{nullptr};
    std::atomic<unsigned long> generation_{0};
    std::atomic<int> looking_{0};  // helpers that may hold job_
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // for sleeping only
    std::condition_variable wake_;
};

BandPool& Pool() {
    static BandPool pool;
    return pool;
}

void RunOnCaller(BandWork work, void* context, int count) noexcept {
    if (count > 0) work(context, 0, count);
}

}  // namespace

void RunInBands(int count, int minimumPerBand, BandWork work, void* context) noexcept {
    minimumPerBand = std::max(1, minimumPerBand);
    if (count / 2 < minimumPerBand || tInsideBand || !gUseHelpers.load(std::memory_order_relaxed))
        return RunOnCaller(work, context, count);
    BandPool& pool = Pool();
    // A few bands a thread, so that a thread held up by the system does not hold up the job.
    int bands = std::min(count / minimumPerBand, 4 * pool.threads());
    int bandSize = (count + bands - 1) / bands;
    if (!pool.Run(work, context, count, bandSize)) RunOnCaller(work, context, count);
}

void KeepBandsOnThisThread() { tInsideBand = true; }

bool BandsStayOnThisThread() { return tInsideBand || BandThreads() <= 1; }

int BandThreads() { return gUseHelpers.load() ? Pool().threads() : 1; }

void UseBandHelpers(bool use) { gUseHelpers.store(use); }

}  // namespace platform
