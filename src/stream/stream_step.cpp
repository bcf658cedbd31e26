#include "stream/stream_step.h"

#include <cstring>

namespace kestrafin {

namespace {

// Before a window's sum is known: nothing proven, and a grid that any difference refines (the
// bound of NO_LOWEST_BIT is infinite).
constexpr WindowCarry NOTHING_CARRIED = {0.0, std::numeric_limits<double>::infinity(),
                                         NO_LOWEST_BIT, false};

// The smallest lowest-bit key of a window's differences (floats, widened exactly).
std::int32_t windowKey(const double* window)
{
    std::int32_t key = NO_LOWEST_BIT;
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        key = std::min(key, lowestBitKey(static_cast<float>(window[slot])));
    }
    return key;
}

// A window's sum formed afresh, and what can be carried of it: the grid of exactly this window,
// and whether the sum lies below its bound, which proves it exact (rule 8 of docs/exactness.md;
// never for an infinite or NaN sum, which any non-finite difference gives).
double provenSum(const double* window, WindowCarry& carry)
{
    carry.total = sumOfSquares(DifferenceWindow{window});
    carry.lowestBitKey = windowKey(window);
    carry.bound = exactSumBound(carry.lowestBitKey);
    carry.exact = carry.total < carry.bound;
    return carry.total;
}

}  // namespace

double freshWindowSum(const StreamState& state, double difference, WindowCarry& carry)
{
    // The 49 slots after the one the entering difference replaces, oldest first, then it.
    double window[WINDOW_LENGTH];
    const std::int32_t replaced = state.nextSlot;
    const std::int32_t afterReplaced = WINDOW_LENGTH - 1 - replaced;
    std::memcpy(window, state.differences + replaced + 1,
                static_cast<std::size_t>(afterReplaced) * sizeof(double));
    std::memcpy(window + afterReplaced, state.differences,
                static_cast<std::size_t>(replaced) * sizeof(double));
    window[WINDOW_LENGTH - 1] = difference;
    return provenSum(window, carry);
}

StreamState freshStreamState(std::int32_t period)
{
    StreamState state;
    state.period = period;
    state.nextSlot = 0;
    state.bars = 0;
    state.olderValue = 0.0f;
    state.newerValue = 0.0f;
    std::fill(state.differences, state.differences + WINDOW_LENGTH, 0.0);
    state.carry = NOTHING_CARRIED;
    state.coefficients = deriveCoefficients(period);
    state.smoother = {0.0, 0.0, 0.0};
    return state;
}

void windowOldestFirst(const StreamState& state, double* differences)
{
    const std::int32_t oldest = state.nextSlot;
    const std::int32_t fromOldest = WINDOW_LENGTH - oldest;
    std::memcpy(differences, state.differences + oldest,
                static_cast<std::size_t>(fromOldest) * sizeof(double));
    std::memcpy(differences + fromOldest, state.differences,
                static_cast<std::size_t>(oldest) * sizeof(double));
}

void setWindowOldestFirst(StreamState& state, const double* differences)
{
    const std::uint64_t recorded = state.bars < static_cast<std::uint64_t>(DIFFERENCE_LAG)
                                       ? 0
                                       : state.bars - static_cast<std::uint64_t>(DIFFERENCE_LAG);
    state.nextSlot = static_cast<std::int32_t>(recorded % WINDOW_LENGTH);
    const std::int32_t oldest = state.nextSlot;
    const std::int32_t fromOldest = WINDOW_LENGTH - oldest;
    std::memcpy(state.differences + oldest, differences,
                static_cast<std::size_t>(fromOldest) * sizeof(double));
    std::memcpy(state.differences, differences + fromOldest,
                static_cast<std::size_t>(oldest) * sizeof(double));
    // Slots before bar 2 hold zeros, whose squares add nothing, so from the bar before the first
    // output bar on the ring's sum is what the next bar carries from.
    state.carry = NOTHING_CARRIED;
    if (state.bars >= static_cast<std::uint64_t>(FIRST_OUTPUT_BAR)) {
        provenSum(differences, state.carry);
    }
}

}  // namespace kestrafin
