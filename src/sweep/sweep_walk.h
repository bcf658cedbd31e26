#pragma once

// Precision: the block path's stages form each bar's normalised and transformed values once, in
// the scalar chain's operations and order; the smoothers of all periods then read the same
// transformed values, each in its own lane (period_lanes.h).

#include <algorithm>
#include <cstdint>

#include "block/block_stages.h"
#include "block/lanes.h"
#include "signal/bars.h"
#include "sweep/period_lanes.h"

namespace kestrafin {

// The oscillator of one series for every period of bank, a block of bars at a time: each block
// summed, normalised and transformed by the stages of Lanes (PairLanes, WideLanes or
// WidestLanes), then smoothed for every period in lanes of Number. Only a block of transformed
// values is held, whatever the number of periods. values and the results must not share memory.
// bank's state is 0.0 at the start; walked bar b's outputs go to rows.row(b).
template <typename Lanes, typename Number>
inline __attribute__((always_inline)) void walkSweep(const float* values, std::int32_t count,
                                                     const PeriodBank& bank, const SweepRows& rows)
{
    if (count <= DIFFERENCE_LAG) {
        return;
    }
    double window[WINDOW_SLOTS];
    SumCarry carry = recordWarmUp<Lanes>(values, count, window);
    const FastestExp exponential = resolvedFastestExp();
    Block block;
    double previousTransformed = 0.0;
    for (std::int32_t first = FIRST_OUTPUT_BAR; first < count; first += BLOCK_BARS) {
        block.first = first;
        block.count = std::min(BLOCK_BARS, count - first);
        sumBlock<Lanes>(values, window, carry, block);
        const double* const differences = ownDifferences(window);
        if (block.count == BLOCK_BARS) {
            for (std::int32_t j = 0; j < BLOCK_BARS; j += Lanes::NORMALISE_STEP_BARS) {
                Lanes::normaliseFullStep(differences + j, block.sumsThenNormalised + j);
            }
            for (std::int32_t j = 0; j < BLOCK_BARS; j += FULL_STEP_BARS) {
                Lanes::transformFullStep(exponential, block.sumsThenNormalised + j,
                                         block.transformed() + j);
            }
        } else {
            for (std::int32_t j = 0; j < block.count; j += 2) {
                normaliseBars(differences, block, j);
            }
            for (std::int32_t j = 0; j < block.count; j += 2) {
                transformBars(block, j);
            }
        }
        block.transformedFromBefore[0] = previousTransformed;
        previousTransformed = block.transformed()[block.count - 1];
        smoothBlock<Number>(bank, block.transformedFromBefore, block.first, block.count, rows);
    }
}

// walkSweep in the given lanes, which must be available; count <= 2^31 - 1.
void sweepSeriesIn(BlockLanes lanes, const float* values, std::int32_t count,
                   const PeriodBank& bank, const SweepRows& rows);

}  // namespace kestrafin
