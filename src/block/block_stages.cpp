#include "block/block_stages.h"

#include <algorithm>

#include "block/wide_lanes.h"
#include "block/widest_lanes.h"
#include "exact/pairs.h"
#include "exact/window_sums.h"

namespace kestrafin {

namespace {

// The window moves on by one full block: the newest 50 slots become the 50 before the next.
// Unrolled, as 25 pairs of moves: left as a loop it became a string move, whose start costs
// more than the copy.
void moveWindowOn(double* window)
{
#pragma GCC unroll 25
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; slot += 2) {
        storePair(window + slot, loadPair(window + BLOCK_BARS + slot));
    }
}

}  // namespace

template <typename Lanes>
SumCarry recordWarmUp(const float* values, std::int32_t count, double* window)
{
    const std::int32_t warmUpEnd = std::min(count, FIRST_OUTPUT_BAR);
    window[0] = 0.0;
    SumCarry carry = NO_CARRY;
    carry.previous =
        Lanes::recordDifferences(values, DIFFERENCE_LAG, warmUpEnd - DIFFERENCE_LAG, window + 1);
    return carry;
}

template <typename Lanes>
void sumBlock(const float* values, double* window, SumCarry& carry, Block& block)
{
    if (block.first != FIRST_OUTPUT_BAR) {
        moveWindowOn(window);
    }
    const DifferenceGrid grid =
        Lanes::recordDifferences(values, block.first, block.count, window + WINDOW_LENGTH);
    // Both grids together cover every slot of this block's windows and of the window before.
    const DifferenceGrid both = combinedGrid(carry.previous, grid);
    carry.previous = grid;
    double* sums = block.sumsThenNormalised;

    // The common case, prices on a tick: every window proven exact at once (rule 6 of
    // docs/exactness.md), the sums carried from the exact sum of the window before, which a
    // proven carry has already formed.
    if (windowsSumExactly(both)) {
        const double before = carry.exact ? carry.total : exactSumOfSquares(window, WINDOW_LENGTH);
        carry.total = Lanes::carryProvenSums(window, before, block.count, sums);
        carry.exact = true;
        return;
    }

    // squares[k] is the square of window slot k: bar j's window is squares[j + 1] to
    // squares[j + 50], and squares[j] leaves it.
    double squares[WINDOW_SLOTS];
    Lanes::squareSlots(window, block.count + WINDOW_LENGTH, squares);
    // A carry checked bar by bar (rule 7).
    const bool carried =
        carry.exact && grid.finite &&
        carryExactSums(carry.total, squares, block.count, exactSumBound(both.lowestBitKey), sums);
    if (!carried) {
        Lanes::freshWindowSums(squares + 1, block.count, both.finite, sums);
        // The last bar's window lies within this block, so this block's grid serves for it, and
        // a fresh sum below its bound is exact (rule 8).
        carry.total = sums[block.count - 1];
        carry.exact = block.count >= WINDOW_LENGTH && grid.finite &&
                      carry.total < exactSumBound(grid.lowestBitKey);
    }
}

template SumCarry recordWarmUp<PairLanes>(const float*, std::int32_t, double*);
template void sumBlock<PairLanes>(const float*, double*, SumCarry&, Block&);
#if KESTRAFIN_WIDE_LANES
template SumCarry recordWarmUp<WideLanes>(const float*, std::int32_t, double*);
template void sumBlock<WideLanes>(const float*, double*, SumCarry&, Block&);
template SumCarry recordWarmUp<WidestLanes>(const float*, std::int32_t, double*);
template void sumBlock<WidestLanes>(const float*, double*, SumCarry&, Block&);
#endif

}  // namespace kestrafin
