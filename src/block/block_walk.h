#pragma once

#include <algorithm>
#include <cstdint>

#include "block/block_stages.h"
#include "block/lanes.h"
#include "block/wide_lanes.h"
#include "signal/bars.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "walk/results_output.h"

namespace kestrafin {

// The oscillator a block of bars at a time, its kernels and full steps those of Lanes
// (PairLanes or WideLanes): the same bits as runBarByBar for every input, but it reads ahead of
// what it writes, so values and the results must not share memory. history holds count slots,
// of which the walk uses the first WINDOW_SLOTS at most; period > 0. Output is an output sink
// such as ResultsOutput. Always inlined into runBlocksInPairs and runBlocksInWide, so that
// everything it inlines is compiled for the lanes of each.
//
// The blocks move through three stages: summed, then normalised, then transformed and smoothed.
// Each pass over the bars advances three consecutive blocks by one stage each, so that the
// divisions and square roots of one, the exponentials of the next and the smoothing recursion
// of the third, which use different parts of the processor and do not wait on each other, are
// issued together and overlap.
template <typename Lanes, typename Output>
inline __attribute__((always_inline)) void walkBlocks(const float* values, std::int32_t period,
                                                      std::int32_t count, DifferenceHistory history,
                                                      const Output& output)
{
    if (count <= DIFFERENCE_LAG) {
        return;
    }
    double* const window = history;
    SumCarry carry = recordWarmUp<Lanes>(values, count, window);
    if (count <= FIRST_OUTPUT_BAR) {
        return;
    }

    const SmootherCoefficients coefficients = deriveCoefficients(period);
    SmootherState state = {0.0, 0.0, 0.0};
    Block blocks[3];
    Block* summed = &blocks[0];
    Block* normalised = &blocks[1];
    Block* transformed = &blocks[2];
    normalised->count = 0;
    transformed->count = 0;
    const auto smoothBar = [&](std::int32_t bar) {
        output(transformed->first + bar, transformed->sumsThenNormalised[bar],
               smootherAdvance(coefficients, state, transformed->transformed[bar]));
    };
    std::int32_t nextFirst = FIRST_OUTPUT_BAR;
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
            for (std::int32_t j = 0; j < BLOCK_BARS; j += FULL_STEP_BARS) {
                Lanes::normaliseFullStep(differences + j, summed->sumsThenNormalised + j);
                Lanes::transformFullStep(normalised->sumsThenNormalised + j,
                                         normalised->transformed + j);
                for (std::int32_t bar = j; bar < j + FULL_STEP_BARS; ++bar) {
                    smoothBar(bar);
                }
            }
        } else {
            // One pass covers the longest of the three blocks (only the last block is short).
            const std::int32_t passLength =
                std::max(transformed->count, std::max(normalised->count, summed->count));
            if (passLength == 0) {
                return;
            }
            for (std::int32_t j = 0; j < passLength; j += 2) {
                if (j < summed->count) {
                    normaliseBars(differences, *summed, j);
                }
                if (j < normalised->count) {
                    transformBars(*normalised, j);
                }
                for (std::int32_t bar = j; bar < j + 2 && bar < transformed->count; ++bar) {
                    smoothBar(bar);
                }
            }
        }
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
    walkBlocks<PairLanes>(values, period, count, history, output);
}

#if KESTRAFIN_WIDE_LANES
// The block path in wide lanes, the whole walk compiled for AVX2; only where
// wideLanesAvailable().
template <typename Output>
KESTRAFIN_WIDE void runBlocksInWide(const float* values, std::int32_t period, std::int32_t count,
                                    DifferenceHistory history, const Output& output)
{
    walkBlocks<WideLanes>(values, period, count, history, output);
}
#endif

// The block path in the given lanes; wide lanes must be available.
template <typename Output>
void runBlocksIn(BlockLanes lanes, const float* values, std::int32_t period, std::int32_t count,
                 DifferenceHistory history, const Output& output)
{
#if KESTRAFIN_WIDE_LANES
    if (lanes == BlockLanes::wide) {
        runBlocksInWide(values, period, count, history, output);
        return;
    }
#else
    static_cast<void>(lanes);
#endif
    runBlocksInPairs(values, period, count, history, output);
}

// The block path in the fastest lanes this processor has.
template <typename Output>
void runBlocks(const float* values, std::int32_t period, std::int32_t count,
               DifferenceHistory history, const Output& output)
{
    runBlocksIn(fastestLanes(), values, period, count, history, output);
}

extern template void runBlocks<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                              DifferenceHistory, const ResultsOutput&);
#if KESTRAFIN_WIDE_LANES
extern template void runBlocksInWide<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                                    DifferenceHistory, const ResultsOutput&);
#endif

}  // namespace kestrafin
