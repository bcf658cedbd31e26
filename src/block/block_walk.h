#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "block/block_stages.h"
#include "block/lanes.h"
#include "block/walk_starts.h"
#include "block/wide_lanes.h"
#include "block/widest_lanes.h"
#include "signal/bars.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "walk/results_output.h"

namespace kestrafin {

// The oscillator a block of bars at a time, its kernels and full steps those of Lanes
// (PairLanes or WideLanes): the same bits as runBarByBar for every input, but it reads ahead of
// what it writes, so values and the results must not share memory, with one exception: a
// value is read (in stage one) before its bar's output is written (in stage three, two blocks
// on), so the outputs may replace the values, slot for slot. history holds count slots, of
// which the walk uses the first WINDOW_SLOTS at most; period > 0. Output is an output sink such
// as ResultsOutput. Start is SeriesStart, which compiles away, or a ResumedWalk*. Always
// inlined into runBlocksInPairs, runBlocksInWide and their resumed twins, so that everything it
// inlines is compiled for the lanes of each.
//
// The blocks move through three stages: summed, then normalised, then transformed and smoothed.
// Each pass over the bars advances three consecutive blocks by one stage each, so that the
// divisions and square roots of one, the exponentials of the next and the smoothing recursion
// of the third, which use different parts of the processor and do not wait on each other, are
// issued together and overlap.
template <typename Lanes, typename Output, typename Start>
inline __attribute__((always_inline)) void walkBlocks(const float* values, std::int32_t period,
                                                      std::int32_t count, DifferenceHistory history,
                                                      const Output& output, Start start)
{
    static_assert(
        std::is_same<Start, SeriesStart>::value || std::is_same<Start, ResumedWalk*>::value,
        "a walk starts at a series' first bar or where a stream stands");
    if (count <= DIFFERENCE_LAG) {
        return;
    }
    double* const window = history;
    SumCarry carry = startWindow<Lanes>(start, values, count, window);
    if (count <= firstBlockBar(start)) {
        return;
    }

    const SmootherCoefficients coefficients = startCoefficients(start, period);
    const FastestExp exponential = resolvedFastestExp();
    SmootherState state = startSmoother(start);
    Block blocks[3];
    Block* summed = &blocks[0];
    Block* normalised = &blocks[1];
    Block* transformed = &blocks[2];
    normalised->count = 0;
    transformed->count = 0;
    const auto smoothBar = [&](std::int32_t bar) {
        output(transformed->first + bar, transformed->sumsThenNormalised[bar],
               smootherAdvance(coefficients, state, transformed->transformed()[bar]));
    };
    // The bars of the summed and the normalised block whose exps a full pass calls apart
    // (WideLanes::normaliseCommonFullStep), bit k for bar k. In lanes that do, a block's
    // normalised values are also written to its transformed values' slots as the exps'
    // arguments, each tiny one replaced, a pass ahead of their calls.
    std::uint64_t summedTiny = 0;
    std::uint64_t normalisedTiny = 0;
    std::int32_t nextFirst = firstBlockBar(start);
    for (;;) {
        summed->first = nextFirst;
        summed->count = std::min(BLOCK_BARS, count - nextFirst);
        nextFirst += summed->count;
        if (summed->count > 0) {
            sumBlock<Lanes>(values, window, carry, *summed);
        }
        const double* const differences = ownDifferences(window);
        if (summed->count == BLOCK_BARS && normalised->count == BLOCK_BARS &&
            transformed->count == BLOCK_BARS) {
            // Three full blocks, as everywhere but near the ends of a series: no bar to check.
            // The filter's inputs, which do not wait on its recursion, are formed two bars to a
            // pair; only the recursion goes bar by bar.
            static_assert(FULL_STEP_BARS == 4, "a full step smooths two pairs of bars");
            const std::int32_t first = transformed->first;
            const double* const ownNormalised = transformed->sumsThenNormalised;
            double* const fromBefore = transformed->transformedFromBefore;
            fromBefore[0] = state.previousTransformed;
            summedTiny = 0;
            for (std::int32_t j = 0; j < BLOCK_BARS; j += FULL_STEP_BARS) {
                if constexpr (Lanes::TINY_CALLED_APART) {
                    if (j % Lanes::NORMALISE_STEP_BARS == 0) {
                        summedTiny |= std::uint64_t{Lanes::normaliseCommonFullStep(
                                          differences + j, summed->sumsThenNormalised + j,
                                          summed->transformed() + j)}
                                      << j;
                    }
                    Lanes::transformFullStep(exponential, normalised->transformed() + j,
                                             normalised->transformed() + j);
                } else {
                    if (j % Lanes::NORMALISE_STEP_BARS == 0) {
                        Lanes::normaliseFullStep(differences + j, summed->sumsThenNormalised + j);
                    }
                    Lanes::transformFullStep(exponential, normalised->sumsThenNormalised + j,
                                             normalised->transformed() + j);
                }
                const Pair early = smootherInputPair(coefficients, loadPair(fromBefore + j),
                                                     loadPair(fromBefore + j + 1));
                const Pair late = smootherInputPair(coefficients, loadPair(fromBefore + j + 2),
                                                    loadPair(fromBefore + j + 3));
                const double inputs[FULL_STEP_BARS] = {firstOf(early), secondOf(early),
                                                       firstOf(late), secondOf(late)};
                for (std::int32_t k = 0; k < FULL_STEP_BARS; ++k) {
                    output(first + j + k, ownNormalised[j + k],
                           smootherFeedback(coefficients, state, inputs[k]));
                }
            }
            state.previousTransformed = fromBefore[BLOCK_BARS];
            transformTinyBars(exponential, *normalised, normalisedTiny);
        } else {
            // One pass covers the longest of the three blocks (only the last block is short).
            const std::int32_t passLength =
                std::max(transformed->count, std::max(normalised->count, summed->count));
            if (passLength == 0) {
                finishWalk(start, window, count, state);
                return;
            }
            summedTiny = 0;
            for (std::int32_t j = 0; j < passLength; j += 2) {
                if (j < summed->count) {
                    normaliseBars(differences, *summed, j);
                    if constexpr (Lanes::TINY_CALLED_APART) {
                        // The exp arguments that a full pass may call on next, none replaced.
                        std::copy(summed->sumsThenNormalised + j,
                                  summed->sumsThenNormalised + std::min(j + 2, summed->count),
                                  summed->transformed() + j);
                    }
                }
                if (j < normalised->count) {
                    transformBars(*normalised, j);
                }
                for (std::int32_t bar = j; bar < j + 2 && bar < transformed->count; ++bar) {
                    smoothBar(bar);
                }
            }
        }
        normalisedTiny = summedTiny;
        Block* const done = transformed;
        transformed = normalised;
        normalised = summed;
        summed = done;
    }
}

// The block path in pairs.
template <typename Output>
void runBlocksInPairs(const float* values, std::int32_t period, std::int32_t count,
                      DifferenceHistory history, const Output& output)
{
    walkBlocks<PairLanes>(values, period, count, history, output, SeriesStart{});
}

// The block path in pairs, resumed where a stream stands.
template <typename Output>
void resumeBlocksInPairs(const float* values, std::int32_t period, std::int32_t count,
                         DifferenceHistory history, const Output& output, ResumedWalk* start)
{
    walkBlocks<PairLanes>(values, period, count, history, output, start);
}

#if KESTRAFIN_WIDE_LANES
// The block path in wide lanes, the whole walk compiled for AVX2; only where
// lanesAvailable(Lanes::wide).
template <typename Output>
KESTRAFIN_WIDE void runBlocksInWide(const float* values, std::int32_t period, std::int32_t count,
                                    DifferenceHistory history, const Output& output)
{
    walkBlocks<WideLanes>(values, period, count, history, output, SeriesStart{});
}

// The block path in wide lanes, resumed where a stream stands; only where
// lanesAvailable(Lanes::wide).
template <typename Output>
KESTRAFIN_WIDE void resumeBlocksInWide(const float* values, std::int32_t period, std::int32_t count,
                                       DifferenceHistory history, const Output& output,
                                       ResumedWalk* start)
{
    walkBlocks<WideLanes>(values, period, count, history, output, start);
}

// The block path in the widest lanes, the whole walk compiled for AVX-512; only where
// lanesAvailable(Lanes::widest).
template <typename Output>
KESTRAFIN_WIDEST void runBlocksInWidest(const float* values, std::int32_t period,
                                        std::int32_t count, DifferenceHistory history,
                                        const Output& output)
{
    walkBlocks<WidestLanes>(values, period, count, history, output, SeriesStart{});
}

// The block path in the widest lanes, resumed where a stream stands; only where
// lanesAvailable(Lanes::widest).
template <typename Output>
KESTRAFIN_WIDEST void resumeBlocksInWidest(const float* values, std::int32_t period,
                                           std::int32_t count, DifferenceHistory history,
                                           const Output& output, ResumedWalk* start)
{
    walkBlocks<WidestLanes>(values, period, count, history, output, start);
}
#endif

// The block path's walks in each kind of lanes, in the order of Lanes: from a series' start,
// and resumed where a stream stands (two tables, so that a library that never resumes a walk
// holds no such code). Where this build has no wide lanes, the pairs stand in their entries,
// which are then never taken.
template <typename Output>
using RunBlocks = void (*)(const float*, std::int32_t, std::int32_t, DifferenceHistory,
                           const Output&);
template <typename Output>
using ResumeBlocks = void (*)(const float*, std::int32_t, std::int32_t, DifferenceHistory,
                              const Output&, ResumedWalk*);

#if KESTRAFIN_WIDE_LANES
template <typename Output>
constexpr RunBlocks<Output> RUN_BLOCKS[] = {runBlocksInPairs<Output>, runBlocksInWide<Output>,
                                            runBlocksInWidest<Output>};
template <typename Output>
constexpr ResumeBlocks<Output> RESUME_BLOCKS[] = {
    resumeBlocksInPairs<Output>, resumeBlocksInWide<Output>, resumeBlocksInWidest<Output>};
#else
template <typename Output>
constexpr RunBlocks<Output> RUN_BLOCKS[] = {runBlocksInPairs<Output>, runBlocksInPairs<Output>,
                                            runBlocksInPairs<Output>};
template <typename Output>
constexpr ResumeBlocks<Output> RESUME_BLOCKS[] = {
    resumeBlocksInPairs<Output>, resumeBlocksInPairs<Output>, resumeBlocksInPairs<Output>};
#endif

// The block path in the given lanes, which must be available.
template <typename Output>
void runBlocksIn(Lanes lanes, const float* values, std::int32_t period, std::int32_t count,
                 DifferenceHistory history, const Output& output)
{
    inLanes(RUN_BLOCKS<Output>, lanes)(values, period, count, history, output);
}

// The block path in the given lanes, resumed where a stream stands; the lanes must be available.
// values[0 .. count - 1] are the resumed walk's bars (count >= 3), each output bar's sink called
// with its index there.
template <typename Output>
void resumeBlocksIn(Lanes lanes, const float* values, std::int32_t period, std::int32_t count,
                    DifferenceHistory history, const Output& output, ResumedWalk* start)
{
    inLanes(RESUME_BLOCKS<Output>, lanes)(values, period, count, history, output, start);
}

// The block path in the lanes in use (lanesInUse).
template <typename Output>
void runBlocks(const float* values, std::int32_t period, std::int32_t count,
               DifferenceHistory history, const Output& output)
{
    runBlocksIn(lanesInUse(), values, period, count, history, output);
}

extern template void runBlocks<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                              DifferenceHistory, const ResultsOutput&);
#if KESTRAFIN_WIDE_LANES
extern template void runBlocksInWide<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                                    DifferenceHistory, const ResultsOutput&);
extern template void runBlocksInWidest<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                                      DifferenceHistory, const ResultsOutput&);
#endif

}  // namespace kestrafin
