// The panel sweep against its floor and against a panel call a period, paired in one process:
// each iteration sweeps a long panel (keys x dates, each date's keys in an order of its own, so
// that it is not a stacked wide frame) for 10 periods into a fresh rows x periods result, a
// period's results contiguous (a DataFrame's columns); then runs the floor, one period's panel
// call plus filling a fresh array of the sweep's result size; then a panel call a period.
//
//   build/linux/kestrafin-bench --benchmark_filter=PanelSweep --benchmark_repetitions=9
//       --benchmark_report_aggregates_only=true
//
// x_floor is the sweep's time over the floor's, x_calls over the panel calls'. The arguments
// are the keys, the dates and the threads (0: every processor). A fresh array is a new[] of
// its size, which the C library maps afresh at these sizes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "bench_series.h"
#include "bench_timing.h"
#include "kestrafin/batch.hpp"

namespace {

struct LongPanel {
    std::vector<float> values;
    std::vector<std::int32_t> codes;
};

LongPanel shuffledDates(std::size_t keys, std::size_t dates)
{
    LongPanel panel;
    const std::vector<float> walk = kestrafin::bench::positiveWalk(
        static_cast<std::int32_t>(std::min<std::size_t>(keys * dates, 1U << 24)));
    std::vector<std::int32_t> order(keys);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(3);
    for (std::size_t date = 0; date < dates; ++date) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::int32_t key : order) {
            const std::size_t at = static_cast<std::size_t>(key) * dates + date;
            panel.values.push_back(walk[at % walk.size()]);
            panel.codes.push_back(key);
        }
    }
    return panel;
}

using kestrafin::bench::secondsOf;

void BM_PanelSweep(benchmark::State& state)
{
    const auto keys = static_cast<std::size_t>(state.range(0));
    const auto dates = static_cast<std::size_t>(state.range(1));
    const LongPanel panel = shuffledDates(keys, dates);
    const std::size_t rows = panel.values.size();
    const std::vector<std::int32_t> periods = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    const std::size_t resultCount = rows * periods.size();
    kestrafin::PanelView view;
    view.values = panel.values.data();
    view.valueStride = sizeof(float);
    view.rows = rows;
    view.keys = panel.codes.data();
    view.keyElement = kestrafin::KeyElement::code32;
    view.keyStride = sizeof(std::int32_t);
    view.keyCount = keys;
    kestrafin::BatchOptions options;
    options.threads = static_cast<unsigned>(state.range(2));

    double sweep = 0.0;
    double floor = 0.0;
    double calls = 0.0;
    for (auto _ : state) {
        const double seconds = secondsOf([&] {
            const std::unique_ptr<float[]> results(new float[resultCount]);
            const kestrafin::PanelSweepResults into = {
                results.get(), kestrafin::ResultElement::float32, sizeof(float),
                static_cast<std::ptrdiff_t>(rows * sizeof(float))};
            benchmark::DoNotOptimize(kestrafin::oscillatorPanelSweep(
                view, periods.data(), periods.size(), into, options));
            benchmark::DoNotOptimize(results.get());
        });
        sweep += seconds;
        state.SetIterationTime(seconds);
        const auto call = [&](std::int32_t period) {
            const std::unique_ptr<float[]> results(new float[rows]);
            const kestrafin::PanelResults into = {results.get(), kestrafin::ResultElement::float32,
                                                  sizeof(float)};
            benchmark::DoNotOptimize(kestrafin::oscillatorPanel(view, period, into, options));
            benchmark::DoNotOptimize(results.get());
        };
        floor += secondsOf([&] {
            call(20);
            const std::unique_ptr<float[]> filled(new float[resultCount]);
            std::fill(filled.get(), filled.get() + resultCount,
                      std::numeric_limits<float>::quiet_NaN());
            benchmark::DoNotOptimize(filled.get());
        });
        calls += secondsOf([&] {
            for (const std::int32_t period : periods) {
                call(period);
            }
        });
    }
    state.counters["x_floor"] = sweep / floor;
    state.counters["x_calls"] = sweep / calls;
}

BENCHMARK(BM_PanelSweep)
    ->ArgNames({"keys", "dates", "threads"})
    ->Args({2500, 1000, 1})
    ->Args({2500, 1000, 0})
    ->Args({50, 20000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
