#include "export/block_loop.h"

#include <algorithm>

#include "export/outputs.h"
#include "platform/maths.h"
#include "signal/difference_grid.h"
#include "signal/difference_normaliser.h"
#include "signal/packed_steps.h"
#include "signal/smoother.h"
#include "signal/window_sums.h"

namespace kestrafin {

namespace {

// Output bars per block. A window reaches back 49 slots, and its leaving square one more, so
// with blocks of at least 50 bars a block's windows lie within it and the block before.
// Stack scratch, about 4 KB: three blocks of normalised and transformed values in runBlocks,
// 3 * 2 * 64 * 8 bytes, and the squares of one block and its 50 older slots in sumBlock,
// (64 + 50) * 8 bytes. Neither frame passes 4 KB, so Windows needs no stack probe.
constexpr std::int32_t BLOCK_BARS = 64;
static_assert(BLOCK_BARS >= WINDOW_LENGTH, "windows must not reach back past the block before");

// One block's working values: the window sums, normalised in place, and the transformed values.
struct Block {
    std::int32_t first;
    std::int32_t count;
    double normalised[BLOCK_BARS];
    double transformed[BLOCK_BARS];
};

// What the walk knows of the window sums from one block to the next.
struct SumCarry {
    double total;             // the exact sum of the window of the last bar so far, when proven
    bool exact;               // total is proven exact
    DifferenceGrid previous;  // the grid of the block before
};

// Records one block's differences and forms its window sums in block.normalised.
void sumBlock(const float* values, DifferenceHistory history, SumCarry& carry, Block& block)
{
    const DifferenceGrid grid = recordDifferences(values, history, block.first, block.count);

    // squares[k] is the square of slot first - 50 + k: bar j's window is squares[j + 1] to
    // squares[j + 50], and squares[j] leaves it. The first block's slot 1 was never recorded.
    double squares[BLOCK_BARS + WINDOW_LENGTH];
    const std::int32_t oldest = block.first - WINDOW_LENGTH;
    if (oldest < DIFFERENCE_LAG) {
        squares[0] = 0.0;
        squareSlots(history + oldest + 1, block.count + WINDOW_LENGTH - 1, squares + 1);
    } else {
        squareSlots(history + oldest, block.count + WINDOW_LENGTH, squares);
    }

    double* sums = block.normalised;
    const bool carried = carry.exact && grid.finite &&
                         carryExactSums(carry.total, squares, block.count,
                                        exactSumBound(combinedGrid(carry.previous, grid)), sums);
    if (!carried) {
        freshWindowSums(squares + 1, block.count, sums);
        // The last bar's window lies within this block, so this block's grid proves it.
        carry.total = sums[block.count - 1];
        carry.exact =
            block.count >= WINDOW_LENGTH && grid.finite && carry.total < exactSumBound(grid);
    }
    carry.previous = grid;
}

// Bar j (and j + 1, when the block has it) of a summed block: its normalised difference.
void normaliseBars(const double* history, Block& block, std::int32_t j)
{
    const double* differences = history + block.first;
    if (j + 1 < block.count) {
        const __m128d normalised =
            normalisePair(_mm_loadu_pd(differences + j), _mm_loadu_pd(block.normalised + j));
        _mm_storeu_pd(block.normalised + j, normalised);
    } else {
        block.normalised[j] = normaliseBySum(differences[j], block.normalised[j]);
    }
}

double transformExp(double normalised) { return platformExp(normalised + normalised); }

// Bar j (and j + 1, when the block has it) of a normalised block: its transformed value.
void transformBars(Block& block, std::int32_t j)
{
    if (j + 1 < block.count) {
        const double e0 = transformExp(block.normalised[j]);
        const double e1 = transformExp(block.normalised[j + 1]);
        _mm_storeu_pd(block.transformed + j, fisherPair(_mm_set_pd(e1, e0)));
    } else {
        block.transformed[j] = fisherFromExp(transformExp(block.normalised[j]));
    }
}

}  // namespace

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
    SumCarry carry = {0.0, false, {NO_LOWEST_BIT, true}};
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
                output(transformed->first + bar, transformed->normalised[bar],
                       smootherAdvance(coefficients, state, transformed->transformed[bar]));
            }
        }
        Block* const done = transformed;
        transformed = normalised;
        normalised = summed;
        summed = done;
    }
}

template void runBlocks<ResultsOutput>(const float*, std::int32_t, std::int32_t, DifferenceHistory,
                                       const ResultsOutput&);
template void runBlocks<TracedOutput>(const float*, std::int32_t, std::int32_t, DifferenceHistory,
                                      const TracedOutput&);

}  // namespace kestrafin
