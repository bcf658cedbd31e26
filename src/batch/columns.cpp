#include "batch/columns.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "batch/column_moves.h"
#include "batch/elements.h"
#include "batch/kept_scratch.h"
#include "batch/result_memory.h"
#include "batch/skip.h"
#include "batch/task_pool.h"
#include "batch/thread_buffers.h"
#include "batch/touch_pages.h"
#include "signal/bars.h"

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
// The floats of a cache line.
constexpr std::size_t LINE_FLOATS = LINE_BYTES / sizeof(float);

// Whether columns are float32 arrays that the routine can read or write where they are: one
// float after another, each on a float's alignment.
bool directColumns(const void* data, Element element, std::ptrdiff_t barStride,
                   std::ptrdiff_t columnStride)
{
    return element == Element::float32 && barStride == FLOAT_BYTES &&
           reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0 &&
           columnStride % FLOAT_BYTES == 0;
}

bool directValues(const ColumnsCall& call)
{
    return directColumns(call.values.data, call.values.element, call.values.barStride,
                         call.values.columnStride);
}

bool directResults(const ColumnsCall& call)
{
    return call.results.element == ResultElement::float32 &&
           directColumns(call.results.data, Element::float32, call.results.barStride,
                         call.results.columnStride);
}

class ColumnRunner {
public:
    // taken, when the groups' columns are shared (shareable()), holds a zero for each column.
    ColumnRunner(const ColumnsCall& call, std::size_t groupColumns,
                 std::atomic<unsigned char>* taken = nullptr)
        : call_(call),
          taken_(taken),
          valuesDirect_(directValues(call)),
          resultsDirect_(directResults(call)),
          skip_(call.skipMissing),
          skipWide_(call.skipMissing && call.results.element == ResultElement::float64),
          groupColumns_(groupColumns),
          bars_(static_cast<std::size_t>(call.bars)),
          spacing_((bars_ + LINE_FLOATS - 1) / LINE_FLOATS * LINE_FLOATS),
          moves_(call.values, call.results, bars_, spacing_,
                 call.skipMissing ? 0 : static_cast<std::size_t>(FIRST_OUTPUT_BAR))
    {
    }

    std::size_t groups() const { return (call_.columns + groupColumns_ - 1) / groupColumns_; }

    // Whether a group's columns may be computed by threads other than the one that took the group:
    // column-major columns gathered one by one, their results written where they lie. A thread
    // that finds no group left then takes, from the last column back, the columns that the
    // threads still on their groups have not reached (runLeft). Otherwise a thread held up while
    // the others ran out of groups kept the rest of its group, and the call waited for it, most
    // of all on a processor shared with another process (docs/design-log.md).
    bool shareable() const
    {
        return groupColumns_ > 1 && gathersValues() && resultsDirect_ && !call_.inPlace &&
               byColumn(call_.values.barStride, call_.values.columnStride);
    }

    // Computes every column that no thread has taken yet, each gathered alone into gathered; false
    // if a scratch block was refused. skipScratch as for runGroup.
    bool runLeft(float* gathered, float* skipScratch) const
    {
        bool obtained = true;
        for (std::size_t column = call_.columns; column-- > 0;) {
            if (taken_[column].load(std::memory_order_relaxed) == 0 &&
                taken_[column].exchange(1, std::memory_order_relaxed) == 0) {
                moves_.gather(column, 1, gathered);
                obtained = runOne(gathered, resultsAt(column), skipScratch) && obtained;
            }
        }
        return obtained;
    }

    // Floats of the scratch a thread's runSkipping needs under skip: the compacted values and
    // their outputs, a column's bars each; none without skip.
    std::size_t skipScratchFloats() const { return skip_ ? 2 * spacing_ : 0; }

    // Floats of the buffer a thread gathers a group's inputs into: none when the routine reads
    // the columns where they are.
    std::size_t valuesBufferFloats() const
    {
        return gathersValues() ? groupColumns_ * spacing_ : 0;
    }

