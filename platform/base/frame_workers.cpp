// Frame workers: a queue of whole frames, taken by threads whose own jobs of bands stay on them.
#include "platform/base/frame_workers.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include "platform/base/row_bands.h"

namespace platform {

namespace {

// A frame's work needs no more stack than a band's; a small one keeps the workers from taking address
// space that a save under a memory limit needs for its frames.
constexpr std::size_t kWorkerStackBytes = 512 * 1024;

// Each thread that allocates gets a malloc arena of its own, which reserves 64 MB of address space: under
// an address-space limit (ulimit -v) a few workers would take what the frames need. There the threads
// share the one arena instead; the frames' allocations are few and large, so they hardly wait for it.
void ShareOneArenaUnderAnAddressSpaceLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

}  // namespace

FrameWorkers::FrameWorkers(int threads) {
    if (threads < 2) return;
    ShareOneArenaUnderAnAddressSpaceLimit();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    try {
        threads_.reserve(static_cast<std::size_t>(threads));
    } catch (...) {
        pthread_attr_destroy(&attributes);
        return;
    }
    for (int i = 0; i < threads; ++i) {
        pthread_t thread;
        // Fewer workers than hoped for still work.
        if (pthread_create(&thread, &attributes, &FrameWorkers::Entry, this) != 0) break;
        threads_.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
}

FrameWorkers::~FrameWorkers() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    queued_.notify_all();
    for (pthread_t thread : threads_) pthread_join(thread, nullptr);
}

void FrameWorkers::Submit(Work work, void* context, std::atomic<bool>* done) {
    if (threads_.empty()) {
        work(context);
        done->store(true);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        tasks_.push_back({work, context, done});  // at most one a worker in flight: no growth to fear
    }
    queued_.notify_one();
}

void FrameWorkers::WaitFor(const std::atomic<bool>& done) {
    if (done.load()) return;
    std::unique_lock<std::mutex> hold(lock_);
    finished_.wait(hold, [&] { return done.load(); });
}

void* FrameWorkers::Entry(void* workers) {
    // Signals are for the program's own thread, which may hold some back while it makes a file that a
    // handler must know of.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // A worker has a frame of its own: the bands of its work run on it, not on the band threads.
    KeepBandsOnThisThread();
    static_cast<FrameWorkers*>(workers)->Loop();
    return nullptr;
}

void FrameWorkers::Loop() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> hold(lock_);
            queued_.wait(hold, [&] { return ending_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = tasks_.front();
            tasks_.pop_front();
        }
        task.work(task.context);
        {
            std::lock_guard<std::mutex> hold(lock_);
            task.done->store(true);
        }
        finished_.notify_all();
    }
}

}  // namespace platform
