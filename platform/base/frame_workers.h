// Threads that take whole frames while the thread that hands them out goes on: a save reads and
// converts its frames on them, handing out pictures and writing finished frames in order itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <pthread.h>

namespace platform {

class FrameWorkers {
public:
    // Work on one frame; it must not throw.
    using Work = void (*)(void* context) noexcept;

    // Up to threads workers; fewer when the system gives fewer, none for 0 or 1 (work then runs on
    // the caller as it is handed out).
    explicit FrameWorkers(int threads);
    // Waits for the work handed out, then ends the workers.
    ~FrameWorkers();
    FrameWorkers(const FrameWorkers&) = delete;
    FrameWorkers& operator=(const FrameWorkers&) = delete;

    int Threads() const { return static_cast<int>(threads_.size()); }

    // Hands the work to the next free worker and returns; done is set once it has run.
    void Submit(Work work, void* context, std::atomic<bool>* done);
    // Returns once done is set.
    void WaitFor(const std::atomic<bool>& done);

private:
    struct Task {
        Work work;
        void* context;
        std::atomic<bool>* done;
    };
    static void* Entry(void* workers);
    void Loop();

    std::mutex lock_;
    std::condition_variable queued_;    // a task or the end for the workers
    std::condition_variable finished_;  // a task done, for the one who waits
    std::deque<Task> tasks_;
    bool ending_ = false;
    std::vector<pthread_t> threads_;
};

}  // namespace platform
