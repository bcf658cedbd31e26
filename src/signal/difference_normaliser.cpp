/*
 * Scales a bar's two-bar change by the root-mean-square of its window, so the bar's own slot and
 * the 49 before it must be recorded before the sum is taken.
 */
#include "signal/difference_normaliser.h"

namespace kestrafin {

double recordDifference(const float* values, DifferenceHistory history, std::int32_t bar)
{
    const float newest = values[bar];
    const float oldest = values[bar - DIFFERENCE_LAG];
    const float narrowDifference = newest - oldest;
    const double difference = static_cast<double>(narrowDifference);
    history[bar] = difference;
    return difference;
}

double sumOfSquares(const double* history, std::int32_t bar)
{
    double sum = 0.0;
    for (std::int32_t age = 0; age < WINDOW_LENGTH; ++age) {
        // At bar 51 this reads slots 51 down to 2, the first one written.
        const double slot = history[bar - age];
        sum = sum + slot * slot;
    }
    return sum;
}

double normalisedDifference(const double* history, std::int32_t bar, double difference)
{
    return normaliseBySum(difference, sumOfSquares(history, bar));
}

}  // namespace kestrafin
