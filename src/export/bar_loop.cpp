/*
 * Each bar's difference is recorded in history, normalised, then smoothed through a state that
 * carries over from bar to bar, and the result goes to output.
 */
#include "export/bar_loop.h"

#include "export/outputs.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"

namespace kestrafin {

template <typename Output>
void runBarByBar(const float* values, std::int32_t period, std::int32_t count,
                 DifferenceHistory history, const Output& output)
{
    SmootherState state = {0.0, 0.0, 0.0};
    SmootherCoefficients coefficients = {0.0, 0.0, 0.0, 0.0};
    for (std::int32_t bar = DIFFERENCE_LAG; bar < count; ++bar) {
        const double difference = recordDifference(values, history, bar);
        // Warm-up bars stop here, but their differences must already be in history, because the
        // windows of later bars reach back to them.
        if (bar < FIRST_OUTPUT_BAR) {
            continue;
        }
        const double normalised = normalisedDifference(history, bar, difference);
        // Derived once, on reaching the first output bar, so a series that ends in warm-up never
        // computes them.
        if (bar == FIRST_OUTPUT_BAR) {
            coefficients = deriveCoefficients(period);
        }
        output(bar, normalised, smootherStep(coefficients, state, normalised));
    }
}

template void runBarByBar<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                         DifferenceHistory, const ResultsOutput&);
template void runBarByBar<TracedOutput>(const float*, std::int32_t, std::int32_t, DifferenceHistory,
                                        const TracedOutput&);

}  // namespace kestrafin
