/*
 * Computes a sweep: one oscillator for every pairing of series and period, the series shared among
 * threads. oscillatorSweep picks the lanes and enters sweepIn, which wraps sweepChecked and turns
 * a failed allocation into a status. sweepChecked refuses bad arguments before anything is
 * written, then gives each series a task that gathers its values, fills the slots without an
 * output and runs sweepSeriesIn. The weights are shared and only read by the tasks, while the
 * scratch belongs to one worker and has its smoothers' state cleared at each series' start.
 */
#include "sweep/sweep_call.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "batch/elements.h"
#include "signal/bars.h"
#include "signal/smoother.h"
#include "sweep/period_lanes.h"
#include "sweep/sweep_parts.h"
#include "sweep/sweep_walk.h"

namespace kestrafin {

namespace {

// The longest series the routine takes.
constexpr std::size_t LONGEST_SERIES = std::numeric_limits<std::int32_t>::max();

// In a sweep's refusals the two rows are indices into the list of periods; they stay 0 where the
// reason concerns no entry.
BatchOutcome refused(const char* reason, std::size_t firstRow = 0, std::size_t secondRow = 0)
{
    BatchOutcome outcome;
    outcome.status = BatchStatus::invalidArgument;
    outcome.firstRow = firstRow;
    outcome.secondRow = secondRow;
    outcome.reason = reason;
    return outcome;
}

// The bytes an array spans: its lowest address and one past its highest.
struct Span {
    std::uintptr_t low;
    std::uintptr_t high;
};

// Adds (count - 1) * stride, of either sign, to the span of one element.
void widen(Span& span, std::size_t count, std::ptrdiff_t stride)
{
    // count must be at least 1, since count - 1 would wrap at 0; sweepChecked returns on empty
    // lists, bars and series before it calls this. With 100 elements at a stride of -4 the reach
    // is 396 bytes.
    const auto reach = static_cast<std::uintptr_t>(count - 1) *
                       static_cast<std::uintptr_t>(stride < 0 ? -stride : stride);
    if (stride < 0) {
        // Under a negative stride the first element is the highest in memory, so the span grows
        // downwards only.
        span.low -= reach;
    } else {
        span.high += reach;
    }
}

// Both ends are half-open, so arrays that merely touch do not overlap. A span includes the gaps
// its strides leave, so two arrays interleaved in one block count as overlapping.
bool overlap(const Span& a, const Span& b) { return a.low < b.high && b.low < a.high; }

// One series' values as the walk reads them, and under Missing::skip the slot of each.
struct WalkedSeries {
    const float* values;
    std::int32_t count;
    const std::int32_t* positions;
};

// The pointers returned lead into the caller's array or the worker's own buffers, so they hold
// only until that worker gathers its next series. Where values are copied, buffer needs room for
// view.bars, and so does positions under skip.
WalkedSeries gather(const SeriesView& view, std::size_t series, Missing missing,
                    std::vector<float>& buffer, std::vector<std::int32_t>& positions)
{
    const char* const first = static_cast<const char*>(view.data) +
                              static_cast<std::ptrdiff_t>(series) * view.seriesStride;
    const auto bars = static_cast<std::int32_t>(view.bars);
    if (missing == Missing::propagate && view.element == Element::float32 &&
        view.barStride == static_cast<std::ptrdiff_t>(sizeof(float))) {
        return {reinterpret_cast<const float*>(first), bars, nullptr};
    }
    std::size_t count = 0;
    for (std::int32_t bar = 0; bar < bars; ++bar) {
        const float value = batch::elementAt(first + bar * view.barStride, view.element);
        // Valid values are closed up and their bars kept: 1, NaN, 3 gives the values 1, 3, the
        // positions 0, 2 and a count of 2.
        if (missing == Missing::skip) {
            if (std::isnan(value)) {
                continue;
            }
            positions[count] = bar;
        }
        buffer[count] = value;
        ++count;
    }
    return {buffer.data(), static_cast<std::int32_t>(count),
            missing == Missing::skip ? positions.data() : nullptr};
}

// The slots of a series that get no oscillator: under Missing::skip every NaN value's and the
// warm-up's of the valid values; otherwise the warm-up's, where asked.
void writeNoValues(const SweepRows& rows, const WalkedSeries& walked, std::size_t bars,
                   std::size_t periodCount, const BatchOptions& options)
{
    const auto writeRow = [&](std::ptrdiff_t slot) {
        char* const row = rows.base + slot * rows.barStride;
        for (std::size_t j = 0; j < periodCount; ++j) {
            batch::storeNoValue(row + static_cast<std::ptrdiff_t>(j) * rows.periodStride,
                                options.noValue, rows.element);
        }
    };
    // Under skip these slots are written whatever noValueSlots says.
    if (options.missing == Missing::skip) {
        // Slots before the first output bar's, and those between output bars: NaN values.
        const std::int32_t outputs = std::max(walked.count - FIRST_OUTPUT_BAR, 0);
        std::size_t next = 0;
        // Each pass fills the gap before one output bar, and the extra last pass the slots up to
        // the end. With outputs at slots 40 and 43 of 45 bars the passes fill 0 to 39, then 41 and
        // 42, then 44. Without any output the last pass alone fills the whole series.
        for (std::int32_t k = 0; k <= outputs; ++k) {
            const std::size_t end =
                k < outputs ? static_cast<std::size_t>(walked.positions[FIRST_OUTPUT_BAR + k])
                            : bars;
            for (; next < end; ++next) {
                writeRow(static_cast<std::ptrdiff_t>(next));
            }
            next = end + 1;
        }
        return;
    }
    if (options.noValueSlots == NoValue::fill) {
        const auto warmUp = std::min(bars, static_cast<std::size_t>(FIRST_OUTPUT_BAR));
        for (std::size_t bar = 0; bar < warmUp; ++bar) {
            writeRow(static_cast<std::ptrdiff_t>(bar));
        }
    }
}

BatchOutcome sweepChecked(Lanes lanes, const SeriesView& values, const std::int32_t* periods,
                          std::size_t periodCount, const SweepResultsView& results,
                          const BatchOptions& options)
{
    // Checked before the empty case below, so a bad list is refused even when there is nothing to
    // compute.
    const BatchOutcome listed = checkPeriods(periods, periodCount);
    if (listed.status != BatchStatus::done) {
        return listed;
    }
    if (values.bars == 0 || values.series == 0) {
        return {};
    }
    if (values.data == nullptr || results.data == nullptr) {
        return refused("a null array of values or results with bars and series");
    }
    // Bars are counted and their positions kept in 32-bit signed integers, so gather's cast relies
    // on this bound.
    if (values.bars > LONGEST_SERIES) {
        return refused("a series longer than the routine takes (2^31 - 1 bars)");
    }
    const auto valuesLow = reinterpret_cast<std::uintptr_t>(values.data);
    Span valuesSpan = {valuesLow, valuesLow + batch::elementBytes(values.element)};
    widen(valuesSpan, values.bars, values.barStride);
    widen(valuesSpan, values.series, values.seriesStride);
    const auto resultsLow = reinterpret_cast<std::uintptr_t>(results.data);
    Span resultsSpan = {resultsLow, resultsLow + batch::resultBytes(results.element)};
    widen(resultsSpan, values.bars, results.barStride);
    widen(resultsSpan, values.series, results.seriesStride);
    widen(resultsSpan, periodCount, results.periodStride);
    // The walk reads blocks ahead of the one it writes, and a result could also land on the values
    // of a series another worker has yet to read.
    if (overlap(valuesSpan, resultsSpan)) {
        return refused("the results of a sweep share memory with its values");
    }

    const Weights weights(periods, periodCount);
    // This must stay the exact opposite of gather's test for reading in place: otherwise gather
    // would copy into a buffer that was given no size.
    const bool gathers = options.missing == Missing::skip || values.element != Element::float32 ||
                         values.barStride != static_cast<std::ptrdiff_t>(sizeof(float));
    const std::size_t workers = std::min<std::size_t>(batchThreads(options.threads), values.series);
    std::vector<WorkerScratch> scratch(workers);
    for (WorkerScratch& mine : scratch) {
        // The state has the weights' padded length, not the number of periods, as the lanes work
        // in whole groups.
        mine.smoothed1.resize(weights.inputGain.size());
        mine.smoothed2.resize(weights.inputGain.size());
        if (gathers) {
            mine.values.resize(values.bars);
        }
        if (options.missing == Missing::skip) {
            mine.positions.resize(values.bars);
        }
    }
    const auto sweepSeries = [&](std::size_t series, std::size_t worker) {
        // Sharing scratch by worker index relies on no two tasks running at once under the same
        // index.
        WorkerScratch& mine = scratch[worker];
        const WalkedSeries walked =
            gather(values, series, options.missing, mine.values, mine.positions);
        const SweepRows rows = {static_cast<char*>(results.data) +
                                    static_cast<std::ptrdiff_t>(series) * results.seriesStride,
                                results.barStride, results.periodStride, walked.positions,
                                results.element};
        // Fills only slots the walk leaves alone, so neither overwrites the other.
        writeNoValues(rows, walked, values.bars, periodCount, options);
        sweepSeriesIn(lanes, walked.values, walked.count, mine.started(weights), rows);
    };
    // A stop undoes nothing: series already computed keep their results.
    if (!runTasks(values.series, static_cast<unsigned>(workers), sweepSeries, options.stop)) {
        BatchOutcome outcome;
        outcome.status = BatchStatus::stopped;
        outcome.reason = "stopped before every series was computed";
        return outcome;
    }
    return {};
}

}  // namespace

BatchOutcome checkPeriods(const std::int32_t* periods, std::size_t periodCount)
{
    if (periodCount == 0 || periods == nullptr) {
        return refused("no period to compute");
    }
    // started() later casts the number of periods to a 32-bit signed integer.
    if (periodCount > LONGEST_SERIES) {
        return refused("more periods than a sweep takes (2^31 - 1)");
    }
    std::vector<std::pair<std::int32_t, std::size_t>> sorted(periodCount);
    for (std::size_t j = 0; j < periodCount; ++j) {
        if (periods[j] < 1) {
            return refused("a period below 1", j);
        }
        sorted[j] = {periods[j], j};
    }
    // Pairs sort by period and then by index, which makes equal periods neighbours with the
    // earlier index first. For 14, 5, 14 the order is (5, 1), (14, 0), (14, 2), and the refusal
    // names 0 and 2.
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t j = 1; j < periodCount; ++j) {
        if (sorted[j].first == sorted[j - 1].first) {
            return refused("a period given twice", sorted[j - 1].second, sorted[j].second);
        }
    }
    return {};
}

