#pragma once

// Precision: every sum returned here is bit for bit the newest-first sum that sumNewestFirst
// forms, ((0 + s(i)^2) + s(i-1)^2) + ... + s(i-49)^2, each square and addition rounded to 64
// bits. Fresh sums form exactly that, several bars side by side in packed lanes; carried sums
// are a running total, used only where it provably equals the same number (docs/exactness.md,
// whose rules the comments here cite by number).

#include <cstdint>

#include "signal/bars.h"
#include "signal/difference_normaliser.h"

namespace kestrafin {

// squares[k] = squareOf(slots[k]), rounded once per slot.
void squareSlots(const double* slots, std::int32_t count, double* squares);

// The newest-first sum of every bar j from 0 to count - 1, whose window is squares[j] to
// squares[j + 49] with squares[j + 49] its own slot.
void freshWindowSums(const double* squares, std::int32_t count, double* sums);

// The sum of count squares of differences, which the caller has proven exact however it is
// formed (windowsSumExactly, rule 6): formed in four interleaved partial sums, whose additions
// overlap.
double exactSumOfSquares(const double* slots, std::int32_t count);

// The window sums of count bars whose windows are all proven exact (windowsSumExactly), carried
// on from total, the sum of the window before bar 0: slots[0] to slots[49] are that window, and
// slots[50 + j] is bar j's own difference. Returns the last sum.
double carryProvenSums(const double* slots, double total, std::int32_t count, double* sums);

// carryProvenSums one bar at a time, for bars first to count - 1: the tail after its steps of
// four bars, in pairs or wide lanes.
inline double carryProvenSumsFrom(const double* slots, double total, std::int32_t first,
                                  std::int32_t count, double* sums)
{
    const double* entering = slots + WINDOW_LENGTH;
    for (std::int32_t bar = first; bar < count; ++bar) {
        total = total + (squareOf(entering[bar]) - squareOf(slots[bar]));
        sums[bar] = total;
    }
    return total;
}

// One bar of a carried total: the window gains the square entering and loses the square
// leaving. Returns the new total, and clears exact unless both the square entering and the new
// total lie below bound, which proves the new total exact when the old one was (rule 7). Also
// cleared by a NaN: only a proven total is kept.
inline double carryBar(double total, double entering, double leaving, double bound, bool& exact)
{
    const double running = total + (entering - leaving);
    // Bitwise, so that both comparisons are made and the carry takes no branch.
    // NOLINTNEXTLINE(readability-implicit-bool-conversion)
    exact = exact & (entering < bound) & (running < bound);
    return running;
}

// Carries total, the exact sum of the window before bar 0, across count bars: bar j's window
// gains squares[j + 50] and loses squares[j]. bound is exactSumBound of a grid that holds every
// square (rule 7). Returns false, leaving total as it was, unless every sum is proven exact,
// in which case sums holds them and total the last.
bool carryExactSums(double& total, const double* squares, std::int32_t count, double bound,
                    double* sums);

}  // namespace kestrafin
