// The sweep against its floor, paired in one process as the routine's benchmarks are: each
// iteration sweeps a series for a list of periods into a fresh result, then runs the floor that
// any sweep shares, one period's call plus filling a fresh array of the sweep's result size, and
// one period's call alone (into a fresh array of its own). Every repetition reports the ratios
// of their summed times:
//
//   taskset -c 13 build/linux/kestrafin-bench --benchmark_filter=Sweep
//       --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
//
// x_floor is the sweep's time over the floor's, x_one_call over one period's call alone. The
// arguments are the bars, the periods (96: 5 to 100; 10: 10, 20, ... 100; 1: 10) and the lanes (2:
// the widest, AVX-512; 1: the wide, AVX2; 0: the pairs). Fresh arrays are obtained as numpy obtains
// them (FreshFloats).

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "bench_series.h"
#include "bench_timing.h"
#include "block/lanes.h"
#include "kestrafin/batch.hpp"
#include "shared_routine.h"
#include "sweep/sweep_call.h"

namespace {

using kestrafin::bench::sharedRoutine;

// numpy's threshold for asking for huge pages.
constexpr std::size_t HUGE_PAGE_REQUEST_BYTES = std::size_t{1} << 22;

// A fresh array as numpy obtains one: from 4 MiB on, pages never touched before, mapped afresh
// with huge pages asked for; below, from the heap, whose pages a process reuses.
class FreshFloats {
public:
    explicit FreshFloats(std::size_t count) : bytes_(count * sizeof(float))
    {
        if (bytes_ < HUGE_PAGE_REQUEST_BYTES) {
            data_ = new float[count];
            return;
        }
        void* mapped =
            mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            std::fprintf(stderr, "cannot map %zu bytes\n", bytes_);
            std::exit(1);
        }
        madvise(mapped, bytes_, MADV_HUGEPAGE);
        data_ = static_cast<float*>(mapped);
    }
    ~FreshFloats()
    {
        if (bytes_ < HUGE_PAGE_REQUEST_BYTES) {
            delete[] data_;
        } else {
            munmap(data_, bytes_);
        }
    }
    FreshFloats(const FreshFloats&) = delete;
    FreshFloats& operator=(const FreshFloats&) = delete;

    float* data() const { return data_; }

private:
    std::size_t bytes_;
    float* data_ = nullptr;
};

std::vector<std::int32_t> periodList(std::int64_t count)
{
    std::vector<std::int32_t> periods;
    if (count == 96) {
        for (std::int32_t period = 5; period <= 100; ++period) {
            periods.push_back(period);
        }
    } else {
        for (std::int32_t period = 10; static_cast<std::int64_t>(periods.size()) < count;
             period += 10) {
            periods.push_back(period);
        }
    }
    return periods;
}

kestrafin::Lanes lanesOf(std::int64_t arg)
{
    return arg == 2   ? kestrafin::Lanes::widest
           : arg == 1 ? kestrafin::Lanes::wide
                      : kestrafin::Lanes::pairs;
}

using kestrafin::bench::secondsOf;

// Rounds of a million bars or more, so that a short series' round is long beside the clock.
constexpr std::int64_t BARS_PER_ROUND = 1000000;

void BM_Sweep(benchmark::State& state)
{
    const auto bars = static_cast<std::int32_t>(state.range(0));
    const std::vector<std::int32_t> periods = periodList(state.range(1));
    const kestrafin::Lanes lanes = lanesOf(state.range(2));
    if (!kestrafin::lanesAvailable(lanes)) {
        state.SkipWithError("this processor lacks these lanes");
        return;
    }
    const std::vector<float> values = kestrafin::bench::positiveWalk(bars);
    const std::size_t resultCount = static_cast<std::size_t>(bars) * periods.size();
    const int calls = static_cast<int>(std::max<std::int64_t>(1, BARS_PER_ROUND / bars));
    kestrafin::SeriesView view;
    view.data = values.data();
    view.bars = values.size();
    view.series = 1;
    view.barStride = sizeof(float);
    view.seriesStride = static_cast<std::ptrdiff_t>(values.size() * sizeof(float));
    kestrafin::BatchOptions options;
    options.threads = 1;

    double sweep = 0.0;
    double floor = 0.0;
    double oneCall = 0.0;
    for (auto _ : state) {
        const double seconds = secondsOf([&] {
            for (int call = 0; call < calls; ++call) {
                const FreshFloats results(resultCount);
                const kestrafin::BatchOutcome done = kestrafin::sweepIn(
                    lanes, view, periods.data(), periods.size(),
                    kestrafin::SweepResultsView::rowMajor(
                        results.data(), kestrafin::ResultElement::float32, 1, periods.size()),
                    options);
                benchmark::DoNotOptimize(done);
                benchmark::DoNotOptimize(results.data());
            }
        });
        sweep += seconds;
        state.SetIterationTime(seconds);
        const auto call = [&] {
            const FreshFloats results(values.size());
            sharedRoutine()(values.data(), 20, bars, results.data());
            benchmark::DoNotOptimize(results.data());
        };
        floor += secondsOf([&] {
            for (int round = 0; round < calls; ++round) {
                call();
                const FreshFloats filled(resultCount);
                std::fill(filled.data(), filled.data() + resultCount,
                          std::numeric_limits<float>::quiet_NaN());
                benchmark::DoNotOptimize(filled.data());
            }
        });
        oneCall += secondsOf([&] {
            for (int round = 0; round < calls; ++round) {
                call();
            }
        });
    }
    state.counters["x_floor"] = sweep / floor;
    state.counters["x_one_call"] = sweep / oneCall;
    state.counters["outputs/s"] = benchmark::Counter(static_cast<double>(resultCount) * calls,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Sweep)
    ->ArgNames({"bars", "periods", "lanes"})
    ->Args({1000000, 96, 2})
    ->Args({1000000, 96, 1})
    ->Args({1000000, 96, 0})
    ->Args({1000000, 10, 2})
    ->Args({1000000, 1, 2})
    ->Args({1000000, 10, 1})
    ->Args({1000, 96, 2})
    ->Args({1000, 96, 1})
    ->Args({1000, 10, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
