// The public batch calls of columns and of one series, and the pool's and result memory's:
// their arguments checked, the layouts' special cases found (in place, overlapping arrays), and
// the engine's outcome told as a status. The panel call is panel_call.cpp's.

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "batch/array_spans.h"
#include "batch/call_outcomes.h"
#include "batch/columns.h"
#include "batch/elements.h"
#include "batch/kept_scratch.h"
#include "batch/processors.h"
#include "batch/result_memory.h"
#include "batch/skip.h"
#include "batch/task_pool.h"
#include "kestrafin/batch.hpp"

namespace kestrafin {

namespace {

using batch::Bytes;
using batch::ended;
using batch::fromEngine;
using batch::outOfMemory;
using batch::overlap;
using batch::scratchRefused;
using batch::spanOf;

// The most bars one series may have: one call of the routine counts them in a 32-bit signed int.
constexpr auto MOST_BARS = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// A copy of the bytes of span, so that an array read through it is read whole before results
// that overlap it are written; the caller's pointers move by the returned offset.
std::unique_ptr<char[]> copyOf(const Bytes& span)
{
    std::unique_ptr<char[]> copy(new char[span.size]);
    std::memcpy(copy.get(), span.low, span.size);
    return copy;
}

BatchOutcome runColumnsCall(const SeriesView& values, std::int32_t period,
                            const ResultsView& results, const BatchOptions& options)
{
    const Bytes valueBytes = spanOf(values.data, values.bars, values.series, values.barStride,
                                    values.seriesStride, batch::elementBytes(values.element));
    const Bytes resultBytes = spanOf(results.data, values.bars, values.series, results.barStride,
                                     results.seriesStride, batch::resultBytes(results.element));
    const bool inPlace = values.element == Element::float32 &&
                         results.element == ResultElement::float32 && values.data == results.data &&
                         values.barStride == results.barStride &&
                         values.seriesStride == results.seriesStride;
    const char* data = static_cast<const char*>(values.data);
    std::unique_ptr<char[]> copy;
    if (!inPlace && overlap(valueBytes, resultBytes)) {
        // Columns written on one thread may be read on another: a copy is read instead.
        copy = copyOf(valueBytes);
        data = copy.get() + (data - valueBytes.low);
    }
    batch::ColumnsCall call = {{data, values.element, values.barStride, values.seriesStride},
                               {static_cast<char*>(results.data), results.element,
                                results.barStride, results.seriesStride},
                               static_cast<std::int32_t>(values.bars),
                               values.series,
                               period,
                               inPlace,
                               options.noValueSlots == NoValue::fill,
                               options.missing == Missing::skip};
    call.freshResults = options.freshResults;
    call.noValue = options.noValue;
    return fromEngine(batch::runColumns(call, batch::threadsFor(options.threads), options.stop));
}

}  // namespace

BatchOutcome oscillatorColumns(const SeriesView& values, std::int32_t period,
                               const ResultsView& results, const BatchOptions& options)
{
    if (period < 1) {
        return ended(BatchStatus::invalidArgument, "a period below 1");
    }
    if (values.bars == 0 || values.series == 0) {
        return {};
    }
    if (values.data == nullptr || results.data == nullptr) {
        return ended(BatchStatus::invalidArgument, "a null array with bars and series");
    }
    if (values.bars > MOST_BARS) {
        return ended(BatchStatus::invalidArgument, "a series longer than 2^31 - 1 bars");
    }
    try {
        return runColumnsCall(values, period, results, options);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

BatchOutcome oscillatorSeries(const float* values, std::int32_t period, std::size_t count,
                              float* results, Missing missing)
{
    if (period < 1) {
        return ended(BatchStatus::invalidArgument, "a period below 1");
    }
    if (count > MOST_BARS) {
        return ended(BatchStatus::invalidArgument, "a series longer than 2^31 - 1 bars");
    }
    if (count > 0 && (values == nullptr || results == nullptr)) {
        return ended(BatchStatus::invalidArgument, "a null array with bars");
    }
    const auto bars = static_cast<std::int32_t>(count);
    if (missing == Missing::propagate) {
        return batch::runSeries(values, period, bars, results) ? BatchOutcome{} : scratchRefused();
    }
    std::unique_ptr<float[]> scratch(new (std::nothrow) float[2 * count + 1]);
    if (!scratch) {
        return outOfMemory();
    }
    const auto load = [values](std::int32_t bar) { return values[bar]; };
    const auto store = [results](std::int32_t bar, float value, batch::SkipSlot) {
        results[bar] = value;
    };
    const bool obtained =
        batch::runSkipping(bars, period, load, store, scratch.get(), scratch.get() + count,
                           std::numeric_limits<float>::quiet_NaN());
    return obtained ? BatchOutcome{} : scratchRefused();
}

unsigned batchThreads(unsigned threads) { return batch::threadsFor(threads); }

bool runTasks(std::size_t count, unsigned threads,
              const std::function<void(std::size_t index, std::size_t worker)>& task,
              const StopCheck& stop)
{
    return batch::runTasks(count, batch::threadsFor(threads), task, stop);
}

ResultMemory obtainResultMemory(std::size_t bytes)
{
    const batch::ResultBlock block = batch::obtainResultBlock(bytes > 0 ? bytes : 1);
    return {block.data, block.bytes, block.faulted};
}

void releaseResultMemory(const ResultMemory& memory)
{
    batch::ResultBlock block;
    block.data = memory.data;
    block.bytes = memory.bytes;
    batch::releaseResultBlock(block);
}

}  // namespace kestrafin
