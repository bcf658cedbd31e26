#include "exact/window_sums.h"

#include "exact/pairs.h"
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

double exactSumOfSquares(const double* slots, std::int32_t count)
{
    const Pair zero = pairOf(0.0, 0.0);
    Pair even = zero;
    Pair odd = zero;
    std::int32_t k = 0;
    for (; count - k >= 4; k += 4) {
        even = addPairs(even, squarePair(loadPair(slots + k)));
        odd = addPairs(odd, squarePair(loadPair(slots + k + 2)));
    }
    double sum = (firstOf(even) + secondOf(even)) + (firstOf(odd) + secondOf(odd));
    for (; k < count; ++k) {
        sum = sum + squareOf(slots[k]);
    }
    return sum;
}

// A proven carry needs no check at any bar (rule 6): the first total, a change (the square
// entering less the square leaving), a sum of up to four changes and the total plus them are
// each a sum of up to 50 squares or the difference of two, so none rounds, however the changes
// are grouped, and every total is its window's newest-first sum (rule 5).
double carryProvenSums(const double* slots, double total, std::int32_t count, double* sums)
{
    const double* entering = slots + WINDOW_LENGTH;
    std::int32_t bar = 0;
    // Four bars a step: the changes c0 to c3 two to a pair, their running sums c0, c0 + c1 and
    // c2, c2 + c3, then the total plus c0, c0 + c1, (c0 + c1) + c2 and (c0 + c1) + (c2 + c3).
    // The total, on which every later sum waits, then takes one addition a step, not four.
    for (; count - bar >= 4; bar += 4) {
        const Pair early =
            subtractPairs(squarePair(loadPair(entering + bar)), squarePair(loadPair(slots + bar)));
        const Pair late = subtractPairs(squarePair(loadPair(entering + bar + 2)),
                                        squarePair(loadPair(slots + bar + 2)));
        const Pair earlyRunning = addPairs(early, pairOf(0.0, firstOf(early)));
        const Pair lateRunning = addPairs(late, pairOf(0.0, firstOf(late)));
        const double earlySum = secondOf(earlyRunning);
        const Pair base = pairOf(total, total);
        const Pair lastTwo = addPairs(base, addPairs(pairOf(earlySum, earlySum), lateRunning));
        storePair(sums + bar, addPairs(base, earlyRunning));
        storePair(sums + bar + 2, lastTwo);
        total = secondOf(lastTwo);
    }
    return carryProvenSumsFrom(slots, total, bar, count, sums);
}

// Each bar checked as rule 7 has it. The total handed in is checked against this call's bound
// first: an earlier stretch may have had a coarser grid.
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
