// The window sums of the block path: the grid that bounds exact sums, the carried total that is
// kept only below that bound, and the fresh sums formed side by side.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "block/block_stages.h"
#include "block/lanes.h"
#include "block/wide_lanes.h"
#include "block/widest_lanes.h"
#include "exact/difference_grid.h"
#include "exact/window_sums.h"
#include "signal/difference_normaliser.h"
#include "support/expect_bits.h"
#include "support/lanes_test.h"
#include "support/scenarios.h"
#include "support/series.h"

namespace kestrafin::test {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// A series whose differences are the given floats, from bar 2 on.
std::vector<float> seriesWithDifferences(const std::vector<float>& differences)
{
    std::vector<float> values(differences.size() + 2, 0.0f);
    for (std::size_t i = 0; i < differences.size(); ++i) {
        values[i + 2] = differences[i];  // values[i] is zero, so each difference is exact
    }
    return values;
}

using RecordDifferences = DifferenceGrid (*)(const float*, std::int32_t, std::int32_t, double*);
using FreshSums = void (*)(const double*, std::int32_t, double*);

// The kernels of the given lanes.
RecordDifferences recorderIn(Lanes lanes)
{
#if KESTRAFIN_WIDE_LANES
    if (lanes == Lanes::widest) {
        return recordDifferencesWidest;
    }
    if (lanes == Lanes::wide) {
        return recordDifferencesWide;
    }
#endif
    static_cast<void>(lanes);
    return recordDifferencesInPairs;
}

// The wide and widest lanes' fresh sums come in two kinds: with additions alone, and, where every
// square is finite, with some of them on the multipliers.
std::vector<FreshSums> freshSumsIn(Lanes lanes)
{
#if KESTRAFIN_WIDE_LANES
    if (lanes == Lanes::widest) {
        return {freshWindowSumsWidest, freshFiniteWindowSumsWidest};
    }
    if (lanes == Lanes::wide) {
        return {freshWindowSumsWide, freshFiniteWindowSumsWide};
    }
#endif
    static_cast<void>(lanes);
    return {freshWindowSums};
}

double carryProvenIn(Lanes lanes, const double* slots, double total, std::int32_t count,
                     double* sums)
{
#if KESTRAFIN_WIDE_LANES
    if (lanes != Lanes::pairs) {
        return carryProvenSumsWide(slots, total, count, sums);  // the widest lanes' too
    }
#endif
    static_cast<void>(lanes);
    return carryProvenSums(slots, total, count, sums);
}

class DifferenceGridIn : public LanesTest {};
KESTRAFIN_FOR_EACH_LANES(DifferenceGridIn);

struct GridCase {
    std::vector<float> differences;
    double bound;  // 2^53 * G
    bool finite;
    const char* reason;
};

TEST_P(DifferenceGridIn, BoundsSumsByTheSmallestLowestBit)
{
    const float FLOAT_INF = std::numeric_limits<float>::infinity();
    const GridCase cases[] = {
        {{3.0f}, 0x1p53, true, "an odd whole number: G = 1"},
        {{0.5f}, 0x1p51, true, "lowest bit 2^-1: G = 2^-2"},
        {{1.0f, 0.75f, 96.0f}, 0x1p49, true, "the smallest lowest bit counts: 0.75 = 3 * 2^-2"},
        {{100.01f - 100.0f}, 0x1p19, true, "a cent at a price of 100 is a multiple of 2^-17"},
        {{0x1p-149f, 1.0f}, 0x1p-245, true, "the smallest subnormal"},
        {{0x1.fffffep127f}, 0x1p261, true, "the largest float has lowest bit 2^104"},
        {{0.0f, -0.0f}, INF, true, "no non-zero difference: any sum is zero"},
        {std::vector<float>(16, 0.0f), INF, true, "no non-zero difference in a whole register"},
        {{-5.0f, 0.0f, 2.0f, 7.0f, 1.5f}, 0x1p51, true, "a tail past the packed lanes"},
        {{1.0f, FLOAT_INF, 1.0f, 1.0f}, 0x1p53, false, "an infinity in a packed lane"},
        {{1.0f, 1.0f, 1.0f, 1.0f, std::nanf("")}, 0x1p53, false, "a NaN in the tail"},
    };
    const RecordDifferences record = recorderIn(GetParam());
    for (const GridCase& row : cases) {
        SCOPED_TRACE(row.reason);
        const std::vector<float> values = seriesWithDifferences(row.differences);
        std::vector<double> history(values.size(), -1.0);
        const auto count = static_cast<std::int32_t>(row.differences.size());
        const DifferenceGrid grid = record(values.data(), 2, count, history.data() + 2);
        EXPECT_SAME_BITS(exactSumBound(grid.lowestBitKey), row.bound);
        EXPECT_EQ(grid.finite, row.finite);
        std::vector<double> scratch(values.size());
        for (std::int32_t bar = 2; bar < count + 2; ++bar) {
            EXPECT_SAME_BITS(history[static_cast<std::size_t>(bar)],
                             recordDifference(values.data(), scratch.data(), bar));
        }
    }
}

TEST_P(DifferenceGridIn, IsTheGridOfItsDifferencesOneByOne)
{
    // A special difference at every position of stretches of every length to past two full
    // registers (of eight floats in the wide lanes, sixteen in the widest), so that each reaches
    // every lane and the tails.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              0x1p-149f,
                              3e37f,
                              0.0f,
                              1.0f,
                              0x1.fffffep127f};
    const std::vector<float> walk = randomWalk(40, 67, 100.0f, 0.01f, 25);
    const RecordDifferences record = recorderIn(GetParam());
    const std::int32_t longest = GetParam() == Lanes::widest ? 36 : 20;
    for (std::int32_t count = 0; count <= longest; ++count) {
        for (std::int32_t at = 0; at < count; ++at) {
            for (const float special : specials) {
                SCOPED_TRACE(testing::Message()
                             << "count " << count << ", " << special << " at " << at);
                std::vector<float> values(walk.begin(), walk.begin() + count + 2);
                values[static_cast<std::size_t>(at) + 2] = special;
                std::vector<double> slots(static_cast<std::size_t>(count) + 1, -1.0);
                const DifferenceGrid grid = record(values.data(), 2, count, slots.data());
                DifferenceGrid expected = EMPTY_GRID;
                for (std::int32_t k = 0; k < count; ++k) {
                    const float difference = values[static_cast<std::size_t>(k) + 2] -
                                             values[static_cast<std::size_t>(k)];
                    EXPECT_SAME_BITS(slots[static_cast<std::size_t>(k)],
                                     static_cast<double>(difference));
                    expected.lowestBitKey =
                        std::min(expected.lowestBitKey, lowestBitKey(difference));
                    expected.finite = expected.finite && std::isfinite(difference);
                    expected.largest = std::max(expected.largest, std::fabs(difference));
                }
                EXPECT_EQ(bitsOf(slots[static_cast<std::size_t>(count)]), bitsOf(-1.0));
                EXPECT_EQ(grid.lowestBitKey, expected.lowestBitKey);
                EXPECT_EQ(grid.finite, expected.finite);
                if (expected.finite) {
                    EXPECT_SAME_BITS(grid.largest, expected.largest);
                }
            }
        }
    }
}

