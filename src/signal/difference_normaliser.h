#pragma once

// Precision: a difference is subtracted in 32 bits and then widened exactly to 64. The window's
// sum of squares is 64-bit, formed afresh newest difference first, every square and addition
// rounded on its own; the mean divides before the correctly rounded square root.

#include <cstdint>

#include "platform/maths.h"
#include "signal/bars.h"

namespace kestrafin {

// Divisor of the mean square: the window length, exactly 0x1.9p+5 as a double.
constexpr double MEAN_DIVISOR = WINDOW_LENGTH;

// newest - oldest, rounded to 32 bits and then widened exactly: 2^24 + 2 and 1 give 2^24, where
// a 64-bit subtraction would give 2^24 + 1.
inline double differenceOf(float newest, float oldest)
{
    const float narrow = newest - oldest;
    return static_cast<double>(narrow);
}

// The difference of a bar (>= 2) of a series, stored in its slot of the history and returned.
inline double recordDifference(const float* values, DifferenceHistory history, std::int32_t bar)
{
    const double difference = differenceOf(values[bar], values[bar - DIFFERENCE_LAG]);
    history[bar] = difference;
    return difference;
}

// The 50 newest differences of one bar in consecutive slots, oldest first and the bar's own
// last: a stretch of a series' history, or of a stream's ring.
struct DifferenceWindow {
    const double* slots;
};

// The window of a bar (>= 51) in a series' history.
inline DifferenceWindow windowOf(const double* history, std::int32_t bar)
{
    return {history + bar - (WINDOW_LENGTH - 1)};
}

// A difference's square; exact, since a float's 24-bit significand squared needs only 48 bits.
inline double squareOf(double difference) { return difference * difference; }

// The sum of a window's squares q, oldest first: ((0 + q[49]) + q[48]) + ... + q[0], the newest
// first and every addition rounded. Formed afresh for every bar; a running total that adds the
// newest square and takes away the oldest rounds differently, and can even drift below zero.
inline double sumNewestFirst(const double* squares)
{
    double sum = 0.0;
    for (std::int32_t slot = WINDOW_LENGTH - 1; slot >= 0; --slot) {
        sum = sum + squares[slot];
    }
    return sum;
}

// ((0 + s(i)^2) + s(i-1)^2) + ... + s(i-49)^2 over a window of differences s.
inline double sumOfSquares(DifferenceWindow window)
{
    double squares[WINDOW_LENGTH];
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        squares[slot] = squareOf(window.slots[slot]);
    }
    return sumNewestFirst(squares);
}

// A difference over the root-mean-square of its window, whose squares sum to sum. A window of
// 50 zero differences has no scale; its bar is then "no move", 0.0, rather than 0/0, which
// would carry a NaN into every later output. Only an exact zero counts: a NaN sum passes on.
inline double normaliseBySum(double difference, double sum)
{
    if (sum == 0.0) {
        return 0.0;
    }
    return difference / platformSqrt(sum / MEAN_DIVISOR);
}

// The bar's own difference over the root-mean-square of its window.
inline double normalisedDifference(DifferenceWindow window, double difference)
{
    return normaliseBySum(difference, sumOfSquares(window));
}

}  // namespace kestrafin
