// The 64-bit signal chain, bar by bar: every value checked by its bits, since narrowing to float
// would hide nearly every mistake in the order or width of an operation.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/maths.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "support/expect_bits.h"
#include "support/maths_band.h"

namespace kestrafin::test {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct DifferenceCase {
    float newest;
    float oldest;
    double expected;
    const char* reason;
};

TEST(RecordDifference, SubtractsInThirtyTwoBitsThenWidens)
{
    const DifferenceCase cases[] = {
        {0x1.000002p24f, 1.0f, 0x1p24, "2^24 + 2 - 1 rounds to 2^24 in 32 bits (2^24 + 1 in 64)"},
        {100.01f, 100.0f, 0x1.47cp-7, "a multiple of the price's float spacing, widened exactly"},
        {FLT_MAX, -FLT_MAX, INF, "overflows in 32 bits, where 64 bits would stay finite"},
        {-FLT_MAX, FLT_MAX, -INF, "overflows to the negative infinity"},
        {7.5f, 7.5f, 0.0, "no move is +0"},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, NaN, "NaN is not screened"},
    };
    for (const DifferenceCase& row : cases) {
        SCOPED_TRACE(row.reason);
        const float values[] = {row.oldest, 0.0f, row.newest};
        double history[4] = {-1.0, -1.0, -1.0, -1.0};
        const double difference = recordDifference(values, history, 2);
        EXPECT_SAME_BITS(difference, row.expected);
        EXPECT_SAME_BITS(history[2], row.expected);
        EXPECT_SAME_BITS(history[1], -1.0);
        EXPECT_SAME_BITS(history[3], -1.0);
    }
}

// A history whose window for bar 60 is filled with `fill`, with chosen slots overridden.
std::vector<double> historyWith(double fill, std::vector<std::pair<int, double>> overrides = {})
{
    std::vector<double> history(61, 0.0);
    for (int slot = 11; slot <= 60; ++slot) {
        history[static_cast<std::size_t>(slot)] = fill;
    }
    for (const auto& [slot, value] : overrides) {
        history[static_cast<std::size_t>(slot)] = value;
    }
    return history;
}

struct WindowCase {
    std::vector<double> history;
    double expectedSum;
    double expectedNormalised;
    const char* reason;
};

TEST(DifferenceNormaliser, SumsTheWindowAfreshNewestFirst)
{
    const WindowCase cases[] = {
        {historyWith(2.0), 200.0, 1.0, "rising by 1 a bar: differences of 2, normaliser exactly 2"},
        {historyWith(-2.0), 200.0, -1.0, "falling by 1 a bar"},
        {historyWith(1.0, {{60, 0x1p27}}), 0x1p54, 0x1.c48c6001f0ac0p+2,
         "each later 1 is lost against 2^54; oldest first would give 2^54 + 48"},
        {historyWith(1.0, {{10, 0x1p27}}), 50.0, 1.0,
         "a huge difference just left the window; a running total would not come back to 50"},
        {historyWith(0.0, {{60, 1.0}}), 1.0, 0x1.c48c6001f0ac0p+2,
         "a lone move: sqrt(50) apart from rounding, with the move's sign"},
        {historyWith(0.0, {{60, -1.0}}), 1.0, -0x1.c48c6001f0ac0p+2, "a lone fall"},
        {historyWith(0.0), 0.0, 0.0, "an all-zero window has no scale: no move rather than 0/0"},
        {historyWith(1.0, {{30, INF}}), INF, 0.0, "an infinity elsewhere in the window"},
        {historyWith(1.0, {{60, INF}}), INF, NaN, "an infinity at the bar itself: inf / inf"},
        {historyWith(1.0, {{45, NaN}}), NaN, NaN, "a NaN anywhere in the window passes on"},
    };
    for (const WindowCase& row : cases) {
        SCOPED_TRACE(row.reason);
        const DifferenceWindow window = windowOf(row.history.data(), 60);
        EXPECT_SAME_BITS(sumOfSquares(window), row.expectedSum);
        EXPECT_SAME_BITS(normalisedDifference(window, row.history[60]), row.expectedNormalised);
    }
}

TEST(InverseFisher, IsTheExpFormulaNotTanh)
{
    // exp(2e-17) rounds to exactly 1, so the formula gives 0 where tanh would give 1e-17.
    EXPECT_SAME_BITS(inverseFisher(1e-17), 0.0);
    EXPECT_SAME_BITS(inverseFisher(-1e-17), 0.0);
    EXPECT_SAME_BITS(inverseFisher(0.0), 0.0);
    EXPECT_TRUE(std::isnan(inverseFisher(NaN)));
    // Passes through exp: glibc's bits, which here happen to equal tanh(1) rounded.
    EXPECT_LE(ulpDistance(inverseFisher(1.0), 0x1.85efab514f394p-1), MATHS_LIBRARY_ULPS);
    // The largest normalised magnitude stays strictly inside (-1, 1).
    const double edge = inverseFisher(std::sqrt(50.0));
    EXPECT_LT(edge, 1.0);
    EXPECT_SAME_BITS(inverseFisher(-std::sqrt(50.0)), -edge);
}

