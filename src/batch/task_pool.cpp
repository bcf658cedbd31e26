#include "batch/task_pool.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/kept_scratch.h"

namespace kestrafin::batch {

namespace {

// The scratch block a pool thread keeps between calls: 1 MiB (131,072 bars). A pool thread lives
// as long as the process, so it keeps little; a calling thread keeps more (kept_scratch.h).
constexpr std::size_t POOL_KEPT_SCRATCH_BYTES = std::size_t{1} << 20;

// Threads kept for the calls of the process, so that a call does not pay for starting its
// threads (a tenth of a call on daily bars). One call at a time uses the pool; a call that finds
// it busy starts threads of its own.
class Pool {
public:
    // work(0) on the calling thread and work(1) .. work(helpers) on the pool's; false, running
    // nothing, if the pool is busy. Each work(i) must return (it catches its tasks' exceptions).
    bool run(std::size_t helpers, const std::function<void(std::size_t)>& work)
    {
        const std::unique_lock<std::mutex> job(busy_, std::try_to_lock);
        if (!job.owns_lock()) {
            return false;
        }
        grow(helpers);
        const std::size_t started = std::min(helpers, threads_.size());
        {
            const std::lock_guard<std::mutex> hold(lock_);
            work_ = &work;
            helpers_ = started;
            running_ = started;
            ++generation_;
        }
        wake_.notify_all();
        work(0);
        std::unique_lock<std::mutex> hold(lock_);
        done_.wait(hold, [this] { return running_ == 0; });
        work_ = nullptr;
        return true;
    }

private:
    void grow(std::size_t helpers)
    {
        while (threads_.size() < helpers) {
            try {
                threads_.emplace_back([this, index = threads_.size() + 1] { serve(index); });
            } catch (const std::system_error&) {
                return;  // No more threads to be had: the ones there share the work.
            }
        }
    }

    void serve(std::size_t index)
    {
        limitKeptScratch(POOL_KEPT_SCRATCH_BYTES);
        std::uint64_t seen = 0;
        for (;;) {
            const std::function<void(std::size_t)>* work;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return generation_ != seen && index <= helpers_; });
                seen = generation_;
                work = work_;
            }
            (*work)(index);
            {
                const std::lock_guard<std::mutex> hold(lock_);
                --running_;
            }
            done_.notify_one();
        }
    }

    std::mutex busy_;  // held by the call using the pool
    std::mutex lock_;  // guards what follows
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t helpers_ = 0;
    std::size_t running_ = 0;
    std::uint64_t generation_ = 0;
};

// The pool of the process, made at the first call that needs one. A child made by fork has none
// of its parent's threads: the handlers below leave it without a pool (the parent's copy, whose
// threads do not exist there, is never touched again), and it starts its own.
std::mutex made;  // held across a fork, so that the child finds it free and the pool whole
Pool* pool = nullptr;

void beforeFork() { made.lock(); }
void afterForkInParent() { made.unlock(); }
void afterForkInChild()
{
    pool = nullptr;  // never destroyed: it stands for threads of the parent
    made.unlock();
}

Pool& processPool()
{
    static const bool registered =
        pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
    static_cast<void>(registered);  // without the handlers a child only starts threads per call
    const std::lock_guard<std::mutex> hold(made);
    if (pool == nullptr) {
        pool = new Pool;  // never destroyed: its threads wait until the process ends
    }
    return *pool;
}

}  // namespace

bool runTasks(std::size_t count, std::size_t workers,
              const std::function<void(std::size_t, std::size_t)>& task, const StopCheck& stop)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> halted{false};
    bool stopped = false;  // written by the calling thread only
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&](std::size_t worker) {
        auto checked = std::chrono::steady_clock::now();
        for (std::size_t index = next++; index < count && !halted; index = next++) {
            try {
                task(index, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) {
                    failure = std::current_exception();
                }
                halted = true;
            }
            if (worker == 0 && stop) {
                const auto now = std::chrono::steady_clock::now();
                if (now - checked >= std::chrono::milliseconds(STOP_CHECK_MILLISECONDS)) {
                    checked = now;
                    if (stop()) {
                        stopped = true;
                        halted = true;
                    }
                }
            }
        }
    };

    const std::size_t threads = workers < count ? workers : count;
    const std::function<void(std::size_t)> each = work;
    if (threads > 1 && processPool().run(threads - 1, each)) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        return !stopped;
    }
    std::vector<std::thread> started;
    if (threads > 1) {
        started.reserve(threads - 1);
    }
    for (std::size_t worker = 1; worker < threads; ++worker) {
        try {
            started.emplace_back(work, worker);
        } catch (const std::system_error&) {
            break;  // No more threads to be had: the ones running share the work.
        }
    }
    work(0);
    for (std::thread& thread : started) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return !stopped;
}

}  // namespace kestrafin::batch
