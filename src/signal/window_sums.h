#pragma once

// Precision: every sum returned here is bit for bit the newest-first sum that sumOfSquares forms,
// ((0 + s(i)^2) + s(i-1)^2) + ... + s(i-49)^2, each square and addition rounded to 64 bits.
// Fresh sums form exactly that, several bars side by side in packed lanes; carried sums are a
// running total, used only where it provably equals the same number.

#include <cstdint>

namespace kestrafin {

// squares[k] = slots[k] * slots[k], rounded once per slot.
void squareSlots(const double* slots, std::int32_t count, double* squares);

// The newest-first sum of every bar j from 0 to count - 1, whose window is squares[j] to
// squares[j + 49] with squares[j + 49] its own slot.
void freshWindowSums(const double* squares, std::int32_t count, double* sums);

// A running window total, carried a bar at a time and kept only while it is proven exact. Every
// square it meets must be a whole multiple of G, and bound be 2^53 * G (see window_sums.cpp).
struct ExactCarry {
    double running;  // the window sum of the last bar carried
    double bound;
    bool exact;      // every total so far is proven exact
};

// Starts a carry from total, the exact sum of a window; an earlier stretch may have had a
// coarser grid, so the total is checked against this bound first.
inline ExactCarry startCarry(double total, double bound) { return {total, bound, total < bound}; }

// Carries the total one bar on: the window gains entering and loses leaving. Returns the new
// total, which is the bar's newest-first sum as long as carry.exact stays true.
inline double carryBar(ExactCarry& carry, double entering, double leaving)
{
    carry.running = carry.running + (entering - leaving);
    // Also false for a NaN: only a proven total is kept.
    carry.exact = carry.exact & (entering < carry.bound) & (carry.running < carry.bound);
    return carry.running;
}

// Carries total, the exact sum of the window before bar 0, across count bars: bar j's window
// gains squares[j + 50] and loses squares[j]. Returns false, leaving total as it was, unless
// every sum is proven exact, in which case sums holds them and total the last.
bool carryExactSums(double& total, const double* squares, std::int32_t count, double bound,
                    double* sums);

}  // namespace kestrafin
