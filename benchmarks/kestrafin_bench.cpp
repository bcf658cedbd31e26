// The public routine against what bounds it, paired in one process: each iteration runs a round
// of the routine, then a round of each rival on the same work, and every repetition reports the
// ratios of their summed times, so that a shared machine's drift moves both sides alike. The
// rivals are the floor that any exact implementation shares (one call of the platform's exp per
// output bar), the same floor through glibc's errno-free entry to exp, which the routine calls
// where it has it (the same bits, less work a call), the bar-by-bar walk that defines the
// oscillator, and, for the one-output call, a plain transcription. Run pinned to one core, with
// repetitions, and read the medians:
//
//   taskset -c 13 build/linux/kestrafin-bench --benchmark_repetitions=9
//       --benchmark_report_aggregates_only=true
//
// x_exp_floor is the routine's time over the floor's, on the same normally distributed arguments
// for every series; x_own_exp_floor over the floor on the series' own transform arguments, the
// very exps a transcription calls on it (exp's time depends on its argument: its paths for tiny
// arguments and others, taken at random, cost it mispredicted branches); x_errno_free_floor over
// the errno-free floor's (where there is no such entry both floors call exp), x_transcription
// over the transcription's; walk_over_routine is how many times longer the bar-by-bar walk takes.
// The InLanes cases are the block path alone. Every case computes in the lanes that
// KESTRAFIN_LANES names (kestrafin/lanes.hpp), or the processor's own, and is labelled with
// them; a name that cannot be honoured skips every case with the reason. Each kind against the
// floor, one run a kind:
//
//   for lanes in pairs wide widest; do KESTRAFIN_LANES=$lanes taskset -c 13
//       build/linux/kestrafin-bench --benchmark_filter=InLanes --benchmark_repetitions=9
//       --benchmark_report_aggregates_only=true; done

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bench_lanes.h"
#include "bench_series.h"
#include "bench_timing.h"
#include "block/block_walk.h"
#include "platform/maths.h"
#include "shared_routine.h"
#include "signal/bars.h"
#include "support/reference_oscillator.h"
#include "support/same_value.h"
#include "support/scenarios.h"
#include "walk/bar_walk.h"