struct ExactnessCase {
    DifferenceGrid grid;
    bool exact;
    const char* reason;
};

TEST(WindowsSumExactly, WhenFiftyOfTheLargestSquareStayBelowTheBound)
{
    // 13421772 is the largest whole number L with 50 L^2 below 2^53, the bound for a grid of
    // whole numbers (key 150, lowest bit 2^0).
    const ExactnessCase cases[] = {
        {{150, true, 13421772.0f}, true, "50 L^2 just below 2^53"},
        {{150, true, 13421773.0f}, false, "one more: 50 L^2 past 2^53"},
        {{151, true, 26843544.0f}, true, "a grid of even numbers allows twice the size"},
        {{150, false, 1.0f}, false, "an infinity or NaN among the differences"},
        {{NO_LOWEST_BIT, true, 0.0f}, true, "every difference zero"},
        {{150 - 17, true, 0.25f}, true, "cents at 100: G = 2^-34, 50 * 2^-4 far below 2^19"},
        {{1, true, 0x1p-126f}, true, "the smallest subnormal beside moves 2^23 larger"},
        {{1, true, 0x1p-120f}, false, "the smallest subnormal beside moves 2^29 larger"},
    };
    for (const ExactnessCase& row : cases) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(windowsSumExactly(row.grid), row.exact);
    }
}

