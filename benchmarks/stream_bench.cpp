// kestrafin::Stream: the cost of one bar, against the floor of one platform exp a bar and
// against a host that recomputes the whole history for every new bar; updateMany over 10^6 bars
// against the same bars through update and against the floor; kestrafin::Streams: the cost of
// a bar of 5,000 symbols at once, against 5,000 calls of the platform's exp. Each in the lanes
// in use (bench_lanes.h), as kestrafin_bench.cpp says how to force them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_lanes.h"
#include "bench_series.h"
#include "kestrafin.h"
#include "kestrafin/stream.hpp"
#include "kestrafin/streams.hpp"
#include "platform/maths.h"
#include "signal/difference_normaliser.h"
#include "support/same_value.h"
#include "support/scenarios.h"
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
    if (!kestrafin::bench::inLanesAsked(state)) {
        return;
    }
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
    if (!kestrafin::bench::inLanesAsked(state)) {
        return;
    }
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
    if (!kestrafin::bench::inLanesAsked(state)) {
        return;
    }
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
    if (!kestrafin::bench::inLanesAsked(state)) {
        return;
    }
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
    if (!kestrafin::bench::inLanesAsked(state)) {
        return;
    }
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

// A live universe: symbols (the benchmark's argument, 5,000 the case that matters) each its own
// cent walk, warmed on WARM_BARS bars.
constexpr std::int32_t WARM_BARS = 200;
// The bars that follow, given round after round forwards and then backwards, so that every bar
// moves a price by whole cents as the walk does.
constexpr std::int32_t CYCLE_BARS = 64;

struct Universe {
    std::vector<std::vector<float>> walks;  // per symbol, WARM_BARS + CYCLE_BARS values
    std::vector<std::vector<float>> bars;   // per bar of the cycle, one value per symbol
    std::vector<std::vector<double>> exps;  // per bar, the transform's argument per symbol
};

Universe universe(std::size_t symbols)
{
    Universe u;
    constexpr std::int32_t LENGTH = WARM_BARS + CYCLE_BARS;
    for (std::size_t symbol = 0; symbol < symbols; ++symbol) {
        u.walks.push_back(kestrafin::test::randomWalk(
            LENGTH, static_cast<std::uint32_t>(1000 + symbol), 100.0f, 0.01f, 25));
    }
    // The cycle: bars WARM_BARS .. LENGTH - 1, then back down to WARM_BARS + 1.
    std::vector<std::int32_t> order;
    for (std::int32_t bar = WARM_BARS; bar < LENGTH; ++bar) {
        order.push_back(bar);
    }
    for (std::int32_t bar = LENGTH - 2; bar > WARM_BARS; --bar) {
        order.push_back(bar);
    }
    for (const std::int32_t bar : order) {
        std::vector<float> values;
        std::vector<double> arguments;
        for (const std::vector<float>& walk : u.walks) {
            values.push_back(walk[static_cast<std::size_t>(bar)]);
            // The transform's argument at this bar of the walk read forwards, 2x for x the
            // normalised difference: what the set's exps are given, near enough.
            double window[kestrafin::WINDOW_LENGTH];
            for (std::int32_t slot = 0; slot < kestrafin::WINDOW_LENGTH; ++slot) {
                const auto at = static_cast<std::size_t>(bar - kestrafin::WINDOW_LENGTH + 1 + slot);
                window[slot] = kestrafin::differenceOf(walk[at], walk[at - 2]);
            }
            const double normalised = kestrafin::normalisedDifference(
                kestrafin::DifferenceWindow{window}, window[kestrafin::WINDOW_LENGTH - 1]);
            arguments.push_back(normalised + normalised);
        }
        u.bars.push_back(values);
        u.exps.push_back(arguments);
    }
    return u;
}

// Its loop is aligned to a cache line, as the floor of kestrafin_bench.cpp is.
__attribute__((noinline, optimize("align-loops=64"))) void expRound(const double* arguments,
                                                                    std::size_t count, double* exps)
{
    for (std::size_t i = 0; i < count; ++i) {
        exps[i] = kestrafin::platformExp(arguments[i]);
    }
    benchmark::DoNotOptimize(exps);
    benchmark::ClobberMemory();
}

// One bar of every stream of the set by Streams::update, and in the same iteration as many calls of
// the platform's exp on the arguments the set's transforms take at that bar: "x exp" is the
// ratio of their summed times, paired so that the machine's drift cancels.
// Times round(bar, results), one bar of every symbol, paired in each iteration with a round of
// as many exp calls on the same arguments; reports the ratio, and the time and exp a stream.
template <typename Round>
void pairedWithExp(benchmark::State& state, const Universe& u, Round round)
{
    if (!kestrafin::bench::inLanesAsked(state)) {
        return;
    }
    const std::size_t symbols = u.walks.size();
    std::vector<float> results(symbols);
    std::vector<double> exps(symbols);
    double roundSeconds = 0.0;
    double expSeconds = 0.0;
    std::size_t bar = 0;
    for (auto _ : state) {
        roundSeconds += secondsOf([&] { round(bar, results.data()); });
        benchmark::DoNotOptimize(results.data());
        expSeconds += secondsOf([&] { expRound(u.exps[bar].data(), symbols, exps.data()); });
        bar = bar + 1 == u.bars.size() ? 0 : bar + 1;
    }
    const double streamBars =
        static_cast<double>(state.iterations()) * static_cast<double>(symbols);
    state.counters["x exp"] = roundSeconds / expSeconds;
    state.counters["ns/stream"] = roundSeconds * 1e9 / streamBars;
    state.counters["exp ns"] = expSeconds * 1e9 / streamBars;
}

