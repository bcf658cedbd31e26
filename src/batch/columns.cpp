#include "batch/columns.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

#include "batch/array_spans.h"
#include "batch/column_runner.h"
#include "batch/elements.h"
#include "batch/task_pool.h"
#include "batch/thread_buffers.h"
#include "batch/touch_pages.h"

namespace kestrafin::batch {

namespace {

// The fewest bytes of fresh results that threads without a series fault in while the series are
// computed (a 131,072-bar series' doubles): below, waking them costs more than the faults.
constexpr std::size_t LEAST_POPULATED_BYTES = std::size_t{1} << 20;

// Columns gathered together when they are strided: a 64-byte cache line of adjacent float32
// columns in a row-major array, so that each line read serves all of them.
constexpr std::size_t MOST_GATHERED = 16;
// The floats (256 KiB) a gather buffer holds for a group of columns: groupColumnsFor gathers as
// many columns (up to MOST_GATHERED) as fit in it. A longer column of a column-major array is
// gathered alone, in a buffer of all its bars, larger than this.
constexpr std::size_t GATHER_FLOATS = 64 * 1024;
// The floats (16 MiB) a gather buffer may hold for the columns of a row-major array, whose bars
// are not next to each other: gathering fewer than MOST_GATHERED of them at a time would read
// each cache line once for each of its columns, so long columns are gathered MOST_GATHERED at a
// time up to this size (a column of 2^18 bars or fewer), at the cost of the threads' buffers.
constexpr std::size_t STRIDED_GATHER_FLOATS = std::size_t{4} << 20;

// The columns a group takes: one where the routine reads and writes the columns where they lie,
// else as many as fit in a gather buffer.
std::size_t groupColumnsFor(const ColumnsCall& call)
{
    if ((directValues(call) && directResults(call)) || call.bars == 0) {
        return 1;
    }
    const auto bars = static_cast<std::size_t>(call.bars);
    const bool strided = !byColumn(call.values.barStride, call.values.columnStride) ||
                         !byColumn(call.results.barStride, call.results.columnStride);
    const std::size_t budget = strided ? STRIDED_GATHER_FLOATS : GATHER_FLOATS;
    return std::clamp<std::size_t>(budget / bars, 1, MOST_GATHERED);
}

// The bytes of the results, lowest first: every slot of a fresh array.
struct ResultBytes {
    char* low;
    std::size_t bytes;
};

ResultBytes resultSpan(const ColumnsCall& call)
{
    const Bytes span = spanOf(call.results.data, static_cast<std::size_t>(call.bars), call.columns,
                              call.results.barStride, call.results.columnStride,
                              resultBytes(call.results.element));
    // The results' own bytes, so writable.
    return {call.results.data + (span.low - call.results.data), span.size};
}

}  // namespace

Outcome runColumns(const ColumnsCall& call, unsigned threads, const StopCheck& stop)
{
    if (call.columns == 0) {
        return {};
    }
    const std::size_t groupColumns = groupColumnsFor(call);
    const ColumnRunner unshared(call, groupColumns);
    const std::size_t groups = unshared.groups();
    const std::size_t workers = std::clamp<std::size_t>(threads, 1, groups);
    const bool shared = workers > 1 && unshared.shareable();
    // A flag for each column, zero (value-initialised), where the threads share the columns.
    const std::unique_ptr<std::atomic<unsigned char>[]> taken(
        shared ? new std::atomic<unsigned char>[call.columns]() : nullptr);
    const ColumnRunner runner(call, groupColumns, taken.get());
    const ResultBytes span = call.freshResults && call.bars > 0 ? resultSpan(call) : ResultBytes{};
    // With fewer groups than threads, the threads that have none fault the results' pages in
    // while the groups are computed, a block a task after the groups' tasks, by a means that
    // writes nothing (populateBlock), so that no order is needed between them; the groups then
    // take buffers by slot, since any thread may run one. Otherwise the threads touch the
    // pages first.
    const std::size_t populating =
        !shared && threads > workers && span.bytes >= LEAST_POPULATED_BYTES && canPopulate()
            ? touchBlocks(span.low, span.bytes)
            : 0;
    if (span.bytes > 0 && populating == 0 && !touchPages(span.low, span.bytes, workers, stop)) {
        Outcome stopped;
        stopped.stopped = true;
        return stopped;
    }
    const auto gatheredValues = threadBuffers(workers, runner.valuesBufferFloats());
    const auto gatheredResults = threadBuffers(workers, runner.resultsBufferFloats());
    const auto skipScratch = threadBuffers(workers, runner.skipScratchFloats());
    // Where populating, which buffers are in use: never more groups at once than buffers.
    const std::unique_ptr<std::atomic<bool>[]> slotTaken(
        populating > 0 ? new std::atomic<bool>[workers]() : nullptr);
    const auto takeSlot = [&](std::size_t worker) {
        if (populating == 0) {
            return worker;
        }
        for (;;) {
            for (std::size_t slot = 0; slot < workers; ++slot) {
                if (!slotTaken[slot].exchange(true, std::memory_order_acquire)) {
                    return slot;
                }
            }
        }
    };
    std::atomic<bool> refused{false};
    const std::size_t groupTasks = shared ? groups + workers : groups;
    // With shared columns, each task after the groups is a thread's turn to take what is left.
    const auto group = [&](std::size_t index, std::size_t worker) {
        if (index >= groupTasks) {
            populateBlock(span.low, span.bytes, index - groupTasks);
            return;
        }
        const std::size_t slot = takeSlot(worker);
        float* const scratch = skipScratch[slot].get();
        const bool obtained = index < groups ? runner.runGroup(index, gatheredValues[slot].get(),
                                                               gatheredResults[slot].get(), scratch)
                                             : runner.runLeft(gatheredValues[slot].get(), scratch);
        if (populating > 0) {
            slotTaken[slot].store(false, std::memory_order_release);
        }
        if (!obtained) {
            refused = true;
        }
    };
    Outcome outcome;
    outcome.stopped = !runTasks(
        groupTasks + populating,
        populating > 0
            ? std::min<std::size_t>(threads, groups + std::min<std::size_t>(populating, 2))
            : workers,
        group, stop);
    outcome.obtained = !refused;
    return outcome;
}

}  // namespace kestrafin::batch
