// A panel's sweep: a stacked wide frame swept as its columns; any other panel through the panel
// engine, which numbers and gathers each key's rows and scatters the outputs (panel_runner.h),
// each key's series swept as one series of oscillatorSweep.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "batch/elements.h"
#include "batch/panel_call.h"
#include "batch/panel_columns.h"
#include "batch/panel_runner.h"
#include "block/lanes.h"
#include "kestrafin/batch.hpp"
#include "signal/bars.h"
#include "sweep/sweep_parts.h"
#include "sweep/sweep_walk.h"

namespace kestrafin {

namespace {

BatchOutcome refused(const char* reason)
{
    BatchOutcome outcome;
    outcome.status = BatchStatus::invalidArgument;
    outcome.reason = reason;
    return outcome;
}

// Rows stored a period after another: their slots' outputs (40 bytes a row for 10 periods) stay
// in the first level's cache.
constexpr std::size_t STORE_ROWS = 512;

// Each key's gathered series swept for every period, its outputs kept by slot, a slot's periods
// side by side, and scattered to the rows once every key has run: the sweep then writes whole
// lines of memory, and the scatter reads a slot's line and writes each period's results in row
// order. The slots without an oscillator (the warm-up's and, under skip, NaN values') are marked
// in unvalued_ where the results are float64, so that they get noValue itself.
class SweepWork {
public:
    static constexpr bool STORES_ROWS = true;

    SweepWork(const batch::PanelCall& call, const Weights& weights,
              const PanelSweepResults& results)
        : call_(call), weights_(weights), results_(results), lanes_(lanesInUse())
    {
    }

    std::size_t bytesPerRow() const { return weights_.periods * sizeof(float); }

    void prepare(unsigned char* own, std::size_t longest, std::size_t workers)
    {
        outputs_ = reinterpret_cast<float*>(own);
        if (results_.element == ResultElement::float64) {
            unvalued_.assign(call_.rows, 0);
        }
        scratch_.resize(workers);
        for (WorkerScratch& mine : scratch_) {
            mine.smoothed1.resize(weights_.inputGain.size());
            mine.smoothed2.resize(weights_.inputGain.size());
            if (call_.skipMissing) {
                mine.values.resize(longest);
                mine.positions.resize(longest);
            }
        }
    }

    bool runKey(std::size_t begin, std::int32_t bars, const float* values, std::size_t worker)
    {
        WorkerScratch& mine = scratch_[worker];
        const std::size_t periods = weights_.periods;
        float* const outputs = outputs_ + begin * periods;
        std::uint8_t* const unvalued = unvalued_.empty() ? nullptr : unvalued_.data() + begin;
        const auto noValue = static_cast<float>(call_.noValue);
        const auto markNoValue = [&](std::int32_t bar) {
            float* const slot = outputs + static_cast<std::size_t>(bar) * periods;
            std::fill(slot, slot + periods, noValue);
            if (unvalued != nullptr) {
                unvalued[bar] = 1;
            }
        };
        const float* walked = values;
        std::int32_t count = bars;
        const std::int32_t* positions = nullptr;
        if (call_.skipMissing) {
            float* const compacted = mine.values.data();
            std::int32_t* const kept = mine.positions.data();
            count = 0;
            for (std::int32_t bar = 0; bar < bars; ++bar) {
                if (std::isnan(values[bar])) {
                    markNoValue(bar);
                    continue;
                }
                compacted[count] = values[bar];
                kept[count] = bar;
                ++count;
            }
            walked = compacted;
            positions = kept;
        }
        const std::int32_t warmUp = std::min(count, FIRST_OUTPUT_BAR);
        for (std::int32_t bar = 0; bar < warmUp; ++bar) {
            markNoValue(positions == nullptr ? bar : positions[bar]);
        }
        const auto line = static_cast<std::ptrdiff_t>(periods * sizeof(float));
        const SweepRows rows = {reinterpret_cast<char*>(outputs), line,
                                static_cast<std::ptrdiff_t>(sizeof(float)), positions,
                                ResultElement::float32};
        sweepSeriesIn(lanes_, walked, count, mine.started(weights_), rows);
        return true;
    }

    // The rows from first to end: float32 results a period after another over a few rows at a
    // time, each period's column written in row order while the rows' slots stay in cache.
    template <typename Slot>
    void storeRows(std::size_t first, std::size_t end, const Slot* slots) const
    {
        if (!unvalued_.empty()) {
            for (std::size_t row = first; row < end; ++row) {
                store(row, slots[row - first]);
            }
            return;
        }
        const std::size_t periods = weights_.periods;
        for (std::size_t begin = first; begin < end; begin += STORE_ROWS) {
            const std::size_t stop = std::min(end, begin + STORE_ROWS);
            for (std::size_t j = 0; j < periods; ++j) {
                char* const column = static_cast<char*>(results_.data) +
                                     static_cast<std::ptrdiff_t>(j) * results_.periodStride;
                const float* const outputs = outputs_ + j;
                for (std::size_t row = begin; row < stop; ++row) {
                    std::memcpy(column + static_cast<std::ptrdiff_t>(row) * results_.rowStride,
                                outputs + slots[row - first] * periods, sizeof(float));
                }
            }
        }
    }

