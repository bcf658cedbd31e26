#pragma once

#include <algorithm>
#include <cstdint>

#include "block/block_stages.h"
#include "signal/bars.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "walk/results_output.h"

namespace kestrafin {

// The oscillator a block of bars at a time: the same bits as runBarByBar for every input, but
// it reads ahead of what it writes, so values and the results must not share memory.
// history holds count slots; period > 0. Output is an output sink such as ResultsOutput.
//
// The blocks move through three stages: summed, then normalised, then transformed and smoothed.
// Each pass over two bars at a time advances three consecutive blocks by one stage each, so that
// the divisions and square roots of one, the exponentials of the next and the smoothing
// recursion of the third, which use different parts of the processor and do not wait on each
// other, are issued together and overlap.
template <typename Output>
void runBlocks(const float* values, std::int32_t period, std::int32_t count,
               DifferenceHistory history, const Output& output)
{
    if (count <= DIFFERENCE_LAG) {
        return;
    }
    const std::int32_t warmUpEnd = std::min(count, FIRST_OUTPUT_BAR);
    recordDifferences(values, history, DIFFERENCE_LAG, warmUpEnd - DIFFERENCE_LAG);
    if (count <= FIRST_OUTPUT_BAR) {
        return;
    }

    const SmootherCoefficients coefficients = deriveCoefficients(period);
    SmootherState state = {0.0, 0.0, 0.0};
    SumCarry carry = NO_CARRY;
    Block blocks[3];
    Block* summed = &blocks[0];
    Block* normalised = &blocks[1];
    Block* transformed = &blocks[2];
    normalised->count = 0;
    transformed->count = 0;
    std::int32_t nextFirst = FIRST_OUTPUT_BAR;
    for (;;) {
        summed->first = nextFirst;
        summed->count = std::min(BLOCK_BARS, count - nextFirst);
        nextFirst += summed->count;
        if (summed->count > 0) {
            sumBlock(values, history, carry, *summed);
        }
        // One pass covers the longest of the three blocks (only the last block is short).
        const std::int32_t passLength =
            std::max(transformed->count, std::max(normalised->count, summed->count));
        if (passLength == 0) {
            return;
        }
        for (std::int32_t j = 0; j < passLength; j += 2) {
            if (j < summed->count) {
                normaliseBars(history, *summed, j);
            }
            if (j < normalised->count) {
                transformBars(*normalised, j);
            }
            for (std::int32_t bar = j; bar < j + 2 && bar < transformed->count; ++bar) {
                output(transformed->first + bar, transformed->sumsThenNormalised[bar],
                       smootherAdvance(coefficients, state, transformed->transformed[bar]));
            }
        }
        Block* const done = transformed;
        transformed = normalised;
        normalised = summed;
        summed = done;
    }
}

extern template void runBlocks<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                              DifferenceHistory, const ResultsOutput&);

}  // namespace kestrafin
