#pragma once

// Precision: the chain's steps by their one definition, for the one output bar of a series of
// FIRST_OUTPUT_BAR + 1 bars, in the order runBarByBar takes them.

#include <cstdint>

#include "signal/bars.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"

namespace kestrafin {

// Bars in a series with exactly one output bar.
constexpr std::int32_t ONE_OUTPUT_COUNT = FIRST_OUTPUT_BAR + 1;

// The oscillator of a series of ONE_OUTPUT_COUNT bars: the same bits as runBarByBar. Every value
// is read before the one output is written, so values and the results may share memory in any
// way. history holds ONE_OUTPUT_COUNT slots; period > 0. Without runBarByBar's test at every
// bar; the block path's grid, which would let the sum be formed in any order, costs more
// instructions here than the fixed order's wait saves.
template <typename Output>
void runOneOutput(const float* values, std::int32_t period, DifferenceHistory history,
                  const Output& output)
{
    // Derived first, so that its exp and cos overlap the differences and the sum.
    const SmootherCoefficients coefficients = deriveCoefficients(period);
    for (std::int32_t bar = DIFFERENCE_LAG; bar < ONE_OUTPUT_COUNT; ++bar) {
        recordDifference(values, history, bar);
    }
    const double normalised =
        normalisedDifference(windowOf(history, FIRST_OUTPUT_BAR), history[FIRST_OUTPUT_BAR]);
    SmootherState state = {0.0, 0.0, 0.0};
    output(FIRST_OUTPUT_BAR, normalised, smootherStep(coefficients, state, normalised));
}

}  // namespace kestrafin