BatchOutcome sweepIn(Lanes lanes, const SeriesView& values, const std::int32_t* periods,
                     std::size_t periodCount, const SweepResultsView& results,
                     const BatchOptions& options)
{
    // The try also covers the sorted copy of the list and the weights, not just the workers'
    // buffers.
    try {
        return sweepChecked(lanes, values, periods, periodCount, results, options);
    } catch (const std::bad_alloc&) {
        BatchOutcome outcome;
        outcome.status = BatchStatus::outOfMemory;
        outcome.reason = "memory for a sweep's buffers could not be had";
        return outcome;
    }
}

BatchOutcome oscillatorSweep(const SeriesView& values, const std::int32_t* periods,
                             std::size_t periodCount, const SweepResultsView& results,
                             const BatchOptions& options)
{
    return sweepIn(lanesInUse(), values, periods, periodCount, results, options);
}

// Periods lie closest together, then series, then bars. For 2 series and 3 periods of float32 the
// strides are 4, 12 and 24 bytes.
SweepResultsView SweepResultsView::rowMajor(void* data, ResultElement element, std::size_t series,
                                            std::size_t periods)
{
    const auto bytes = static_cast<std::ptrdiff_t>(batch::resultBytes(element));
    SweepResultsView view;
    view.data = data;
    view.element = element;
    view.periodStride = bytes;
    view.seriesStride = bytes * static_cast<std::ptrdiff_t>(periods);
    view.barStride = view.seriesStride * static_cast<std::ptrdiff_t>(series);
    return view;
}

}  // namespace kestrafin
