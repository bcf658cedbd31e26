#pragma once

// The runs of a panel's keys: in a frame sorted by key each key's rows are one run of
// consecutive rows, so that only each run's first row needs numbering.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "kestrafin/batch.hpp"

namespace kestrafin::python {

// Rows a task of the look for runs takes.
constexpr std::size_t RUN_CHUNK_ROWS = std::size_t{1} << 16;

// The first row of each run of rows of one key, row 0 first and rows at the end (sameKey(row):
// whether row's key is row - 1's), found on threads; empty where some chunk of rows starts runs
// of fewer than 16 rows on average, which a numbering row by row takes as fast.
template <typename SameKey>
std::vector<std::size_t> runStarts(std::size_t rows, const SameKey& sameKey, unsigned threads)
{
    const std::size_t chunks = (rows + RUN_CHUNK_ROWS - 1) / RUN_CHUNK_ROWS;
    std::vector<std::vector<std::size_t>> found(chunks);
    std::atomic<bool> scattered{false};
    runTasks(chunks, threads, [&](std::size_t chunk, std::size_t) {
        if (scattered.load(std::memory_order_relaxed)) {
            return;
        }
        const std::size_t end = std::min(rows, (chunk + 1) * RUN_CHUNK_ROWS);
        std::vector<std::size_t>& mine = found[chunk];
        for (std::size_t row = std::max<std::size_t>(chunk * RUN_CHUNK_ROWS, 1); row < end; ++row) {
            if (!sameKey(row)) {
                if (mine.size() == RUN_CHUNK_ROWS / 16) {
                    scattered.store(true, std::memory_order_relaxed);
                    return;
                }
                mine.push_back(row);
            }
        }
    });
    if (scattered.load() || rows == 0) {
        return {};
    }
    std::vector<std::size_t> starts{0};
    for (const std::vector<std::size_t>& chunk : found) {
        starts.insert(starts.end(), chunk.begin(), chunk.end());
    }
    starts.push_back(rows);
    return starts;
}

// Each run's number (numbers[r] for rows starts[r] to starts[r + 1] - 1) written to its rows, on
// threads.
template <typename Code, typename Number>
void fillRuns(const std::vector<std::size_t>& starts, const std::vector<Number>& numbers, Code* to,
              unsigned threads)
{
    runTasks(numbers.size(), threads, [&](std::size_t run, std::size_t) {
        std::fill(to + starts[run], to + starts[run + 1], static_cast<Code>(numbers[run]));
    });
}

}  // namespace kestrafin::python