struct CoefficientCase {
    std::int32_t period;
    SmootherCoefficients expected;
};

TEST(DeriveCoefficients, MatchesTheReadOffBits)
{
    // Read off glibc's exp and cos; see MATHS_LIBRARY_ULPS for other maths libraries.
    const CoefficientCase cases[] = {
        {1,
         {0x1.81ad3c137a9bep-7, -0x1.9bc06314906cdp-8, -0x1.228541f66b9aep-13,
          0x1.01a4d48d2443dp+0}},
        {2,
         {0x1.bc5f3b0537da3p-4, -0x1.0d0994e969624p-3, -0x1.81ad3c137a9bep-7,
          0x1.24a48d1554217p+0}},
        {3,
         {0x1.d1dbe3f3919fbp-3, 0x1.4f2f4cd3afcc0p-5, -0x1.a7e0477d525d9p-5, 0x1.02c587d54d149p+0}},
        {4,
         {0x1.51483937d3cfdp-2, 0x1.2b9e5bb90cb1bp-2, -0x1.bc5f3b0537da3p-4, 0x1.a1bcb98420a26p-1}},
        {5,
         {0x1.a52ad47ec6768p-2, 0x1.0998e2d7b3f44p-1, -0x1.5a72f309b15e9p-3, 0x1.4d03d9eab8636p-1}},
        {20,
         {0x1.9a05fd06c51d1p-1, 0x1.8ff3772080645p+0, -0x1.485b974ec5dd9p-1, 0x1.43a5486e28a78p-4}},
        {100,
         {0x1.e9c0f042d81b8p-1, 0x1.e945411028176p+0, -0x1.d47953a451ad5p-1, 0x1.eed184017e900p-9}},
    };
    for (const CoefficientCase& row : cases) {
        SCOPED_TRACE(row.period);
        const SmootherCoefficients actual = deriveCoefficients(row.period);
        EXPECT_LE(ulpDistance(actual.decay, row.expected.decay), MATHS_LIBRARY_ULPS);
        EXPECT_LE(ulpDistance(actual.feedback1, row.expected.feedback1), MATHS_LIBRARY_ULPS);
        EXPECT_LE(ulpDistance(actual.feedback2, row.expected.feedback2), MATHS_LIBRARY_ULPS);
        EXPECT_LE(ulpDistance(actual.inputGain, row.expected.inputGain), MATHS_LIBRARY_ULPS);
        // Exact on every platform: how the weights follow from decay and cos.
        EXPECT_SAME_BITS(actual.feedback2, (-actual.decay) * actual.decay);
    }
}

TEST(DeriveCoefficients, HaveTheFilterShapeOfEveryPeriod)
{
    for (std::int32_t period = 1; period <= 400; ++period) {
        SCOPED_TRACE(period);
        const SmootherCoefficients c = deriveCoefficients(period);
        // The cosine argument passes a quarter turn for periods 1 and 2.
        EXPECT_EQ(c.feedback1 < 0.0, period <= 2);
        EXPECT_EQ(c.inputGain > 1.0, period <= 3);
        // The weights sum to one within two ulps, so a settled constant input passes unchanged.
        EXPECT_NEAR(c.inputGain + c.feedback1 + c.feedback2, 1.0, 2 * DBL_EPSILON);
    }
    // Past several hundred million bars the gain rounds to exactly zero.
    EXPECT_SAME_BITS(deriveCoefficients(600000000).inputGain, 0.0);
    EXPECT_SAME_BITS(deriveCoefficients(std::numeric_limits<std::int32_t>::max()).inputGain, 0.0);
}

