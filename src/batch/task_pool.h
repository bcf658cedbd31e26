#pragma once

// Work spread over threads: tasks 0 .. count - 1, each taken by the next free thread, the calling
// thread among them. The helper threads are the process's pool, started at the first call that
// needs them and started afresh in a child made by fork.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>

#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

// How long the calling thread works between two stop checks.
constexpr long STOP_CHECK_MILLISECONDS = 20;

// Runs task(index, worker) for every index on workers threads at most (worker 0 being the calling
// thread, each worker from 0 to workers - 1 one thread, so that it may index the thread's own
// buffers). The other threads are the process's pool or, when another call is using it, threads
// of this call's own. A thread that cannot be started leaves its share to the others. Returns
// false if stop said to stop (the tasks not yet started then never run). The first exception a
// task throws is rethrown after every thread has ended, no task starting after it.
bool runTasks(std::size_t count, std::size_t workers,
              const std::function<void(std::size_t index, std::size_t worker)>& task,
              const StopCheck& stop);

// What everyChunkHolds found.
struct ChunksChecked {
    bool finished;  // every chunk was checked, or one failed first; false if stop stopped it
    bool hold;      // every chunk checked held
};

// Whether holds(begin, end) is true for the chunks of chunkRows rows from first to end, each
// checked on one of workers threads; once one fails, the chunks not yet begun are not checked.
template <typename Holds>
ChunksChecked everyChunkHolds(std::size_t first, std::size_t end, std::size_t chunkRows,
                              std::size_t workers, const Holds& holds, const StopCheck& stop)
{
    std::atomic<bool> failed{false};
    const std::size_t rows = end - first;
    const bool finished = runTasks((rows + chunkRows - 1) / chunkRows, workers,
                                   [&](std::size_t chunk, std::size_t) {
                                       if (failed.load(std::memory_order_relaxed)) {
                                           return;
                                       }
                                       const std::size_t begin = first + chunk * chunkRows;
                                       if (!holds(begin, std::min(end, begin + chunkRows))) {
                                           failed.store(true, std::memory_order_relaxed);
                                       }
                                   },
                                   stop);
    return {finished, !failed.load()};
}

}  // namespace kestrafin::batch
