/*
 * Shares out the indexes 0 to count - 1 among threads, each taking the next from an atomic counter
 * when its last task is done. The calling thread takes part as worker 0 and alone polls the stop
 * check. The first exception caught from a task ends the sharing out and is rethrown after the
 * joins.
 */
#include "parallel.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrafin::python {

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
        // Halting only prevents new tasks: those already begun run to their end.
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
            // Polled between tasks, so a long task delays the response to a stop.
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

    std::vector<std::thread> started;
    // With 8 workers and 3 tasks, two threads join the calling one.
    const std::size_t threads = workers < count ? workers : count;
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
    // An exception takes precedence over a stop.
    if (failure) {
        std::rethrow_exception(failure);
    }
    return !stopped;
}

}  // namespace kestrafin::python
