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
// WidestLanes), then smoothed for every period in lanes of Number. Only three blocks of
// normalised and transformed values are held, whatever the number of periods. values and the
// results must not share memory. bank's state is 0.0 at the start; walked bar b's outputs go to
// rows.row(b).
//
// As in walkBlocks, each pass advances three consecutive blocks by one stage each: normalised,
// transformed, and smoothed for every period, a chunk of groups of lanes after another (with
// their weights and state loaded once a block). The stages are not interleaved step by step as
// in walkBlocks: the exponentials' calls leave no register to the smoothers, which would then
// load and store their state every step (measured slower for 10 periods as for 96).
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
    Block blocks[3];
    Block* summed = &blocks[0];
    Block* normalised = &blocks[1];
    Block* transformed = &blocks[2];
    normalised->count = 0;
    transformed->count = 0;
    double previousTransformed = 0.0;
    std::int32_t nextFirst = FIRST_OUTPUT_BAR;
    for (;;) {
        summed->first = nextFirst;
        summed->count = std::max(0, std::min(BLOCK_BARS, count - nextFirst));
        nextFirst += summed->count;
        if (summed->count > 0) {
            sumBlock<Lanes>(values, window, carry, *summed);
        }
        const double* const differences = ownDifferences(window);
        if (transformed->count > 0) {
            transformed->transformedFromBefore[0] = previousTransformed;
            previousTransformed = transformed->transformed()[transformed->count - 1];
        }
        if (summed->count == BLOCK_BARS && normalised->count == BLOCK_BARS &&
            transformed->count == BLOCK_BARS) {
            for (std::int32_t j = 0; j < BLOCK_BARS; j += Lanes::NORMALISE_STEP_BARS) {
                Lanes::normaliseFullStep(differences + j, summed->sumsThenNormalised + j);
            }
            for (std::int32_t j = 0; j < BLOCK_BARS; j += FULL_STEP_BARS) {
                Lanes::transformFullStep(exponential, normalised->sumsThenNormalised + j,
                                         normalised->transformed() + j);
            }
            smoothBlock<Number>(bank, transformed->transformedFromBefore, transformed->first,
                                BLOCK_BARS, rows);
        } else {
            // Near the ends of a series: one pass covers the longest of the three blocks.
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
            }
            if (transformed->count > 0) {
                smoothBlock<Number>(bank, transformed->transformedFromBefore, transformed->first,
                                    transformed->count, rows);
            }
        }
        Block* const done = transformed;
        transformed = normalised;
        normalised = summed;
        summed = done;
    }
}

// walkSweep in the given lanes, which must be available; count <= 2^31 - 1.
void sweepSeriesIn(Lanes lanes, const float* values, std::int32_t count, const PeriodBank& bank,
                   const SweepRows& rows);

}  // namespace kestrafin
