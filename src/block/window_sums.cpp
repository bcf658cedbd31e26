#include "block/window_sums.h"

#include "block/pairs.h"
#include "signal/bars.h"
#include "signal/difference_normaliser.h"

namespace kestrafin {

void squareSlots(const double* slots, std::int32_t count, double* squares)
{
    for (std::int32_t k = 0; k < count; ++k) {
        squares[k] = squareOf(slots[k]);
    }
}

void freshWindowSums(const double* squares, std::int32_t count, double* sums)
{
    constexpr std::int32_t NEWEST = WINDOW_LENGTH - 1;
    std::int32_t bar = 0;
    // Eight bars at a time in four pairs, so that the additions of different bars overlap; each
    // lane adds its own bar's squares newest first, starting from 0.
    for (; bar + 8 <= count; bar += 8) {
        const double* own = squares + bar + NEWEST;
        const Pair zero = pairOf(0.0, 0.0);
        Pair sum0 = addPairs(zero, loadPair(own));
        Pair sum1 = addPairs(zero, loadPair(own + 2));
        Pair sum2 = addPairs(zero, loadPair(own + 4));
        Pair sum3 = addPairs(zero, loadPair(own + 6));
        for (std::int32_t age = 1; age < WINDOW_LENGTH; ++age) {
            const double* older = own - age;
            sum0 = addPairs(sum0, loadPair(older));
            sum1 = addPairs(sum1, loadPair(older + 2));
            sum2 = addPairs(sum2, loadPair(older + 4));
            sum3 = addPairs(sum3, loadPair(older + 6));
        }
        storePair(sums + bar, sum0);
        storePair(sums + bar + 2, sum1);
        storePair(sums + bar + 4, sum2);
        storePair(sums + bar + 6, sum3);
    }
    for (; bar < count; ++bar) {
        sums[bar] = sumNewestFirst(squares + bar);
    }
}

// Why a carried total is exact. Every difference is a float, so its square is exact in 64 bits
// (a 24-bit significand squared needs 48 bits), and every square is a whole multiple of G. A
// whole multiple of G below 2^53 * G is a double, so an operation whose exact result is such a
// number does not round. The total handed in is the exact sum of the window before bar 0, and it
// is checked against this call's bound first (an earlier stretch may have had a coarser grid).
// By induction, the total before bar j is its window's exact sum and below the bound. Then the
// square leaving is at most that total, so below the bound, and the square entering is checked
// to be: their difference is a multiple of G below the bound in magnitude, and exact. The new
// total's exact value is the new window's sum, a non-negative multiple of G. Rounding is
// monotone and the bound is a double, so a computed total below the bound means that the exact
// one was below it too, and then the addition did not round. An exact window sum is the same
// number however it is formed; in particular it is the newest-first sum, whose partial sums
// never exceed it and so never round either.
bool carryExactSums(double& total, const double* squares, std::int32_t count, double bound,
                    double* sums)
{
    double running = total;
    bool exact = running < bound;
    for (std::int32_t bar = 0; bar < count; ++bar) {
        running = carryBar(running, squares[bar + WINDOW_LENGTH], squares[bar], bound, exact);
        sums[bar] = running;
    }
    if (exact) {
        total = running;
    }
    return exact;
}

}  // namespace kestrafin
