// Bars per second of the public routine, of the bar-by-bar walk that defines it, and of the
// floor that any exact implementation shares: one call of the platform's exp per output bar.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kestrafin.h"
#include "platform/maths.h"
#include "support/same_value.h"
#include "support/scenarios.h"
#include "walk/bar_walk.h"

namespace {

constexpr std::int32_t PERIOD = 20;

// A price moving in whole cents from 100, as most hosts see: the exact running sum holds.
std::vector<float> randomWalk(std::int32_t count)
{
    return kestrafin::test::randomWalk(count, 20261222, 100.0f, 0.01f, 25);
}

// Values of every magnitude and sign, whose differences mix huge moves with tiny low bits:
// the exact running sum is never proven and every window is summed afresh.
std::vector<float> neverExact(std::int32_t count)
{
    return kestrafin::test::everyMagnitude(count, 7);
}

void setBarsPerSecond(benchmark::State& state, std::int32_t count)
{
    state.counters["bars/s"] = benchmark::Counter(static_cast<double>(count),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void publicRoutine(benchmark::State& state, std::vector<float> (*series)(std::int32_t))
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> values = series(count);
    std::vector<float> results(values.size());
    // A fast wrong answer measures nothing: the routine must first agree with the walk.
    std::vector<float> walked(values.size());
    std::vector<double> history(values.size());
    Kestrafin(values.data(), PERIOD, count, results.data());
    kestrafin::runBarByBar(values.data(), PERIOD, count, history.data(),
                           kestrafin::ResultsOutput{walked.data()});
    if (!kestrafin::test::sameValues(results.data(), walked.data(), results.size())) {
        state.SkipWithError("the routine and the bar-by-bar walk disagree");
        return;
    }
    for (auto _ : state) {
        Kestrafin(values.data(), PERIOD, count, results.data());
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    setBarsPerSecond(state, count);
}

void BM_Kestrafin_RandomWalk(benchmark::State& state) { publicRoutine(state, randomWalk); }
void BM_Kestrafin_NeverExact(benchmark::State& state) { publicRoutine(state, neverExact); }

void BM_BarByBar_RandomWalk(benchmark::State& state)
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> values = randomWalk(count);
    std::vector<float> results(values.size());
    std::vector<double> history(values.size());
    const kestrafin::ResultsOutput output = {results.data()};
    for (auto _ : state) {
        kestrafin::runBarByBar(values.data(), PERIOD, count, history.data(), output);
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    setBarsPerSecond(state, count);
}

// The platform's exp on arguments like the transform's, 2x for x normalised, one per bar.
void BM_ExpFloor(benchmark::State& state)
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    std::mt19937 generator(3);
    std::normal_distribution<double> normalised(0.0, 1.0);
    std::vector<double> arguments(static_cast<std::size_t>(count));
    for (double& argument : arguments) {
        argument = 2.0 * normalised(generator);
    }
    std::vector<double> exps(arguments.size());
    for (auto _ : state) {
        for (std::size_t bar = 0; bar < arguments.size(); ++bar) {
            exps[bar] = kestrafin::platformExp(arguments[bar]);
        }
        benchmark::DoNotOptimize(exps.data());
        benchmark::ClobberMemory();
    }
    setBarsPerSecond(state, count);
}

#define KESTRAFIN_SIZES \
    ->Arg(1000)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_Kestrafin_RandomWalk) KESTRAFIN_SIZES;
BENCHMARK(BM_Kestrafin_NeverExact) KESTRAFIN_SIZES;
BENCHMARK(BM_BarByBar_RandomWalk) KESTRAFIN_SIZES;
BENCHMARK(BM_ExpFloor) KESTRAFIN_SIZES;

}  // namespace