struct CarryCase {
    double total;     // exact sum of the window before
    double entering;  // the square entering
    double leaving;   // the square leaving
    bool carried;
    const char* reason;
};

TEST(CarryExactSums, KeepsOnlyTotalsProvenBelowTheBound)
{
    // G = 1: every square is a whole number and the bound is 2^53.
    const CarryCase cases[] = {
        {0x1p53 - 8, 7, 0, true, "lands on 2^53 - 1, the last exact odd number"},
        {0x1p53 - 8, 8, 0, false, "lands on the bound itself"},
        {0x1p53 - 2, 3, 0, false, "2^53 + 1 rounds to 2^53: a carried total would be wrong"},
        {0x1p53 - 2, 3, 4, true, "the same square entering, with more leaving"},
        {0x1p53, 1, 2, false, "a total handed in at the bound is not proven for this grid"},
        {1000, 0x1p53, 0, false, "a square at the bound"},
        {1000, std::nan(""), 0, false, "a NaN square"},
    };
    for (const CarryCase& row : cases) {
        SCOPED_TRACE(row.reason);
        // squares[0] leaves at bar 0 and squares[50] enters.
        std::vector<double> squares(51, 0.0);
        squares[0] = row.leaving;
        squares[50] = row.entering;
        double total = row.total;
        double sum = -1.0;
        EXPECT_EQ(carryExactSums(total, squares.data(), 1, 0x1p53, &sum), row.carried);
        if (row.carried) {
            EXPECT_SAME_BITS(total, (row.total - row.leaving) + row.entering);
            EXPECT_SAME_BITS(sum, total);
        } else {
            EXPECT_SAME_BITS(total, row.total);
        }
    }
}

TEST(FreshSum, BelowTheBoundIsTheExactSum)
{
    // Rule 8 of docs/exactness.md: a newest-first sum of squares on the grid G that comes out
    // below 2^53 * G is exact. G = 1 here: whole differences near sqrt(2^53 / 50), so that
    // windows fall on both sides of 2^53 and many partial sums past it round; the exact sum is
    // formed in 64-bit integers (at most 50 * 2^48).
    constexpr double BOUND = 0x1p53;
    std::mt19937 generator(8);
    std::uniform_int_distribution<std::int32_t> spread(-150000, 150000);
    int provenBelow = 0;
    int atOrAbove = 0;
    for (int window = 0; window < 20000; ++window) {
        double squares[WINDOW_LENGTH];
        std::uint64_t exact = 0;
        for (double& square : squares) {
            const std::int32_t difference = 13421773 + spread(generator);
            square = squareOf(static_cast<double>(difference));
            exact +=
                static_cast<std::uint64_t>(difference) * static_cast<std::uint64_t>(difference);
        }
        const double sum = sumNewestFirst(squares);
        if (sum < BOUND) {
            ++provenBelow;
            ASSERT_EQ(static_cast<std::uint64_t>(sum), exact) << "window " << window;
        } else {
            ++atOrAbove;
            ASSERT_GE(exact, static_cast<std::uint64_t>(BOUND)) << "window " << window;
        }
    }
    EXPECT_GT(provenBelow, 1000);
    EXPECT_GT(atOrAbove, 1000);
}

