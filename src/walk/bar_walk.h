#pragma once

#include <cstdint>

#include "signal/bars.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "walk/results_output.h"

namespace kestrafin {

// The oscillator bar by bar, in the order that defines it: at bar i, values[i] and values[i - 2]
// are read before output bar i is written, so values and the results may share memory in any
// way. history holds count slots; period > 0. Output is an output sink such as ResultsOutput.
template <typename Output>
void runBarByBar(const float* values, std::int32_t period, std::int32_t count,
                 DifferenceHistory history, const Output& output)
{
    if (count <= FIRST_OUTPUT_BAR) {
        // No output bar: the differences alone, which read every value a call may read.
        for (std::int32_t bar = DIFFERENCE_LAG; bar < count; ++bar) {
            recordDifference(values, history, bar);
        }
        return;
    }
    // Derived first, so that its exp and cos overlap the warm-up's differences and the first
    // window's sum, on which they do not depend.
    const SmootherCoefficients coefficients = deriveCoefficients(period);
    SmootherState state = {0.0, 0.0, 0.0};
    for (std::int32_t bar = DIFFERENCE_LAG; bar < count; ++bar) {
        const double difference = recordDifference(values, history, bar);
        if (bar < FIRST_OUTPUT_BAR) {
            continue;
        }
        const double normalised = normalisedDifference(windowOf(history, bar), difference);
        output(bar, normalised, smootherStep(coefficients, state, normalised));
    }
}

extern template void runBarByBar<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                                DifferenceHistory, const ResultsOutput&);

}  // namespace kestrafin
