// A panel's sweep: the panel engine numbers and gathers each key's rows (panel_runner.h), and
// each key's series is swept as one series of oscillatorSweep, its outputs written straight to
// the rows through the row of each slot.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "batch/elements.h"
#include "batch/panel_call.h"
#include "batch/panel_runner.h"
#include "block/lanes.h"
#include "kestrafin/batch.hpp"
#include "signal/bars.h"
#include "sweep/sweep_parts.h"
#include "sweep/sweep_walk.h"

namespace kestrafin {

namespace {

// The most rows of a panel sweep: the walk takes the row of each bar as a 32-bit signed integer.
constexpr std::size_t MOST_ROWS = std::numeric_limits<std::int32_t>::max();

BatchOutcome refused(const char* reason)
{
    BatchOutcome outcome;
    outcome.status = BatchStatus::invalidArgument;
    outcome.reason = reason;
    return outcome;
}

// Each key's gathered series swept for every period, its rows written as it goes: noValue for
// the warm-up's rows and, under skip, for the rows of NaN values.
class SweepWork {
public:
    static constexpr bool ROW_OF_EVERY_SLOT = true;

    SweepWork(const batch::PanelCall& call, const Weights& weights,
              const PanelSweepResults& results)
        : call_(call), weights_(weights), results_(results), lanes_(lanesInUse())
    {
    }

    std::size_t bytesPerRow() const { return 0; }

    void prepare(unsigned char*, std::size_t longest, std::size_t workers)
    {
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

    bool runKey(std::size_t, std::size_t, std::int32_t bars, const float* values,
                const std::uint32_t* rowOf, std::size_t worker)
    {
        WorkerScratch& mine = scratch_[worker];
        // Rows are fewer than 2^31: each fits an int32 as it is.
        const auto* walkedRows = reinterpret_cast<const std::int32_t*>(rowOf);
        const float* walked = values;
        std::int32_t count = bars;
        if (call_.skipMissing) {
            float* const compacted = mine.values.data();
            std::int32_t* const positions = mine.positions.data();
            count = 0;
            for (std::int32_t bar = 0; bar < bars; ++bar) {
                if (std::isnan(values[bar])) {
                    writeNoValue(rowOf[bar]);
                    continue;
                }
                compacted[count] = values[bar];
                positions[count] = static_cast<std::int32_t>(rowOf[bar]);
                ++count;
            }
            walked = compacted;
            walkedRows = positions;
        }
        const std::int32_t warmUp = std::min(count, FIRST_OUTPUT_BAR);
        for (std::int32_t bar = 0; bar < warmUp; ++bar) {
            writeNoValue(static_cast<std::size_t>(walkedRows[bar]));
        }
        const SweepRows rows = {static_cast<char*>(results_.data), results_.rowStride,
                                results_.periodStride, walkedRows, results_.element};
        sweepSeriesIn(lanes_, walked, count, mine.started(weights_), rows);
        return true;
    }

    void store(std::size_t, std::size_t) const {}

private:
    void writeNoValue(std::size_t row) const
    {
        char* const at = static_cast<char*>(results_.data) +
                         static_cast<std::ptrdiff_t>(row) * results_.rowStride;
        for (std::size_t j = 0; j < weights_.periods; ++j) {
            batch::storeNoValue(at + static_cast<std::ptrdiff_t>(j) * results_.periodStride,
                                call_.noValue, results_.element);
        }
    }

    const batch::PanelCall& call_;
    const Weights& weights_;
    const PanelSweepResults& results_;
    Lanes lanes_;
    std::vector<WorkerScratch> scratch_;
};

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
    if (panel.rows > MOST_ROWS) {
        return refused("a panel sweep of more than 2^31 - 1 rows");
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
                SweepWork work(coded, weights, results);
                return batch::runPanelWork<std::uint32_t>(coded, threads, options.stop, work);
            });
    } catch (const std::bad_alloc&) {
        BatchOutcome outcome;
        outcome.status = BatchStatus::outOfMemory;
        outcome.reason = "memory for a panel sweep's buffers could not be had";
        return outcome;
    }
}

}  // namespace kestrafin