void BM_StreamsUpdate(benchmark::State& state)
{
    const Universe u = universe(static_cast<std::size_t>(state.range(0)));
    kestrafin::Streams set(0, PERIOD);
    for (const std::vector<float>& walk : u.walks) {
        set.add(kestrafin::Stream::fromHistory(walk.data(), WARM_BARS, PERIOD));
    }
    pairedWithExp(state, u, [&](std::size_t bar, float* results) {
        set.update(u.bars[bar].data(), results);
    });
}

// The same bars through one Stream::update per symbol, as a host looping over its streams.
void BM_StreamsAsSingleUpdates(benchmark::State& state)
{
    const Universe u = universe(static_cast<std::size_t>(state.range(0)));
    std::vector<kestrafin::Stream> streams;
    for (const std::vector<float>& walk : u.walks) {
        streams.push_back(kestrafin::Stream::fromHistory(walk.data(), WARM_BARS, PERIOD));
    }
    pairedWithExp(state, u, [&](std::size_t bar, float* results) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            results[i] = streams[i].update(u.bars[bar][i]);
        }
    });
}

// updateMany of 10^6 bars on a stream warmed on 1,000, paired in each iteration with the same
// bars through a loop of update and with as many calls of the platform's exp on arguments like
// the transform's: x_exp_floor is updateMany's time over the floor's, loop_x_exp_floor the
// loop's, loop_over_many how many times longer the loop takes (ratios of summed times, so that
// the machine's drift cancels). The iteration time is updateMany's alone.
constexpr std::int32_t MANY_WARM_BARS = 1000;
constexpr std::int32_t MANY_BARS = 1000000;

void BM_StreamUpdateMany(benchmark::State& state, std::vector<float> (*series)(std::int32_t))
{
    if (!kestrafin::bench::inLanesAsked(state)) {
        return;
    }
    const std::vector<float> values = series(MANY_WARM_BARS + MANY_BARS);
    const float* bars = values.data() + MANY_WARM_BARS;
    const kestrafin::Stream warmed =
        kestrafin::Stream::fromHistory(values.data(), MANY_WARM_BARS, PERIOD);
    const std::vector<double> arguments = kestrafin::bench::expArguments(MANY_BARS);
    std::vector<double> exps(arguments.size());
    std::vector<float> many(MANY_BARS);
    std::vector<float> looped(MANY_BARS);
    const auto manyRound = [&] {
        kestrafin::Stream stream = warmed;
        stream.updateMany(bars, MANY_BARS, many.data());
        benchmark::DoNotOptimize(stream.bars());
    };
    const auto loopRound = [&] {
        kestrafin::Stream stream = warmed;
        for (std::int32_t bar = 0; bar < MANY_BARS; ++bar) {
            looped[static_cast<std::size_t>(bar)] = stream.update(bars[bar]);
        }
        benchmark::DoNotOptimize(stream.bars());
    };
    // A fast wrong answer measures nothing.
    manyRound();
    loopRound();
    if (!kestrafin::test::identicalBits(many.data(), looped.data(), many.size())) {
        state.SkipWithError("updateMany and the loop of update disagree");
        return;
    }
    double manySeconds = 0.0;
    double loopSeconds = 0.0;
    double floorSeconds = 0.0;
    for (auto _ : state) {
        const double seconds = secondsOf(manyRound);
        state.SetIterationTime(seconds);
        manySeconds += seconds;
        benchmark::ClobberMemory();
        loopSeconds += secondsOf(loopRound);
        benchmark::ClobberMemory();
        floorSeconds +=
            secondsOf([&] { expRound(arguments.data(), arguments.size(), exps.data()); });
    }
    state.counters["x_exp_floor"] = manySeconds / floorSeconds;
    state.counters["loop_x_exp_floor"] = loopSeconds / floorSeconds;
    state.counters["loop_over_many"] = loopSeconds / manySeconds;
    state.counters["bars/s"] =
        benchmark::Counter(MANY_BARS, benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<float> mixedMagnitudes(std::int32_t count)
{
    return kestrafin::test::everyMagnitude(count, 7);
}

BENCHMARK(BM_StreamUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamPeek);
BENCHMARK_CAPTURE(BM_StreamUpdateMany, PositiveWalk, kestrafin::bench::positiveWalk)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamUpdateMany, MixedMagnitudes, mixedMagnitudes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FromHistory)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewBars_RecomputingHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewBars_Stream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamsUpdate)->Arg(5000)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamsAsSingleUpdates)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