TEST(SmootherStep, KeepsItsAssociationAndAdvancesTheState)
{
    const SmootherCoefficients c = deriveCoefficients(20);
    SmootherState state = {0.0, 0.0, 0.0};
    const double normalised[] = {1.0, -0.25, 3.0, 0.5};
    const double t0 = inverseFisher(normalised[0]);

    // From the zero state the first output is (inputGain * transformed) * 0.5.
    const double first = smootherStep(c, state, normalised[0]);
    EXPECT_SAME_BITS(first, (c.inputGain * t0) * 0.5);
    EXPECT_SAME_BITS(state.previousTransformed, t0);
    EXPECT_SAME_BITS(state.smoothed1, first);
    EXPECT_SAME_BITS(state.smoothed2, 0.0);

    double previousTransformed = t0;
    double smoothed1 = first;
    double smoothed2 = 0.0;
    for (int bar = 1; bar < 4; ++bar) {
        const double t = inverseFisher(normalised[bar]);
        const double expected =
            (((c.inputGain * (previousTransformed + t)) * 0.5) + c.feedback1 * smoothed1) +
            c.feedback2 * smoothed2;
        EXPECT_SAME_BITS(smootherStep(c, state, normalised[bar]), expected);
        previousTransformed = t;
        smoothed2 = smoothed1;
        smoothed1 = expected;
    }
    EXPECT_SAME_BITS(state.smoothed1, smoothed1);
    EXPECT_SAME_BITS(state.smoothed2, smoothed2);
}

TEST(SmootherStep, NaNStaysInTheState)
{
    const SmootherCoefficients c = deriveCoefficients(14);
    SmootherState state = {0.0, 0.0, 0.0};
    smootherStep(c, state, 0.5);
    smootherStep(c, state, NaN);
    for (int bar = 0; bar < 5; ++bar) {
        EXPECT_TRUE(std::isnan(smootherStep(c, state, 0.25)));
    }
}

// fastestExp must be exp bit for bit, NaN payloads included, wherever the chain calls it. The
// errno-free entry is the same code as exp's in glibc, so any difference means the wrong entry.
struct ExpMismatches {
    std::int64_t count = 0;
    double first = 0.0;
};

void compareExps(double x, ExpMismatches& mismatches)
{
    const double fastest = fastestExp(x);
    const double platform = platformExp(x);
    if (bitsOf(fastest) != bitsOf(platform)) {
        if (mismatches.count == 0) {
            mismatches.first = x;
        }
        ++mismatches.count;
    }
}

double doubleFromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(FastestExp, IsTheErrnoFreeEntryOnGlibc)
{
    // On glibc for x86-64 and aarch64 the errno-free entry is present and gives exp's bits; its
    // absence would leave the right bits but the slower entry.
    EXPECT_EQ(fastestExpIsErrnoFree(), KESTRAFIN_ERRNO_FREE_EXP == 1);
}

TEST(FastestExp, GivesExpsBitsOverTheTransformsRangeAndBeyond)
{
    ExpMismatches mismatches;
    // The transform's whole range, 2 * normalised with |normalised| <= sqrt(50) + 1 ulp, in
    // even steps and at random points within it.
    constexpr double TRANSFORM_REACH = 0x1.c48c6001f0ac1p+3;
    constexpr int EVEN_STEPS = 1 << 20;
    for (int step = -EVEN_STEPS; step <= EVEN_STEPS; ++step) {
        compareExps(TRANSFORM_REACH * (static_cast<double>(step) / EVEN_STEPS), mismatches);
    }
    std::mt19937_64 random(20261225);
    std::uniform_real_distribution<double> withinReach(-TRANSFORM_REACH, TRANSFORM_REACH);
    for (int k = 0; k < (1 << 20); ++k) {
        compareExps(withinReach(random), mismatches);
    }
    // The filter's decay argument, DECAY_NUMERATOR / period, for the first hundred thousand
    // periods.
    for (std::int32_t period = 1; period <= 100000; ++period) {
        compareExps(DECAY_NUMERATOR / static_cast<double>(period), mismatches);
    }
    // Any double at all, NaNs of every payload among them.
    for (int k = 0; k < (1 << 18); ++k) {
        compareExps(doubleFromBits(random()), mismatches);
    }
    const double specials[] = {0.0,
                               -0.0,
                               INF,
                               -INF,
                               NaN,
                               -NaN,
                               doubleFromBits(0x7ff0000000000001u),
                               doubleFromBits(0xfff8000000000123u),
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               DBL_MIN,
                               -DBL_MIN,
                               DBL_MAX,
                               -DBL_MAX,
                               DBL_EPSILON,
                               -DBL_EPSILON,
                               0x1.62e42fefa39efp+9,   // exp's largest finite result
                               0x1.62e42fefa39f0p+9,   // the first to overflow
                               -0x1.6232bdd7abcd2p+9,  // the smallest normal result, about
                               -0x1.74910d52d3051p+9,  // the smallest subnormal result
                               -0x1.74910d52d3052p+9,  // rounds to zero
                               1000.0,
                               -1000.0,
                               1.0,
                               -1.0,
                               0.5,
                               -0.5};
    for (const double x : specials) {
        compareExps(x, mismatches);
    }
    EXPECT_EQ(mismatches.count, 0) << "first at " << describe(mismatches.first);
}

}  // namespace
}  // namespace kestrafin::test