    // Floats of the buffer a thread's routine writes a group's outputs into before they are
    // scattered: none when it writes the columns where they are, or in place in the gathered
    // inputs.
    std::size_t resultsBufferFloats() const
    {
        if (skip_) {
            // skip writes its outputs over the gathered inputs, each after its own bar is read.
            return !resultsDirect_ && !gathersValues() && !skipWide_ ? groupColumns_ * spacing_ : 0;
        }
        if (resultsInGathered()) {
            return bars_;
        }
        return !resultsDirect_ && !call_.inPlace ? groupColumns_ * spacing_ : 0;
    }

    // Computes the columns of one group; false if a scratch block was refused. skipScratch holds
    // skipScratchFloats() floats.
    bool runGroup(std::size_t group, float* gatheredValues, float* gatheredResults,
                  float* skipScratch) const
    {
        const std::size_t first = group * groupColumns_;
        const std::size_t count = std::min(groupColumns_, call_.columns - first);
        const bool inPlaceDirect = call_.inPlace && resultsDirect_;
        if (gathersValues()) {
            moves_.gather(first, count, gatheredValues);
        }
        bool obtained = true;
        for (std::size_t column = 0; column < count; ++column) {
            if (taken_ != nullptr &&
                taken_[first + column].exchange(1, std::memory_order_relaxed) != 0) {
                continue;  // another thread's (runLeft)
            }
            float* const resultsColumn = resultsAt(first + column);
            float* const gatheredColumn = gatheredValues + column * spacing_;
            const float* values;
            float* results;
            if (skip_) {
                // Each output is stored after its own bar is read (runSkipping), so over the
                // gathered inputs, or over the column itself in place.
                values = valuesDirect_ ? valuesAt(first + column) : gatheredColumn;
                if (skipWide_) {
                    obtained = runSkippingWide(values, first + column, skipScratch) && obtained;
                    continue;
                }
                results = resultsDirect_    ? resultsColumn
                          : gathersValues() ? gatheredColumn
                                            : gatheredResults + column * spacing_;
                obtained = runSkippingColumn(values, results, skipScratch) && obtained;
                continue;
            }
            if (inPlaceDirect) {
                values = resultsColumn;
                results = resultsColumn;
            } else if (call_.inPlace) {
                // In place in the gathered copy, which then holds exactly what the column would.
                values = gatheredColumn;
                results = gatheredColumn;
            } else if (resultsInGathered()) {
                values = gatheredColumn;
                results = gatheredResults;
            } else {
                values = valuesDirect_ ? valuesAt(first + column) : gatheredColumn;
                results = resultsDirect_ ? resultsColumn : gatheredResults + column * spacing_;
            }
            obtained = runSeries(values, call_.period, call_.bars, results) && obtained;
            if (resultsInGathered()) {
                std::memcpy(gatheredColumn, gatheredResults, bars_ * sizeof(float));
            }
        }
        if (!resultsDirect_ && !skipWide_) {
            const bool fromGathered =
                skip_ ? gathersValues() : call_.inPlace || resultsInGathered();
            moves_.scatter(first, count, fromGathered ? gatheredValues : gatheredResults);
        }
        if (call_.fillWarmUp && !skip_) {
            fillWarmUp(first, count);
        }
        return obtained;
    }

private:
    // One column from values into results (bars_ floats each, which may be the same floats).
    bool runOne(const float* values, float* results, float* skipScratch) const
    {
        if (skip_) {
            return runSkippingColumn(values, results, skipScratch);
        }
        return runSeries(values, call_.period, call_.bars, results);
    }

    // missing="skip" on one column: every slot of results written (skipping.h).
    bool runSkippingColumn(const float* values, float* results, float* skipScratch) const
    {
        const auto load = [values](std::int32_t bar) { return values[bar]; };
        const auto store = [results](std::int32_t bar, float value, SkipSlot) {
            results[bar] = value;
        };
        return runSkipping(call_.bars, call_.period, load, store, skipScratch,
                           skipScratch + spacing_, static_cast<float>(call_.noValue));
    }

