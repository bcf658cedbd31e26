#include "batch/panel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "batch/elements.h"
#include "batch/kept_scratch.h"
#include "batch/panel_columns.h"
#include "batch/panel_runner.h"
#include "batch/skip.h"
#include "signal/bars.h"

namespace kestrafin::batch {

namespace {

// One period's work on the gathered series: each key's outputs into a buffer by slot, scattered
// back to the rows after every key is run.
class OnePeriod {
public:
    static constexpr bool STORES_ROWS = false;

    explicit OnePeriod(const PanelCall& call) : call_(call) {}

    std::size_t bytesPerRow() const { return sizeof(float); }

    void prepare(unsigned char* own, std::size_t longest, std::size_t workers)
    {
        results_ = reinterpret_cast<float*>(own);
        if (call_.resultElement == ResultElement::float64) {
            unvalued_.assign(call_.rows, 0);
        }
        if (call_.skipMissing) {
            // Each thread's two buffers of a key's bars (see runSkipping).
            compacted_ = std::vector<std::unique_ptr<float[]>>(workers);
            outputs_ = std::vector<std::unique_ptr<float[]>>(workers);
            for (std::size_t worker = 0; worker < workers; ++worker) {
                compacted_[worker].reset(new float[std::max<std::size_t>(longest, 1)]);
                outputs_[worker].reset(new float[std::max<std::size_t>(longest, 1)]);
            }
        }
    }

    // Where the results are float64, each slot without an oscillator is marked in unvalued_,
    // so that it gets noValue itself, not noValue narrowed to a float32 and widened again.
    bool runKey(std::size_t begin, std::int32_t bars, const float* values, std::size_t worker)
    {
        float* const results = results_ + begin;
        const auto noValue = static_cast<float>(call_.noValue);
        std::uint8_t* const unvalued = unvalued_.empty() ? nullptr : unvalued_.data() + begin;
        if (call_.skipMissing) {
            const auto load = [values](std::int32_t bar) { return values[bar]; };
            if (unvalued == nullptr) {
                return runSkipping(
                    bars, call_.period, load,
                    [results](std::int32_t bar, float value, SkipSlot) { results[bar] = value; },
                    compacted_[worker].get(), outputs_[worker].get(), noValue);
            }
            return runSkipping(
                bars, call_.period, load,
                [results, unvalued](std::int32_t bar, float value, SkipSlot slot) {
                    results[bar] = value;
                    unvalued[bar] = slot == SkipSlot::output ? 0 : 1;
                },
                compacted_[worker].get(), outputs_[worker].get(), noValue);
        }
        const std::int32_t warmUp = std::min<std::int32_t>(bars, FIRST_OUTPUT_BAR);
        std::fill(results, results + warmUp, noValue);
        if (unvalued != nullptr) {
            std::fill(unvalued, unvalued + warmUp, std::uint8_t{1});
        }
        return runSeries(values, call_.period, bars, results);
    }

    // Row's output, from slot of the gathered results.
    void store(std::size_t row, std::size_t slot) const
    {
        char* const at = resultAt(call_, row);
        if (unvalued_.empty()) {
            std::memcpy(at, results_ + slot, sizeof(float));
        } else if (unvalued_[slot] != 0) {
            storeNoValue(at, call_.noValue, ResultElement::float64);
        } else {
            storeOutput(at, results_[slot], ResultElement::float64);
        }
    }

private:
    const PanelCall& call_;
    float* results_ = nullptr;
    std::vector<std::unique_ptr<float[]>> compacted_;
    std::vector<std::unique_ptr<float[]>> outputs_;
    std::vector<std::uint8_t> unvalued_;  // by slot, with float64 results: 1 for no oscillator
};

}  // namespace

PanelOutcome runPanel(const PanelCall& call, unsigned threads, const StopCheck& stop)
{
    PanelOutcome asColumns;
    if (runCodesAsColumns(call, threads, stop, asColumns)) {
        return asColumns;
    }
    OnePeriod work(call);
    if (call.rows <= std::numeric_limits<std::uint32_t>::max()) {
        return runPanelWork<std::uint32_t>(call, threads, stop, work);
    }
    return runPanelWork<std::size_t>(call, threads, stop, work);
}

}  // namespace kestrafin::batch
