// The public batch calls: their arguments checked, the layouts' special cases found (in place,
// overlapping arrays, strided keys), and the engine's outcome told as a status.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "batch/columns.h"
#include "batch/elements.h"
#include "batch/identifiers.h"
#include "batch/kept_scratch.h"
#include "batch/panel.h"
#include "batch/panel_call.h"
#include "batch/panel_columns.h"
#include "batch/panel_runs.h"
#include "batch/processors.h"
#include "batch/result_memory.h"
#include "batch/skip.h"
#include "batch/task_pool.h"
#include "kestrafin/batch.hpp"

namespace kestrafin {

namespace {

// The most bars one series may have: one call of the routine counts them in a 32-bit signed int.
constexpr auto MOST_BARS = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

BatchOutcome ended(BatchStatus status, const char* reason = "")
{
    BatchOutcome outcome;
    outcome.status = status;
    outcome.reason = reason;
    return outcome;
}

BatchOutcome outOfMemory() { return ended(BatchStatus::outOfMemory, "no memory for the call"); }

BatchOutcome scratchRefused()
{
    return ended(BatchStatus::outOfMemory, "no memory for the routine's scratch (8 bytes a bar)");
}

// The bytes an array spans, lowest first.
struct Bytes {
    const char* low = nullptr;
    std::size_t size = 0;
};

Bytes spanOf(const void* data, std::size_t bars, std::size_t series, std::ptrdiff_t barStride,
             std::ptrdiff_t seriesStride, std::size_t elementBytes)
{
    if (bars == 0 || series == 0) {
        return {};
    }
    const std::ptrdiff_t acrossBars = static_cast<std::ptrdiff_t>(bars - 1) * barStride;
    const std::ptrdiff_t acrossSeries = static_cast<std::ptrdiff_t>(series - 1) * seriesStride;
    const std::ptrdiff_t low =
        std::min<std::ptrdiff_t>(0, acrossBars) + std::min<std::ptrdiff_t>(0, acrossSeries);
    const std::ptrdiff_t high = std::max<std::ptrdiff_t>(0, acrossBars) +
                                std::max<std::ptrdiff_t>(0, acrossSeries) +
                                static_cast<std::ptrdiff_t>(elementBytes);
    return {static_cast<const char*>(data) + low, static_cast<std::size_t>(high - low)};
}

bool overlap(const Bytes& a, const Bytes& b)
{
    const auto first = reinterpret_cast<std::uintptr_t>(a.low);
    const auto second = reinterpret_cast<std::uintptr_t>(b.low);
    return a.size > 0 && b.size > 0 && first < second + b.size && second < first + a.size;
}

// A copy of the bytes of span, so that an array read through it is read whole before results
// that overlap it are written; the caller's pointers move by the returned offset.
std::unique_ptr<char[]> copyOf(const Bytes& span)
{
    std::unique_ptr<char[]> copy(new char[span.size]);
    std::memcpy(copy.get(), span.low, span.size);
    return copy;
}

BatchOutcome fromEngine(const batch::Outcome& outcome)
{
    if (outcome.stopped) {
        return ended(BatchStatus::stopped, "stopped");
    }
    if (!outcome.obtained) {
        return scratchRefused();
    }
    return {};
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

// Keys or orders of an element of bytes each, contiguous: where they are, or copied into owner.
const void* contiguous(const void* data, std::ptrdiff_t stride, std::size_t bytes, std::size_t rows,
                       std::unique_ptr<char[]>& owner)
{
    if (stride == static_cast<std::ptrdiff_t>(bytes) || rows == 0) {
        return data;
    }
    owner.reset(new char[rows * bytes]);
    for (std::size_t row = 0; row < rows; ++row) {
        std::memcpy(owner.get() + row * bytes,
                    static_cast<const char*>(data) + static_cast<std::ptrdiff_t>(row) * stride,
                    bytes);
    }
    return owner.get();
}

std::size_t codeBytes(KeyElement element)
{
    switch (element) {
    case KeyElement::code8: return 1;
    case KeyElement::code16: return 2;
    case KeyElement::code32:
    case KeyElement::identifier32: return 4;
    case KeyElement::code64:
    case KeyElement::identifier64: return 8;
    }
    return 8;
}

BatchOutcome runPanelCall(const PanelView& panel, std::int32_t period, const PanelResults& results,
                          const BatchOptions& options)
{
    const Bytes valueBytes = spanOf(panel.values, panel.rows, 1, panel.valueStride, 0,
                                    batch::elementBytes(panel.element));
    const Bytes resultBytes =
        spanOf(results.data, panel.rows, 1, results.stride, 0, batch::resultBytes(results.element));
    batch::PanelCall call{};
    call.results = static_cast<char*>(results.data);
    call.resultElement = results.element;
    call.resultStride = results.stride;
    call.period = period;
    call.freshResults = options.freshResults;
    call.mayOverlap = overlap(valueBytes, resultBytes);
    call.noValue = options.noValue;
    return batch::runPanelView(panel, call, options, true,
                               [&](const batch::PanelCall& coded, unsigned threads) {
                                   return batch::runPanel(coded, threads, options.stop);
                               });
}

}  // namespace

namespace batch {

BatchOutcome runPanelView(const PanelView& panel, PanelCall call, const BatchOptions& options,
                          bool whereRowsLie, const PanelRun& run)
{
    const std::size_t rows = panel.rows;
    const unsigned threads = batch::threadsFor(options.threads);
    std::unique_ptr<char[]> keyCopy;
    std::unique_ptr<char[]> orderCopy;
    const std::size_t bytes = codeBytes(panel.keyElement);
    call.orderKind = batch::OrderKind::Rows;
    call.order = nullptr;
    if (panel.orderElement != OrderElement::none) {
        const bool narrow = panel.orderElement == OrderElement::int32;
        call.orderKind = narrow                                      ? batch::OrderKind::Int32
                         : panel.orderElement == OrderElement::int64 ? batch::OrderKind::Int64
                                                                     : batch::OrderKind::Float64;
        call.order = contiguous(panel.order, panel.orderStride, narrow ? 4 : 8, rows, orderCopy);
    }
    call.values = static_cast<const char*>(panel.values);
    call.element = panel.element;
    call.valueStride = panel.valueStride;
    call.codes = contiguous(panel.keys, panel.keyStride, bytes, rows, keyCopy);
    call.codeBytes = bytes;
    call.rows = rows;
    call.keys = panel.keyCount;
    call.skipMissing = options.missing == Missing::skip;
    const bool identifiers = panel.keyElement == KeyElement::identifier64 ||
                             panel.keyElement == KeyElement::identifier32;
    // A frame sorted by key needs no numbering nor moving of its rows: each key's run is one
    // series where it lies. Nor does a stacked wide frame's: its columns are its keys.
    batch::PanelOutcome whereTheyLie;
    if (whereRowsLie &&
        batch::runKeysInRuns(call, identifiers, threads, options.stop, whereTheyLie)) {
        return fromEngine(whereTheyLie);
    }
    batch::NumberedKeys numbered;
    if (identifiers) {
        if (whereRowsLie &&
            batch::runIdentifiersAsColumns(call, threads, options.stop, whereTheyLie)) {
            return fromEngine(whereTheyLie);
        }
        if (rows > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            return ended(BatchStatus::invalidArgument,
                         "a panel of identifiers has more rows than 2^31 - 1");
        }
        numbered = batch::numberIdentifiers(call.codes, bytes, rows, threads, options.stop);
        if (numbered.stopped) {
            return ended(BatchStatus::stopped, "stopped");
        }
        call.codes = numbered.codes.get();
        call.codeBytes = sizeof(std::int32_t);
        call.keys = numbered.keys;
    }
    const batch::PanelOutcome ran = run(call, threads);
    if (ran.unkeyed) {
        BatchOutcome outcome =
            ended(BatchStatus::invalidArgument, "a panel key code outside 0 to keys - 1 at row");
        outcome.firstRow = ran.unkeyedRow;
        return outcome;
    }
    if (ran.tooLong) {
        BatchOutcome outcome =
            ended(BatchStatus::invalidArgument, "more than 2^31 - 1 rows for one panel key");
        outcome.key = ran.longKey;
        return outcome;
    }
    if (ran.duplicate) {
        BatchOutcome outcome =
            ended(BatchStatus::duplicateOrder, "two rows of one key with the same order");
        outcome.firstRow = ran.firstRow;
        outcome.secondRow = ran.secondRow;
        return outcome;
    }
    return fromEngine(ran);
}

}  // namespace batch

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

BatchOutcome oscillatorPanel(const PanelView& panel, std::int32_t period,
                             const PanelResults& results, const BatchOptions& options)
{
    if (period < 1) {
        return ended(BatchStatus::invalidArgument, "a period below 1");
    }
    if (panel.rows == 0) {
        return {};
    }
    if (panel.values == nullptr || panel.keys == nullptr || results.data == nullptr ||
        (panel.orderElement != OrderElement::none && panel.order == nullptr)) {
        return ended(BatchStatus::invalidArgument, "a null array with rows");
    }
    try {
        return runPanelCall(panel, period, results, options);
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
