#pragma once

// One group of a columns call's columns computed by one thread: gathered into its buffer (or
// read where they lie), run, and scattered back, with the buffers' sizes each way needs.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "batch/column_moves.h"
#include "batch/columns.h"
#include "batch/elements.h"
#include "batch/kept_scratch.h"
#include "batch/skip.h"
#include "signal/bars.h"

namespace kestrafin::batch {

// The floats of a cache line.
inline constexpr std::size_t LINE_FLOATS = LINE_BYTES / sizeof(float);

// Whether columns are float32 arrays that the routine can read or write where they are: one
// float after another, each on a float's alignment.
inline bool directColumns(const void* data, Element element, std::ptrdiff_t barStride,
                          std::ptrdiff_t columnStride)
{
    return element == Element::float32 && barStride == FLOAT_BYTES &&
           reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0 &&
           columnStride % FLOAT_BYTES == 0;
}

inline bool directValues(const ColumnsCall& call)
{
    return directColumns(call.values.data, call.values.element, call.values.barStride,
                         call.values.columnStride);
}

inline bool directResults(const ColumnsCall& call)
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

}  // namespace kestrafin::batch
