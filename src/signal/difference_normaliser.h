#pragma once

// Precision: a difference is subtracted in 32 bits and then widened exactly to 64. The window's
// sum of squares is 64-bit, formed afresh newest difference first, every square and addition
// rounded on its own; the mean divides before the correctly rounded square root.

#include <cstdint>

#include "platform/maths.h"
#include "signal/bars.h"

namespace kestrafin {

// Divisor of the mean square: the window length as a double, 0x1.9p+5.
constexpr double WINDOW_DIVISOR = 50.0;

// values[bar] - values[bar - 2] in 32 bits, widened; stored in slot bar and returned. bar >= 2.
double recordDifference(const float* values, DifferenceHistory history, std::int32_t bar);

// ((0 + s(bar)^2) + s(bar-1)^2) + ... + s(bar-49)^2 over the recorded slots. bar >= 51.
double sumOfSquares(const double* history, std::int32_t bar);

// A difference over the root-mean-square of its window, whose squares sum to sum. A window of
// 50 zero differences has no scale; its bar is then "no move", 0.0, rather than 0/0. Only an
// exact zero counts: a NaN sum is not equal to zero and passes on.
inline double normaliseBySum(double difference, double sum)
{
    if (sum == 0.0) {
        return 0.0;
    }
    return difference / platformSqrt(sum / WINDOW_DIVISOR);
}

// The bar's difference over the root-mean-square of its window.
double normalisedDifference(const double* history, std::int32_t bar, double difference);

}  // namespace kestrafin
