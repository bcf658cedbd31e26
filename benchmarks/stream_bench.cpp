// kestrafin::Stream: the cost of one bar, against the floor of one platform exp a bar and
// against a host that recomputes the whole history for every new bar.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "kestrafin.h"
#include "kestrafin/stream.hpp"
#include "platform/maths.h"
#include "support/same_value.h"
#include "support/series.h"

namespace {

constexpr std::int32_t PERIOD = 20;

// A price moving in whole cents from 100, as most hosts see.
std::vector<float> prices(std::int32_t count)
{
    return kestrafin::test::randomWalk(count, 20261223, 100.0f, 0.01f, 25);
}

// Seconds taken by work().
template <typename Work>
double secondsOf(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// update per bar, and in the same iteration as many calls of the platform's exp on arguments
// like the transform's: the counter "x exp" is the ratio of the two, paired so that the
// machine's drift cancels.
void BM_StreamUpdate(benchmark::State& state)
{
    constexpr std::int32_t BARS = 100000;
    const std::vector<float> values = prices(BARS);
    std::mt19937 generator(3);
    std::normal_distribution<double> normalised(0.0, 1.0);
    std::vector<double> arguments(values.size());
    for (double& argument : arguments) {
        argument = 2.0 * normalised(generator);
    }
    std::vector<double> exps(arguments.size());
    kestrafin::Stream stream = kestrafin::Stream::fromHistory(values.data(), 1000, PERIOD);
    double ratios = 0.0;
    for (auto _ : state) {
        float last = 0.0f;
        const double streamSeconds = secondsOf([&] {
            for (const float value : values) {
                last = stream.update(value);
            }
        });
        const double expSeconds = secondsOf([&] {
            for (std::size_t bar = 0; bar < arguments.size(); ++bar) {
                exps[bar] = kestrafin::platformExp(arguments[bar]);
            }
        });
        benchmark::DoNotOptimize(last);
        benchmark::DoNotOptimize(exps.data());
        ratios += streamSeconds / expSeconds;
    }
    state.counters["x exp"] = ratios / static_cast<double>(state.iterations());
    state.counters["bars/s"] = benchmark::Counter(static_cast<double>(BARS) * 2,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_StreamPeek(benchmark::State& state)
{
    const std::vector<float> values = prices(100000);
    const kestrafin::Stream stream = kestrafin::Stream::fromHistory(values.data(), 5000, PERIOD);
    std::size_t bar = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stream.peek(values[bar]));
        bar = bar + 1 == values.size() ? 0 : bar + 1;
    }
}

void BM_FromHistory(benchmark::State& state)
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> values = prices(count);
    std::vector<float> results(values.size());
    for (auto _ : state) {
        const kestrafin::Stream stream =
            kestrafin::Stream::fromHistory(values.data(), values.size(), PERIOD, results.data());
        benchmark::DoNotOptimize(stream.bars());
        benchmark::ClobberMemory();
    }
    state.counters["bars/s"] = benchmark::Counter(static_cast<double>(count),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// The last 1,000 bars of a 100,000-bar series: a host that calls Kestrafin over the whole
// history for each new bar, against a stream that takes each bar once.
constexpr std::int32_t SESSION_BARS = 100000;
constexpr std::int32_t NEW_BARS = 1000;

void BM_NewBars_RecomputingHost(benchmark::State& state)
{
    const std::vector<float> values = prices(SESSION_BARS);
    std::vector<float> results(values.size());
    for (auto _ : state) {
        for (std::int32_t count = SESSION_BARS - NEW_BARS + 1; count <= SESSION_BARS; ++count) {
            Kestrafin(values.data(), PERIOD, count, results.data());
        }
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
}

void BM_NewBars_Stream(benchmark::State& state)
{
    const std::vector<float> values = prices(SESSION_BARS);
    const auto warm = static_cast<std::size_t>(SESSION_BARS - NEW_BARS);
    const kestrafin::Stream warmed = kestrafin::Stream::fromHistory(values.data(), warm, PERIOD);
    // The stream must give the host's bits, or the comparison means nothing.
    std::vector<float> results(values.size());
    Kestrafin(values.data(), PERIOD, SESSION_BARS, results.data());
    kestrafin::Stream check = warmed;
    for (std::size_t bar = warm; bar < values.size(); ++bar) {
        if (!kestrafin::test::sameValue(check.update(values[bar]), results[bar])) {
            state.SkipWithError("the stream and the whole call disagree");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        kestrafin::Stream stream = warmed;
        state.ResumeTiming();
        for (std::size_t bar = warm; bar < values.size(); ++bar) {
            benchmark::DoNotOptimize(stream.update(values[bar]));
        }
    }
}

BENCHMARK(BM_StreamUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamPeek);
BENCHMARK(BM_FromHistory)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewBars_RecomputingHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewBars_Stream)->Unit(benchmark::kMicrosecond);

}  // namespace
