#pragma once

// Precision: the stages of the block path perform, bar for bar, the scalar chain's operations in
// its order: window sums newest first (or carried where provably the same number), normalised,
// transformed by (E - 1) / (E + 1), then smoothed one bar at a time.

#include <cstdint>

#include "block/difference_grid.h"
#include "block/packed_steps.h"
#include "platform/maths.h"
#include "signal/bars.h"
#include "signal/smoother.h"

namespace kestrafin {

// Output bars per block. A window reaches back 49 slots, and its leaving square one more, so
// with blocks of at least 50 bars a block's windows lie within it and the block before.
// Stack scratch, about 4 KB: three blocks of two arrays in runBlocks, 3 * 2 * 64 * 8 bytes, and
// the squares of one block and its 50 older slots in sumBlock, (64 + 50) * 8 bytes. Neither
// frame passes 4 KB, so Windows needs no stack probe (which the DLL, linked without a runtime,
// could not call).
constexpr std::int32_t BLOCK_BARS = 64;
static_assert(BLOCK_BARS >= WINDOW_LENGTH, "windows must not reach back past the block before");

// One block's working values. sumsThenNormalised holds the window sums after the first stage
// and, overwritten in place, the normalised differences after the second (a separate array
// would push the walk's frame past 4 KB).
struct Block {
    std::int32_t first;
    std::int32_t count;
    double sumsThenNormalised[BLOCK_BARS];
    double transformed[BLOCK_BARS];
};

// What the walk knows of the window sums from one block to the next.
struct SumCarry {
    double total;             // the exact sum of the window of the last bar so far, when proven
    bool exact;               // total is proven exact
    DifferenceGrid previous;  // the grid of the block before
};

// The carry before the first block: nothing proven yet.
constexpr SumCarry NO_CARRY = {0.0, false, {NO_LOWEST_BIT, true}};

// Stage one: records a block's differences and forms its window sums.
void sumBlock(const float* values, DifferenceHistory history, SumCarry& carry, Block& block);

// Stage two, bar j (and j + 1, when the block has it) of a summed block: its normalised
// difference, in place of its window sum.
inline void normaliseBars(const double* history, Block& block, std::int32_t j)
{
    const double* differences = history + block.first;
    double* sums = block.sumsThenNormalised;
    if (j + 1 < block.count) {
        storePair(sums + j, normalisePair(loadPair(differences + j), loadPair(sums + j)));
    } else {
        sums[j] = normaliseBySum(differences[j], sums[j]);
    }
}

inline double transformExp(double normalised) { return platformExp(normalised + normalised); }

// Stage three, bar j (and j + 1, when the block has it) of a normalised block: its transformed
// value.
inline void transformBars(Block& block, std::int32_t j)
{
    const double* normalised = block.sumsThenNormalised;
    if (j + 1 < block.count) {
        const double e0 = transformExp(normalised[j]);
        const double e1 = transformExp(normalised[j + 1]);
        storePair(block.transformed + j, fisherPair(pairOf(e0, e1)));
    } else {
        block.transformed[j] = fisherFromExp(transformExp(normalised[j]));
    }
}

}  // namespace kestrafin