namespace {

constexpr std::int32_t PERIOD = 20;
// A host session's calls: one for every new bar, each over the whole series so far.
constexpr std::int32_t SESSION_FIRST_COUNT = 1000;
constexpr std::int32_t SESSION_LAST_COUNT = 6000;
// The smallest count with an output: one output bar.
constexpr std::int32_t ONE_OUTPUT_COUNT = kestrafin::FIRST_OUTPUT_BAR + 1;
// Calls per round for the one-output case, so that a round is long beside the clock's own cost.
constexpr int ONE_OUTPUT_CALLS = 2000;

using kestrafin::bench::sharedRoutine;

void Kestrafin(const float* values, std::int32_t period, std::int32_t count, float* results)
{
    sharedRoutine()(values, period, count, results);
}

using kestrafin::bench::crossingZero;
using kestrafin::bench::expArguments;
using kestrafin::bench::positiveWalk;

// Values of every magnitude from 2^-40 to 2^40 and both signs, whose differences mix huge moves
// with tiny low bits: the exact carried sum is never proven and every window is summed afresh.
std::vector<float> mixedMagnitudes(std::int32_t count)
{
    return kestrafin::test::everyMagnitude(count, 7);
}

std::int32_t outputBars(std::int32_t count)
{
    return count > kestrafin::FIRST_OUTPUT_BAR ? count - kestrafin::FIRST_OUTPUT_BAR : 0;
}

// Its loop is aligned to a cache line: left where the linker happens to put it, the same loop
// took from 5.7 to 6.6 ns a call between two builds of this program.
__attribute__((noinline, optimize("align-loops=64"))) void expFloor(
    const std::vector<double>& arguments, std::int32_t bars, double* exps)
{
    for (std::int32_t bar = 0; bar < bars; ++bar) {
        exps[bar] = kestrafin::platformExp(arguments[static_cast<std::size_t>(bar)]);
    }
    benchmark::DoNotOptimize(exps);
    benchmark::ClobberMemory();
}

// The same floor through the entry the routine calls (kestrafin::fastestExp).
__attribute__((noinline, optimize("align-loops=64"))) void errnoFreeExpFloor(
    const std::vector<double>& arguments, std::int32_t bars, double* exps)
{
    for (std::int32_t bar = 0; bar < bars; ++bar) {
        exps[bar] = kestrafin::fastestExp(arguments[static_cast<std::size_t>(bar)]);
    }
    benchmark::DoNotOptimize(exps);
    benchmark::ClobberMemory();
}

// One round of each contender; an empty rival is not run.
struct Rounds {
    std::function<void()> routine;
    std::function<void()> expFloor;
    std::function<void()> ownExpFloor;
    std::function<void()> errnoFreeExpFloor;
    std::function<void()> barByBar;
    std::function<void()> transcription;
};

using kestrafin::bench::secondsOf;

// The iteration time is the routine's alone; the ratios are of sums over the repetition.
// The bar-by-bar walk, ten times slower than the routine, runs every WALK_EVERY iterations, so that
// a repetition does not take ten times as long; its ratio is of the mean round times.
constexpr int WALK_EVERY = 4;

void runPaired(benchmark::State& state, const Rounds& rounds, double barsPerRound)
{
    double routine = 0.0;
    double floor = 0.0;
    double ownFloor = 0.0;
    double errnoFreeFloor = 0.0;
    double walk = 0.0;
    double transcription = 0.0;
    int iterations = 0;
    int walks = 0;
    for (auto _ : state) {
        const double seconds = secondsOf(rounds.routine);
        routine += seconds;
        state.SetIterationTime(seconds);
        if (rounds.expFloor) {
            floor += secondsOf(rounds.expFloor);
        }
        if (rounds.ownExpFloor) {
            ownFloor += secondsOf(rounds.ownExpFloor);
        }
        if (rounds.errnoFreeExpFloor) {
            errnoFreeFloor += secondsOf(rounds.errnoFreeExpFloor);
        }
        if (rounds.barByBar && iterations % WALK_EVERY == 0) {
            walk += secondsOf(rounds.barByBar);
            ++walks;
        }
        if (rounds.transcription) {
            transcription += secondsOf(rounds.transcription);
        }
        ++iterations;
    }
    if (floor > 0.0) {
        state.counters["x_exp_floor"] = routine / floor;
    }
    if (ownFloor > 0.0) {
        state.counters["x_own_exp_floor"] = routine / ownFloor;
    }
    if (errnoFreeFloor > 0.0) {
        state.counters["x_errno_free_floor"] = routine / errnoFreeFloor;
    }
    if (walks > 0) {
        state.counters["walk_over_routine"] = (walk / walks) / (routine / iterations);
    }
    if (transcription > 0.0) {
        state.counters["x_transcription"] = routine / transcription;
    }
    state.counters["bars/s"] =
        benchmark::Counter(barsPerRound, benchmark::Counter::kIsIterationInvariantRate);
}

// The calls of one round, by their counts: one call over a whole series, a host session's calls
// over ever longer prefixes of it, or many calls with one output bar each.
using Calls = std::vector<std::int32_t>;

Calls hostSessionCalls()
{
    Calls calls;
    for (std::int32_t count = SESSION_FIRST_COUNT; count <= SESSION_LAST_COUNT; ++count) {
        calls.push_back(count);
    }
    return calls;
}

// The contenders timed against the floor: the shipped routine, and the block path alone in the
// lanes in use (the SSE2 pairs, as the 32-bit DLL and processors without AVX2 run it; the AVX2
// lanes, as processors without AVX-512 run them; the AVX-512 lanes), through the same boundary as
// the routine (one scratch block, and the walk's choice).
void shippedRoutine(const float* values, std::int32_t count, float* results)
{
    Kestrafin(values, PERIOD, count, results);
}

void lanesAlone(const float* values, std::int32_t count, float* results)
{
    // Obtained afresh, not filled, as the routine obtains its block.
    const std::unique_ptr<double[]> block(new double[static_cast<std::size_t>(count)]);
    kestrafin::runBlocks(values, PERIOD, count, block.get(), kestrafin::ResultsOutput{results});
}

// The plain transcription as a host would call it from a library of its own: compiled apart from
// its callers, with nothing of their constant period and count folded into it.
__attribute__((noipa)) void transcribedRoutine(const float* values, std::int32_t count,
                                               float* results)
{
    kestrafin::test::referenceOscillator(values, PERIOD, count, results);
}

enum class Transcription { skipped, timed };

// Times the calls of the contender over values, paired with the floor on the same output bars
// and with the bar-by-bar walk (and the transcription, when asked) making the same calls. A fast
// wrong answer measures nothing: the contender must first agree with the walk on the longest call.
template <typename Contender>
void runCalls(benchmark::State& state, const std::vector<float>& values, const Calls& calls,
              Contender contender, Transcription transcription = Transcription::skipped)
{
    if (!kestrafin::bench::inLanesAsked(state)) {
        return;
    }
    const std::int32_t longest = *std::max_element(calls.begin(), calls.end());
    std::vector<float> results(values.size(), kestrafin::test::SENTINEL);
    std::vector<float> walked(values.size(), kestrafin::test::SENTINEL);
    std::vector<float> transcribed(values.size());
    std::vector<double> history(values.size());
    const auto walk = [&](std::int32_t count) {
        kestrafin::runBarByBar(values.data(), PERIOD, count, history.data(),
                               kestrafin::ResultsOutput{walked.data()});
    };
    contender(values.data(), longest, results.data());
    walk(longest);
    if (!kestrafin::test::sameValues(results.data(), walked.data(), values.size())) {
        state.SkipWithError("the contender and the bar-by-bar walk disagree");
        return;
    }
    const std::vector<double> arguments = expArguments(outputBars(longest));
    // The transform's own arguments on these values, bar for bar: the exps a transcription calls.
    std::vector<double> ownArguments;
    ownArguments.reserve(arguments.size());
    kestrafin::runBarByBar(values.data(), PERIOD, longest, history.data(),
                           [&](std::int32_t, double normalised, double) {
                               ownArguments.push_back(normalised + normalised);
                           });
    std::vector<double> exps(arguments.size());
    Rounds rounds;
    rounds.routine = [&] {
        for (const std::int32_t count : calls) {
            contender(values.data(), count, results.data());
            benchmark::ClobberMemory();
        }
    };
    rounds.expFloor = [&] {
        for (const std::int32_t count : calls) {
            expFloor(arguments, outputBars(count), exps.data());
        }
    };
    rounds.ownExpFloor = [&] {
        for (const std::int32_t count : calls) {
            expFloor(ownArguments, outputBars(count), exps.data());
        }
    };
    rounds.errnoFreeExpFloor = [&] {
        for (const std::int32_t count : calls) {
            errnoFreeExpFloor(arguments, outputBars(count), exps.data());
        }
    };
    rounds.barByBar = [&] {
        for (const std::int32_t count : calls) {
            walk(count);
            benchmark::ClobberMemory();
        }
    };
    if (transcription == Transcription::timed) {
        rounds.transcription = [&] {
            for (const std::int32_t count : calls) {
                transcribedRoutine(values.data(), count, transcribed.data());
                benchmark::ClobberMemory();
            }
        };
    }
    double bars = 0.0;
    for (const std::int32_t count : calls) {
        bars += count;
    }
    runPaired(state, rounds, bars);
}

// One call over a whole series of state.range(0) bars.
void oneCall(benchmark::State& state, std::vector<float> (*series)(std::int32_t))
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    runCalls(state, series(count), Calls{count}, shippedRoutine);
}

