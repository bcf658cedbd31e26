#pragma once

// Precision: one bar of a stream is the chain's steps in their order, by their one definition
// in src/signal: the 32-bit difference widened, the window's sum of squares (carried only while
// proven to be the newest-first sum bit for bit), the normaliser, the transform and the filter.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "block/difference_grid.h"
#include "block/window_sums.h"
#include "signal/bars.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "stream/stream_state.h"

namespace kestrafin {

// The window's sum after a bar whose difference is entering, formed afresh by its definition,
// with the carry set from the grid of exactly that window. The slow path of windowSum.
double freshWindowSum(const StreamState& state, double difference, WindowCarry& carry);

// The window's sum of squares after the bar whose difference is entering, with the carry
// advanced: the carried total serves while it is proven exact (block/window_sums.cpp has the
// argument), and so equals the newest-first sum bit for bit.
inline double windowSum(const StreamState& state, double difference, WindowCarry& carry)
{
    const std::int32_t key =
        std::min(carry.lowestBitKey, lowestBitKey(static_cast<float>(difference)));
    if (key != carry.lowestBitKey) {
        // A finer grid lowers the bound: the total handed in must lie below the new one. (A
        // carry that is exact lies below its own bound, so with the grid unchanged it does.)
        carry.lowestBitKey = key;
        carry.bound = exactSumBound(key);
        carry.exact = carry.exact && carry.total < carry.bound;
    }
    bool exact = carry.exact;
    const double leaving = state.differences[state.nextSlot];
    const double carried =
        carryBar(carry.total, squareOf(difference), squareOf(leaving), carry.bound, exact);
    if (!exact) {
        return freshWindowSum(state, difference, carry);
    }
    carry.total = carried;
    return carried;
}

// The first part of the next bar of a stream: its difference and, from the first output bar
// on, its window's sum of squares (returns false before). What the bar does to the window's
// carry is written to carry, which holds the state's own when this is called and may be the
// state's own (it is read only through this reference).
inline bool nextWindowSum(const StreamState& state, float value, WindowCarry& carry,
                          double& difference, double& sum)
{
    if (state.bars < static_cast<std::uint64_t>(FIRST_OUTPUT_BAR)) {
        // The warm-up: bars 0 and 1 have no difference.
        const bool lagged = state.bars >= static_cast<std::uint64_t>(DIFFERENCE_LAG);
        difference = lagged ? differenceOf(value, state.olderValue) : 0.0;
        return false;
    }
    difference = differenceOf(value, state.olderValue);
    sum = windowSum(state, difference, carry);
    return true;
}

// The first half of the next bar of a stream: nextWindowSum, and from the first output bar on
// its normalised difference (returns false before). The second half is the filter's step,
// smootherStep on the normalised difference.
inline bool nextNormalised(const StreamState& state, float value, WindowCarry& carry,
                           double& difference, double& normalised)
{
    double sum;
    if (!nextWindowSum(state, value, carry, difference, sum)) {
        return false;
    }
    normalised = normaliseBySum(difference, sum);
    return true;
}

// Commits the bar of value, whose difference nextNormalised gave, to the ring and the lag.
inline void commitBar(StreamState& state, float value, double difference)
{
    if (state.bars >= static_cast<std::uint64_t>(DIFFERENCE_LAG)) {
        state.differences[state.nextSlot] = difference;
        state.nextSlot = state.nextSlot + 1 == WINDOW_LENGTH ? 0 : state.nextSlot + 1;
    }
    state.olderValue = state.newerValue;
    state.newerValue = value;
    ++state.bars;
}

}  // namespace kestrafin
