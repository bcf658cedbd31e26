#pragma once

// Precision: the stages of the block path perform, bar for bar, the scalar chain's operations in
// its order: window sums newest first (or carried where provably the same number), normalised,
// transformed by (E - 1) / (E + 1), then smoothed one bar at a time.

#include <cstdint>

#include "block/packed_steps.h"
#include "exact/difference_grid.h"
#include "exact/window_sums.h"
#include "platform/maths.h"
#include "signal/bars.h"
#include "signal/smoother.h"

namespace kestrafin {

// Output bars per block. A window reaches back 49 slots, and its leaving square one more, so
// with blocks of at least 50 bars a block's windows lie within it and the block before.
// Stack scratch, about 4 KB: three blocks of two arrays in walkBlocks, 3 * (2 * 64 + 1) * 8
// bytes, and the squares of one block and its 50 older slots in sumBlock, (64 + 50) * 8 bytes.
// Neither frame passes 4 KB, so Windows needs no stack probe (which the DLL, linked without a
// runtime, could not call).
constexpr std::int32_t BLOCK_BARS = 64;
static_assert(BLOCK_BARS >= WINDOW_LENGTH, "windows must not reach back past the block before");

// The differences the block path keeps, at the start of the history: the 50 slots before the
// block being summed, then the block's own, slot k holding the difference of bar
// first - 50 + k. Before each later block the newest 50 move to the front, so that a call
// touches these slots of its history block and no more: a long series' block, which the C
// library maps afresh at every call, is not faulted in page by page. Bar b's slot is
// b - first + 50 <= b - 1 (first >= 51), so the slots in use always lie within count.
constexpr std::int32_t WINDOW_SLOTS = WINDOW_LENGTH + BLOCK_BARS;

// One block's working values. sumsThenNormalised holds the window sums after the first stage
// and, overwritten in place, the normalised differences after the second (a separate array
// would push the walk's frame past 4 KB). The transformed values start at slot 1 of
// transformedFromBefore; slot 0 takes the transformed value of the bar before the block when
// the block is smoothed, so that every bar's input pairs it with the bar before from one array.
struct Block {
    std::int32_t first;
    std::int32_t count;
    double sumsThenNormalised[BLOCK_BARS];
    double transformedFromBefore[BLOCK_BARS + 1];