// The windows of bar 51 + j, j from 0 to count - 1, of a recorded history.
std::vector<double> squaresFrom(const std::vector<double>& history, std::int32_t count)
{
    std::vector<double> squares(static_cast<std::size_t>(count) + 49);
    squareSlots(history.data() + 2, count + 49, squares.data());
    return squares;
}

class WindowSumsIn : public LanesTest {};
KESTRAFIN_FOR_EACH_LANES(WindowSumsIn);

TEST_P(WindowSumsIn, FreshOnesAreTheNewestFirstSumsOfEveryLane)
{
    // Order-sensitive windows: huge and tiny squares side by side, in every lane position.
    std::vector<float> values = randomWalk(400, 61);
    for (std::size_t bar = 0; bar < values.size(); bar += 7) {
        values[bar] *= 1e6f;
    }
    std::vector<double> history(values.size(), 0.0);
    for (std::int32_t bar = 2; bar < 400; ++bar) {
        recordDifference(values.data(), history.data(), bar);
    }
    // The squares here are all finite.
    for (const FreshSums kernel : freshSumsIn(GetParam())) {
        for (const std::int32_t count : {1, 2, 7, 8, 9, 17, 31, 32, 33, 63, 64, 65, 128, 349}) {
            const std::vector<double> squares = squaresFrom(history, count);
            std::vector<double> sums(static_cast<std::size_t>(count) + 1, -1.0);
            kernel(squares.data(), count, sums.data());
            for (std::int32_t j = 0; j < count; ++j) {
                EXPECT_SAME_BITS(sums[static_cast<std::size_t>(j)],
                                 sumOfSquares(windowOf(history.data(), 51 + j)))
                    << "count " << count << ", bar " << 51 + j;
            }
            EXPECT_EQ(bitsOf(sums[static_cast<std::size_t>(count)]), bitsOf(-1.0))
                << "count " << count;
        }
    }
}

TEST_P(WindowSumsIn, ProvenCarriesAreTheNewestFirstSums)
{
    // Series whose windows are all proven exact, at every count around the steps of four.
    const std::vector<float> walks[] = {randomWalk(420, 71, 100.0f, 0.01f, 25),
                                        randomWalk(420, 72, 1.5f, 0x1p-10f, 3),
                                        nearTheBound(420, 13421771)};
    for (const std::vector<float>& values : walks) {
        std::vector<double> history(values.size(), 0.0);
        const DifferenceGrid grid = recordDifferences(values.data(), 2, 418, history.data() + 2);
        ASSERT_TRUE(windowsSumExactly(grid));
        for (const std::int32_t count : {1, 2, 3, 4, 5, 7, 8, 64, 369}) {
            SCOPED_TRACE(count);
            // slots[0] is bar 1, never recorded: the window before bar 51 holds the 49 after it.
            const double* slots = history.data() + 1;
            std::vector<double> sums(static_cast<std::size_t>(count) + 1, -1.0);
            const double before = exactSumOfSquares(slots, WINDOW_LENGTH);
            EXPECT_SAME_BITS(before, sumOfSquares(windowOf(history.data(), 50)));
            const double last = carryProvenIn(GetParam(), slots, before, count, sums.data());
            for (std::int32_t j = 0; j < count; ++j) {
                EXPECT_SAME_BITS(sums[static_cast<std::size_t>(j)],
                                 sumOfSquares(windowOf(history.data(), 51 + j)))
                    << "bar " << 51 + j;
            }
            EXPECT_SAME_BITS(last, sums[static_cast<std::size_t>(count) - 1]);
            EXPECT_EQ(bitsOf(sums[static_cast<std::size_t>(count)]), bitsOf(-1.0));
        }
    }
}

}  // namespace
}  // namespace kestrafin::test
