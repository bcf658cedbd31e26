#include "export/bar_loop.h"

#include "signal/difference_normaliser.h"
#include "signal/smoother.h"

namespace kestrafin {

void runBarByBar(const float* values, std::int32_t period, std::int32_t count, float* results,
                 DifferenceHistory history)
{
    SmootherState state = {0.0, 0.0, 0.0};
    SmootherCoefficients coefficients = {0.0, 0.0, 0.0, 0.0};
    for (std::int32_t bar = DIFFERENCE_LAG; bar < count; ++bar) {
        const double difference = recordDifference(values, history, bar);
        if (bar < FIRST_OUTPUT_BAR) {
            continue;
        }
        const double normalised = normalisedDifference(history, bar, difference);
        if (bar == FIRST_OUTPUT_BAR) {
            coefficients = deriveCoefficients(period);
        }
        const double smoothed = smootherStep(coefficients, state, normalised);
        results[bar] = static_cast<float>(smoothed);
    }
}

}  // namespace kestrafin
