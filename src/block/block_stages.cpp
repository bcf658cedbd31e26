#include "block/block_stages.h"

#include "block/window_sums.h"

namespace kestrafin {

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

    double* sums = block.sumsThenNormalised;
    const DifferenceGrid both = combinedGrid(carry.previous, grid);
    const bool carried =
        carry.exact && grid.finite &&
        carryExactSums(carry.total, squares, block.count, exactSumBound(both.lowestBitKey), sums);
    if (!carried) {
        freshWindowSums(squares + 1, block.count, sums);
        // The last bar's window lies within this block, so this block's grid proves it.
        carry.total = sums[block.count - 1];
        carry.exact = block.count >= WINDOW_LENGTH && grid.finite &&
                      carry.total < exactSumBound(grid.lowestBitKey);
    }
    carry.previous = grid;
}

}  // namespace kestrafin