    // runSkippingColumn into float64 results, stored where they lie: a slot without an output
    // gets noValue itself, which as a float32 in between would lose its bits (R's NA).
    bool runSkippingWide(const float* values, std::size_t column, float* skipScratch) const
    {
        const auto load = [values](std::int32_t bar) { return values[bar]; };
        const double noValue = call_.noValue;
        const auto store = [this, column, noValue](std::int32_t bar, float value, SkipSlot slot) {
            char* const at = resultAddress(static_cast<std::size_t>(bar), column);
            if (slot == SkipSlot::output) {
                storeOutput(at, value, ResultElement::float64);
            } else {
                storeNoValue(at, noValue, ResultElement::float64);
            }
        };
        return runSkipping(call_.bars, call_.period, load, store, skipScratch,
                           skipScratch + spacing_, static_cast<float>(noValue));
    }

    // Whether the inputs are read from a gathered copy: they cannot be read where they are, or
    // the results, computed in place, cannot be written where they are.
    bool gathersValues() const { return !valuesDirect_ || (call_.inPlace && !resultsDirect_); }

    // Whether each column's results are written to a buffer of one column and then moved into
    // the column's gathered inputs, which the routine has done reading, to be scattered from
    // there: one group-sized buffer serves both, and the results are moved while they are still
    // in the cache, rather than written to a second buffer that the cache cannot hold.
    bool resultsInGathered() const { return !resultsDirect_ && !call_.inPlace && gathersValues(); }

    const char* valueAddress(std::size_t bar, std::size_t column) const
    {
        return call_.values.data + static_cast<std::ptrdiff_t>(bar) * call_.values.barStride +
               static_cast<std::ptrdiff_t>(column) * call_.values.columnStride;
    }

    char* resultAddress(std::size_t bar, std::size_t column) const
    {
        return call_.results.data + static_cast<std::ptrdiff_t>(bar) * call_.results.barStride +
               static_cast<std::ptrdiff_t>(column) * call_.results.columnStride;
    }

    const float* valuesAt(std::size_t column) const
    {
        return reinterpret_cast<const float*>(valueAddress(0, column));
    }

    float* resultsAt(std::size_t column) const
    {
        return reinterpret_cast<float*>(resultAddress(0, column));
    }

    void fillWarmUp(std::size_t first, std::size_t count) const
    {
        const std::size_t warmUp = std::min<std::size_t>(FIRST_OUTPUT_BAR, bars_);
        for (std::size_t bar = 0; bar < warmUp; ++bar) {
            for (std::size_t column = 0; column < count; ++column) {
                storeNoValue(resultAddress(bar, first + column), call_.noValue,
                             call_.results.element);
            }
        }
    }

    const ColumnsCall& call_;
    std::atomic<unsigned char>* taken_;  // per column, 1 once a thread has taken it
    bool valuesDirect_;
    bool resultsDirect_;
    bool skip_;      // Missing::skip (ColumnsCall::skipMissing)
    bool skipWide_;  // Missing::skip into float64 results (runSkippingWide)
    std::size_t groupColumns_;
    std::size_t bars_;
    // Floats from one gathered column to the next: bars_ rounded up to whole cache lines, so that
    // every column of a buffer starts on a line, as the buffers do (obtainFloats).
    std::size_t spacing_;
    ColumnMoves moves_;
};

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
    const auto bars = static_cast<std::ptrdiff_t>(call.bars);
    const auto columns = static_cast<std::ptrdiff_t>(call.columns);
    const std::ptrdiff_t acrossBars = (bars - 1) * call.results.barStride;
    const std::ptrdiff_t acrossColumns = (columns - 1) * call.results.columnStride;
    const std::ptrdiff_t low =
        std::min<std::ptrdiff_t>(0, acrossBars) + std::min<std::ptrdiff_t>(0, acrossColumns);
    const std::ptrdiff_t high = std::max<std::ptrdiff_t>(0, acrossBars) +
                                std::max<std::ptrdiff_t>(0, acrossColumns) +
                                static_cast<std::ptrdiff_t>(resultBytes(call.results.element));
    return {call.results.data + low, static_cast<std::size_t>(high - low)};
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