void BM_PositiveWalk(benchmark::State& state) { oneCall(state, positiveWalk); }
void BM_CrossingZero(benchmark::State& state) { oneCall(state, crossingZero); }
void BM_MixedMagnitudes(benchmark::State& state) { oneCall(state, mixedMagnitudes); }

// One call over a whole series in the lanes in use alone.
void oneCallInLanes(benchmark::State& state, std::vector<float> (*series)(std::int32_t))
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    runCalls(state, series(count), Calls{count}, lanesAlone);
}

void BM_PositiveWalkInLanes(benchmark::State& state) { oneCallInLanes(state, positiveWalk); }
void BM_MixedMagnitudesInLanes(benchmark::State& state) { oneCallInLanes(state, mixedMagnitudes); }

// A host that recomputes its chart at every new bar: calls over the first 1,000 bars, the first
// 1,001, and so on to 6,000.
void BM_HostSession(benchmark::State& state)
{
    runCalls(state, positiveWalk(SESSION_LAST_COUNT), hostSessionCalls(), shippedRoutine);
}

// The smallest useful call, one output bar, where the fixed cost of a call is all there is:
// against a plain transcription that allocates, derives the filter and sums one window.
void BM_OneOutput(benchmark::State& state)
{
    runCalls(state, positiveWalk(ONE_OUTPUT_COUNT), Calls(ONE_OUTPUT_CALLS, ONE_OUTPUT_COUNT),
             shippedRoutine, Transcription::timed);
}

BENCHMARK(BM_PositiveWalk)
    ->Arg(1000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PositiveWalkInLanes)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedMagnitudesInLanes)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossingZero)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedMagnitudes)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostSession)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneOutput)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