    double* transformed() { return transformedFromBefore + 1; }
};

// What the walk knows of the window sums from one block to the next.
struct SumCarry {
    double total;             // the exact sum of the window of the last bar so far, when proven
    bool exact;               // total is proven exact
    DifferenceGrid previous;  // the grid of the block before (or of the warm-up)
};

// The carry before the first block: nothing proven yet.
constexpr SumCarry NO_CARRY = {0.0, false, EMPTY_GRID};

// Records the warm-up's differences, bars 2 to min(count, 51) - 1 (count >= 3), into the window
// with the kernel of Lanes and returns the carry for the first block. Bar 1 has no difference:
// its slot is zero, so that the window before bar 51 sums the 49 recorded.
template <typename Lanes>
SumCarry recordWarmUp(const float* values, std::int32_t count, double* window);

// The block's own differences in the window.
inline const double* ownDifferences(const double* window) { return window + WINDOW_LENGTH; }

// Stage one: records a block's differences into the window and forms its window sums, with the
// kernels of Lanes (PairLanes or WideLanes). Before every block but one that starts at
// FIRST_OUTPUT_BAR (a series' first) the window moves on: its newest 50 slots, 64 to 113,
// become the 50 before the block.
template <typename Lanes>
void sumBlock(const float* values, double* window, SumCarry& carry, Block& block);

// Stage two, bar j (and j + 1, when the block has it) of a summed block: its normalised
// difference, in place of its window sum.
inline void normaliseBars(const double* differences, Block& block, std::int32_t j)
{
    double* sums = block.sumsThenNormalised;
    if (j + 1 < block.count) {
        storePair(sums + j, normalisePair(loadPair(differences + j), loadPair(sums + j)));
    } else {
        sums[j] = normaliseBySum(differences[j], sums[j]);
    }
}

// Stage three, bar j (and j + 1, when the block has it) of a normalised block: its transformed
// value.
inline void transformBars(Block& block, std::int32_t j)
{
    const double* normalised = block.sumsThenNormalised;
    if (j + 1 < block.count) {
        const double e0 = transformExp(normalised[j]);
        const double e1 = transformExp(normalised[j + 1]);
        storePair(block.transformed() + j, fisherPair(pairOf(e0, e1)));
    } else {
        block.transformed()[j] = inverseFisher(normalised[j]);
    }
}

// Bars a step of the pass over three full blocks. Four exponentials are called one after
// another, with nothing held in registers between them: every register is the callee's to
// change, so the walk's other values are saved and reloaded once around four calls instead of
// around each (steps of eight measured slower: more is held across them).
constexpr std::int32_t FULL_STEP_BARS = 4;
static_assert(BLOCK_BARS % FULL_STEP_BARS == 0, "full blocks are whole steps");

// recordDifferences, its keys in fewer steps where there are SSE2 registers: the same slots and
// grid.
DifferenceGrid recordDifferencesInPairs(const float* values, std::int32_t first, std::int32_t count,
                                        double* slots);

// The block path's kernels and full steps two bars to a pair.
struct PairLanes {
    static DifferenceGrid recordDifferences(const float* values, std::int32_t first,
                                            std::int32_t count, double* slots)
    {
        return recordDifferencesInPairs(values, first, count, slots);
    }
    static double carryProvenSums(const double* slots, double total, std::int32_t count,
                                  double* sums)
    {
        return kestrafin::carryProvenSums(slots, total, count, sums);
    }
    static void squareSlots(const double* slots, std::int32_t count, double* squares)
    {
        kestrafin::squareSlots(slots, count, squares);
    }
    static void freshWindowSums(const double* squares, std::int32_t count, bool, double* sums)
    {
        kestrafin::freshWindowSums(squares, count, sums);
    }

    // Bars normalised at once, every step of four bars.
    static constexpr std::int32_t NORMALISE_STEP_BARS = 4;
    // Whether a full pass calls the exps of tiny bars apart (WideLanes::normaliseCommonFullStep):
    // not in pairs, whose pass the extra steps cost more than the exps gain.
    static constexpr bool TINY_CALLED_APART = false;

    // Stage two for the four bars of a full step.
    static void normaliseFullStep(const double* differences, double* sumsThenNormalised)
    {
        double* sums = sumsThenNormalised;
        storePair(sums, normalisePair(loadPair(differences), loadPair(sums)));
        storePair(sums + 2, normalisePair(loadPair(differences + 2), loadPair(sums + 2)));
    }

    // Stage three for the four bars of a full step. The exponentials go straight into the
    // pairs: stored one by one and then loaded two at a time, they would wait on the stores.
    static void transformFullStep(FastestExp exponential, const double* normalised,
                                  double* transformed)
    {
        const double e0 = transformExp(exponential, normalised[0]);
        const double e1 = transformExp(exponential, normalised[1]);
        const double e2 = transformExp(exponential, normalised[2]);
        const double e3 = transformExp(exponential, normalised[3]);
        storePair(transformed, fisherPair(pairOf(e0, e1)));
        storePair(transformed + 2, fisherPair(pairOf(e2, e3)));
    }
};

// The transformed values of a block's bars in tiny (bit k for bar k), whose exps a full pass
// called on another argument (WideLanes::normaliseCommonFullStep): their own called one after
// another, so that exp's branch for tiny arguments is taken in a row and predicted.
inline void transformTinyBars(FastestExp exponential, Block& block, std::uint64_t tiny)
{
    for (; tiny != 0; tiny &= tiny - 1) {
        const auto bar = static_cast<std::int32_t>(__builtin_ctzll(tiny));
        block.transformed()[bar] =
            fisherFromExp(transformExp(exponential, block.sumsThenNormalised[bar]));
    }
}

}  // namespace kestrafin