    void store(std::size_t row, std::size_t slot) const
    {
        char* const at = static_cast<char*>(results_.data) +
                         static_cast<std::ptrdiff_t>(row) * results_.rowStride;
        const float* const outputs = outputs_ + slot * weights_.periods;
        const bool none = !unvalued_.empty() && unvalued_[slot] != 0;
        for (std::size_t j = 0; j < weights_.periods; ++j) {
            char* const into = at + static_cast<std::ptrdiff_t>(j) * results_.periodStride;
            if (none) {
                batch::storeNoValue(into, call_.noValue, results_.element);
            } else {
                batch::storeOutput(into, outputs[j], results_.element);
            }
        }
    }

private:
    const batch::PanelCall& call_;
    const Weights& weights_;
    const PanelSweepResults& results_;
    Lanes lanes_;
    float* outputs_ = nullptr;            // slot s's periods at s * periods
    std::vector<std::uint8_t> unvalued_;  // by slot, with float64 results: 1 for no oscillator
    std::vector<WorkerScratch> scratch_;
};

// A panel that is a row-major dates x keys array (panel_columns.h) swept as its columns, without
// moving its rows: true, outcome saying how it ended. False where it is not one, or where its
// results share memory with its values (which the sweep of columns refuses): nothing written.
bool sweptAsColumns(const batch::PanelCall& call, unsigned threads, const std::int32_t* periods,
                    std::size_t periodCount, const PanelSweepResults& results,
                    const BatchOptions& options, batch::PanelOutcome& outcome)
{
    bool stopped = false;
    std::size_t keys = 0;
    const bool asColumns = batch::codesComeAsColumns(call, keys, threads, options.stop, stopped);
    if (stopped) {
        outcome = batch::PanelOutcome{};
        outcome.stopped = true;
        return true;
    }
    if (!asColumns) {
        return false;
    }
    const auto width = static_cast<std::ptrdiff_t>(keys);
    SeriesView values;
    values.data = call.values;
    values.element = call.element;
    values.bars = call.rows / keys;
    values.series = keys;
    values.barStride = width * call.valueStride;
    values.seriesStride = call.valueStride;
    SweepResultsView into;
    into.data = results.data;
    into.element = results.element;
    into.barStride = width * results.rowStride;
    into.seriesStride = results.rowStride;
    into.periodStride = results.periodStride;
    BatchOptions columns = options;
    columns.threads = threads;
    columns.noValueSlots = NoValue::fill;
    columns.freshResults = false;
    const BatchOutcome swept = oscillatorSweep(values, periods, periodCount, into, columns);
    if (swept.status == BatchStatus::invalidArgument) {
        return false;
    }
    outcome = batch::PanelOutcome{};
    outcome.stopped = swept.status == BatchStatus::stopped;
    outcome.obtained = swept.status != BatchStatus::outOfMemory;
    return true;
}

}  // namespace

BatchOutcome oscillatorPanelSweep(const PanelView& panel, const std::int32_t* periods,
                                  std::size_t periodCount, const PanelSweepResults& results,
                                  const BatchOptions& options)
{
    const BatchOutcome listed = checkPeriods(periods, periodCount);
    if (listed.status != BatchStatus::done) {
        return listed;
    }
    if (panel.rows == 0) {
        return {};
    }
    if (panel.values == nullptr || panel.keys == nullptr || results.data == nullptr ||
        (panel.orderElement != OrderElement::none && panel.order == nullptr)) {
        return refused("a null array with rows");
    }
    try {
        const Weights weights(periods, periodCount);
        batch::PanelCall call{};
        call.results = static_cast<char*>(results.data);
        call.resultElement = results.element;
        call.resultStride = results.rowStride;
        call.period = periods[0];
        call.noValue = options.noValue;
        return batch::runPanelView(
            panel, call, options, false, [&](const batch::PanelCall& coded, unsigned threads) {
                batch::PanelOutcome asColumns;
                if (sweptAsColumns(coded, threads, periods, periodCount, results, options,
                                   asColumns)) {
                    return asColumns;
                }
                SweepWork work(coded, weights, results);
                if (coded.rows <= std::numeric_limits<std::uint32_t>::max()) {
                    return batch::runPanelWork<std::uint32_t>(coded, threads, options.stop, work);
                }
                return batch::runPanelWork<std::size_t>(coded, threads, options.stop, work);
            });
    } catch (const std::bad_alloc&) {
        BatchOutcome outcome;
        outcome.status = BatchStatus::outOfMemory;
        outcome.reason = "memory for a panel sweep's buffers could not be had";
        return outcome;
    }
}

}  // namespace kestrafin
