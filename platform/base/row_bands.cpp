// The band runner: helper threads made on first use, one job at a time, bands handed out by a counter.
#include "platform/base/row_bands.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// More threads than this gain nothing on frames of a few megabytes: memory bandwidth is the limit.
constexpr int kMostThreads = 12;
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

struct Job {
    BandWork work = nullptr;
    void* context = nullptr;
    int count = 0;
    int bandSize = 0;
    int bands = 0;
    std::atomic<int> nextBand{0};
    std::atomic<int> bandsLeft{0};
};

class BandPool {
public:
    BandPool() : owner_(getpid()) {
        int helpers = std::min(UsableCores(), kMostThreads) - 1;
        pthread_attr_t attributes;
        if (helpers <= 0 || pthread_attr_init(&attributes) != 0) return;
        pthread_attr_setstacksize(&attributes, kHelperStackBytes);
        threads_.reserve(static_cast<std::size_t>(helpers));
        for (int i = 0; i < helpers; ++i) {
            pthread_t thread;
            // Fewer helpers than hoped for still help.
            if (pthread_create(&thread, &attributes, &BandPool::HelperEntry, this) != 0) break;
            threads_.push_back(thread);
        }
        pthread_attr_destroy(&attributes);
    }

    ~BandPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        TakeBands(job);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&] { return job.bandsLeft.load() == 0 && helpersInJob_ == 0; });
            job_ = nullptr;
        }
        return true;
    }

private:
    static void TakeBands(Job& job) {
        tInsideBand = true;
        for (int band = job.nextBand.fetch_add(1); band < job.bands; band = job.nextBand.fetch_add(1)) {
            int first = band * job.bandSize;
            job.work(job.context, first, std::min(job.count, first + job.bandSize));
            job.bandsLeft.fetch_sub(1);
        }
        tInsideBand = false;
    }

    static void* HelperEntry(void* pool) {
        static_cast<BandPool*>(pool)->HelperLoop();
        return nullptr;
    }

    void HelperLoop() {
        unsigned long seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || (job_ && generation_ != seen); });
            if (stopping_) return;
            seen = generation_;
            Job* job = job_;
            ++helpersInJob_;
            lock.unlock();
            TakeBands(*job);
            lock.lock();
            // The caller's job lives on its stack: it may return only once no helper holds it.
            if (--helpersInJob_ == 0 && job->bandsLeft.load() == 0) done_.notify_one();
        }
    }

    const pid_t owner_;
    std::vector<pthread_t> threads_;
    std::mutex running_;  // held by the one caller whose job runs
    std::mutex mutex_;    // guards job_, generation_, helpersInJob_ and stopping_
    std::condition_variable wake_;
    std::condition_variable done_;
    Job* job_ = nullptr;
    unsigned long generation_ = 0;
    int helpersInJob_ = 0;
    bool stopping_ = false;
};

BandPool& Pool() {
    static BandPool pool;
    return pool;
}

void RunOnCaller(BandWork work, void* context, int count) {
    if (count > 0) work(context, 0, count);
}

}  // namespace

void RunInBands(int count, int minimumPerBand, BandWork work, void* context) {
    minimumPerBand = std::max(1, minimumPerBand);
    if (count < 2 * minimumPerBand || tInsideBand) return RunOnCaller(work, context, count);
    BandPool& pool = Pool();
    // A few bands a thread, so that a thread held up by the system does not hold up the job.
    int bands = std::min(count / minimumPerBand, 4 * pool.threads());
    int bandSize = (count + bands - 1) / bands;
    if (!pool.Run(work, context, count, bandSize)) RunOnCaller(work, context, count);
}

int BandThreads() { return Pool().threads(); }

}  // namespace platform
