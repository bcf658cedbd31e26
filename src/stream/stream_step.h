#pragma once

// Precision: one bar of a stream is the chain's steps in their order, by their one definition
// in src/signal: the 32-bit difference widened, the window's sum of squares (carried only while
// proven to be the newest-first sum bit for bit), the normaliser, the transform and the filter.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "exact/difference_grid.h"
#include "exact/window_sums.h"
#include "signal/bars.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "stream/stream_state.h"

namespace kestrafin {

// The window's sum after a bar whose difference is entering, formed afresh by its definition,
// with the carry set from the grid of exactly that window. The slow path of windowSum.
double freshWindowSum(const StreamState& state, double difference, WindowCarry& carry);

// What a bar reads of a stream's record before it writes any of it, read once: the bar's
// stores (to a carry that may be the record's own, to its outputs) would otherwise have the
// compiler read these again after them.
struct BarStart {
    std::uint64_t bars;
    std::int32_t slot;  // nextSlot
    float olderValue;
    float newerValue;
};

inline BarStart barStartOf(const StreamState& state)
{
    return {state.bars, state.nextSlot, state.olderValue, state.newerValue};
}

// The window's sum of squares after the bar whose difference is entering, with the carry
// advanced: the carried total serves while it is proven exact (docs/exactness.md, rules 7 and
// 8), and so equals the newest-first sum bit for bit.
inline double windowSum(const StreamState& state, const BarStart& at, double difference,
                        WindowCarry& carry)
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
    const double leaving = state.differences[at.slot];
    const double carried =
        carryBar(carry.total, squareOf(difference), squareOf(leaving), carry.bound, exact);
    if (!exact) {
        return freshWindowSum(state, difference, carry);
    }
    carry.total = carried;
    return carried;
}

// The first part of the next bar of a stream, which starts at at: its difference and, from the
// first output bar on, its window's sum of squares (returns false before). What the bar does
// to the window's carry is written to carry, which holds the state's own when this is called
// and may be the state's own (it is read only through this reference).
inline bool nextWindowSum(const StreamState& state, const BarStart& at, float value,
                          WindowCarry& carry, double& difference, double& sum)
{
    if (at.bars < static_cast<std::uint64_t>(FIRST_OUTPUT_BAR)) {
        // The warm-up: bars 0 and 1 have no difference.
        const bool lagged = at.bars >= static_cast<std::uint64_t>(DIFFERENCE_LAG);
        difference = lagged ? differenceOf(value, at.olderValue) : 0.0;
        return false;
    }
    difference = differenceOf(value, at.olderValue);
    sum = windowSum(state, at, difference, carry);
    return true;
}

// The first half of the next bar of a stream: nextWindowSum, and from the first output bar on
// its normalised difference (returns false before). The second half is the filter's step,
// smootherStep on the normalised difference.
inline bool nextNormalised(const StreamState& state, const BarStart& at, float value,
                           WindowCarry& carry, double& difference, double& normalised)
{
    double sum;
    if (!nextWindowSum(state, at, value, carry, difference, sum)) {
        return false;
    }
    normalised = normaliseBySum(difference, sum);
    return true;
}

// Commits the bar of value, which started at at and whose difference nextNormalised gave, to
// the ring and the lag.
inline void commitBar(StreamState& state, const BarStart& at, float value, double difference)
{
    if (at.bars >= static_cast<std::uint64_t>(DIFFERENCE_LAG)) {
        state.differences[at.slot] = difference;
        state.nextSlot = at.slot + 1 == WINDOW_LENGTH ? 0 : at.slot + 1;
    }
    state.olderValue = at.newerValue;
    state.newerValue = value;
    state.bars = at.bars + 1;
}

}  // namespace kestrafin
