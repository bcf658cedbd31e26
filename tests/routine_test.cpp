// The exported routine as a host sees it: which slots are written, what is read, what is kept.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "support/expect_bits.h"
#include "support/reference_oscillator.h"
#include "support/series.h"

namespace kestrafin::test {
namespace {

// Room for count results and one guard slot past the end, all holding the sentinel.
std::vector<float> sentinelResults(std::int32_t count)
{
    // A negative count is raised to 0 before the cast, which would otherwise turn it into an
    // enormous size. The guard slot means there is always at least one element.
    return std::vector<float>(static_cast<std::size_t>(count > 0 ? count : 0) + 1, SENTINEL);
}

TEST(Kestrafin, WritesExactlySlotsFromTheFirstOutputBarOn)
{
    // Slot 51 exists only from count 52 on, so 51 must write nothing and 52 exactly one result.
    const std::int32_t counts[] = {
        std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 2, 3, 50, 51, 52, 53, 300};
    for (const std::int32_t count : counts) {
        SCOPED_TRACE(count);
        const std::vector<float> values = randomWalk(count > 0 ? count : 0, 7);
        std::vector<float> results = sentinelResults(count);
        // Below three bars no value is read: an absent array proves it.
        const float* input = count >= 3 ? values.data() : nullptr;
        float* output = count >= 1 ? results.data() : nullptr;
        Kestrafin(input, 14, count, output);
        for (std::size_t slot = 0; slot < results.size(); ++slot) {
            // The second condition excludes the guard slot: at count 52 the vector has 53 elements
            // and only slot 51 counts as written.
            const bool written = slot >= KESTRAFIN_FIRST_OUTPUT_BAR && slot + 1 < results.size();
            EXPECT_EQ(isSentinel(results[slot]), !written) << "slot " << slot;
            if (written) {
                EXPECT_TRUE(std::isfinite(results[slot])) << "slot " << slot;
            }
        }
    }
}

// The comparison runs over results.size(), so it covers the warm-up and the guard slot as well as
// the outputs. The period doubles as the seed, giving each period its own series.
TEST(Kestrafin, MatchesAPlainRestatementBitForBit)
{
    for (const std::int32_t period : {1, 2, 3, 14, 20, 250}) {
        SCOPED_TRACE(period);
        const std::vector<float> values = randomWalk(600, static_cast<std::uint32_t>(period));
        std::vector<float> results = sentinelResults(600);
        std::vector<float> expected = sentinelResults(600);
        Kestrafin(values.data(), period, 600, results.data());
        referenceOscillator(values.data(), period, 600, expected.data());
        EXPECT_TRUE(sameValues(results.data(), expected.data(), results.size()));
    }
}

// Each shorter call must give the same bits as the full one over the slots they share, wherever
// the series is cut off: right after the first output, at 128 or one bar before the end.
TEST(Kestrafin, EarlierOutputsDoNotDependOnLaterBars)
{
    const std::vector<float> values = randomWalk(400, 11);
    std::vector<float> full = sentinelResults(400);
    Kestrafin(values.data(), 9, 400, full.data());
    for (const std::int32_t count : {52, 53, 128, 399}) {
        std::vector<float> prefix = sentinelResults(count);
        Kestrafin(values.data(), 9, count, prefix.data());
        EXPECT_TRUE(identicalBits(prefix.data(), full.data(), static_cast<std::size_t>(count)))
            << "prefix of " << count;
    }
}

TEST(Kestrafin, KeepsNothingBetweenCalls)
{
    const std::vector<float> values = randomWalk(500, 3);
    const std::vector<float> other = randomWalk(500, 4, 2000.0f, 0.25f);
    std::vector<float> first = sentinelResults(500);
    std::vector<float> second = sentinelResults(500);
    Kestrafin(values.data(), 12, 500, first.data());
    // A call with another series and period comes between the two equal ones and leaves its
    // outputs in the array that the last call must overwrite. State kept from it, or a slot not
    // rewritten, would show up as a difference.
    Kestrafin(other.data(), 3, 500, second.data());
    Kestrafin(values.data(), 12, 500, second.data());
    EXPECT_TRUE(identicalBits(first.data(), second.data(), first.size()));
}

TEST(Kestrafin, InPlaceReadsOutputsBackAsInputs)
{
    const std::vector<float> values = randomWalk(300, 5);
    std::vector<float> separate = sentinelResults(300);
    Kestrafin(values.data(), 10, 300, separate.data());

    std::vector<float> shared = values;
    std::vector<float> expected = values;
    Kestrafin(shared.data(), 10, 300, shared.data());
    // The reference also runs in place, so its outputs feed back into later differences in the
    // same way.
    referenceOscillator(expected.data(), 10, 300, expected.data());
    EXPECT_TRUE(sameValues(shared.data(), expected.data(), shared.size()));
    // Bars 51 and 52 read only original values; bar 53 reads the output of bar 51.
    EXPECT_SAME_BITS(shared[51], separate[51]);
    EXPECT_SAME_BITS(shared[52], separate[52]);
    // A difference spans two bars, so this is the first output that can show the feedback. Equal
    // bits here would mean that the routine had worked from the original inputs.
    EXPECT_NE(bitsOf(shared[53]), bitsOf(separate[53]));
    // The first 51 slots still hold the inputs, because the warm-up writes nothing.
    EXPECT_TRUE(identicalBits(shared.data(), values.data(), 51));
}

// With a rise of 1 per bar, every two-bar difference is 2, so each window holds fifty equal
// squares of 4.
TEST(Kestrafin, RisingByOneSettlesOnTanhOfOneAfterOvershooting)
{
    const std::int32_t count = 2000;
    const std::vector<float> values = ramp(count, 0.0f, 1.0f);
    std::vector<float> results = sentinelResults(count);
    Kestrafin(values.data(), 20, count, results.data());

    // Every normalised difference is exactly 1, so every transformed value is inverseFisher(1).
    const double transformed = inverseFisher(1.0);
    const SmootherCoefficients c = deriveCoefficients(20);
    // The first output has no earlier ones to build on: it is the gain times the first transformed
    // value, halved. The brackets fix the order of rounding, on which a bit comparison depends.
    EXPECT_SAME_BITS(results[51], static_cast<float>((c.inputGain * transformed) * 0.5));
    float highest = 0.0f;
    for (std::int32_t bar = 51; bar < count; ++bar) {
        highest = std::fmax(highest, results[static_cast<std::size_t>(bar)]);
    }
    // The peak must pass the final level by more than 1 percent, so a smoother that merely crept
    // up to it would fail.
    EXPECT_GT(highest, static_cast<float>(transformed) * 1.01f);
    EXPECT_SAME_BITS(results[count - 1], static_cast<float>(transformed));
}

struct FlatCase {
    std::vector<float> values;
    const char* reason;
};

// The bar before the stretch supplies the level, so from must be at least 1. A stretch of 60 from
// bar 150 makes bars 149 to 209 equal and the differences of bars 151 to 209 zero, which fills the
// whole windows of bars 200 to 209.
std::vector<float> withFlatStretch(std::int32_t from, std::int32_t length)
{
    std::vector<float> values = randomWalk(400, 17);
    for (std::int32_t bar = from; bar < from + length; ++bar) {
        values[static_cast<std::size_t>(bar)] = values[static_cast<std::size_t>(from - 1)];
    }
    return values;
}

// Neighbouring bars differ, but bars two apart are equal, so the differences of bars 2 to 119 are
// zero although the price moves.
std::vector<float> alternating()
{
    std::vector<float> values = randomWalk(400, 19);
    for (std::size_t bar = 0; bar < 120; ++bar) {
        values[bar] = bar % 2 == 0 ? 101.5f : 99.25f;
    }
    return values;
}

TEST(Kestrafin, AWindowOfZeroDifferencesIsNoMoveNotNaN)
{
    const FlatCase cases[] = {
        {withFlatStretch(1, 120), "flat from the start, then moving"},
        {withFlatStretch(150, 60), "a flat stretch of 60 bars in the middle"},
        {alternating(), "repeating every two bars, then moving"},
    };
    for (const FlatCase& row : cases) {
        SCOPED_TRACE(row.reason);
        std::vector<float> results = sentinelResults(400);
        Kestrafin(row.values.data(), 14, 400, results.data());
        for (std::size_t bar = 51; bar < 400; ++bar) {
            ASSERT_TRUE(std::isfinite(results[bar])) << "bar " << bar;
        }
        // A non-zero last output shows that the oscillator picks up again once the series moves.
        EXPECT_NE(results[399], 0.0f);
    }
    // With no move from the start, every transformed value and so every output is exactly 0.
    std::vector<float> results = sentinelResults(400);
    Kestrafin(withFlatStretch(1, 120).data(), 14, 400, results.data());
    // Bars 0 to 120 share one value; bar 121 is the first that may differ, so the zeros are
    // required only up to 120.
    for (std::size_t bar = 51; bar < 121; ++bar) {
        EXPECT_SAME_BITS(results[bar], 0.0f);
    }
}

// Such a period still writes the usual slots, each with a quiet NaN, and leaves the warm-up and
// the guard slot at 200 alone.
TEST(Kestrafin, APeriodOfZeroOrLessGivesNoValue)
{
    const std::vector<float> values = randomWalk(200, 23);
    for (const std::int32_t period : {0, -1, -20, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(period);
        std::vector<float> results = sentinelResults(200);
        Kestrafin(values.data(), period, 200, results.data());
        for (std::size_t slot = 0; slot < results.size(); ++slot) {
            const bool written = slot >= 51 && slot < 200;
            EXPECT_TRUE(written ? isQuietNaN(results[slot]) : isSentinel(results[slot]))
                << "slot " << slot;
        }
    }
}

// The inputs do move here, yet every output must be positive zero; a negative zero would fail the
// bit comparison.
TEST(Kestrafin, AHugePeriodGivesExactZeros)
{
    const std::vector<float> values = randomWalk(200, 29);
    std::vector<float> results = sentinelResults(200);
    Kestrafin(values.data(), 1000000000, 200, results.data());
    for (std::size_t bar = 51; bar < 200; ++bar) {
        EXPECT_SAME_BITS(results[bar], 0.0f);
    }
}

// One damaged series: outputs before firstNaNOutput must be finite, and from there to the end all
// must be NaN.
struct NonFiniteCase {
    std::size_t bar;
    float value;
    float valueTwoBarsEarlier;  // NaN here means: leave the series as it is
    std::size_t firstNaNOutput;
    const char* reason;
};

TEST(Kestrafin, NonFiniteInputsPropagateAsQuietNaN)
{
    constexpr float FLOAT_NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float FLOAT_INF = std::numeric_limits<float>::infinity();
    // In the last case bar 88 becomes -FLT_MAX, whose difference still fits a float and whose
    // square fits a double, so bars 88 and 89 stay finite. At bar 90 the difference is twice
    // FLT_MAX and becomes infinite. In the third case the NaN enters the differences of bars 10
    // and 12, both inside the first window, which covers bars 2 to 51.
    const NonFiniteCase cases[] = {
        {80, FLOAT_NaN, FLOAT_NaN, 80, "a NaN input"},
        {80, -FLOAT_INF, FLOAT_NaN, 80, "an infinite input: inf / inf at its own bar"},
        {10, FLOAT_NaN, FLOAT_NaN, 51, "a NaN in the warm-up poisons the first windows"},
        {90, FLT_MAX, -FLT_MAX, 90, "finite inputs whose 32-bit difference overflows"},
    };
    for (const NonFiniteCase& row : cases) {
        SCOPED_TRACE(row.reason);
        std::vector<float> values = randomWalk(300, 31);
        values[row.bar] = row.value;
        if (!std::isnan(row.valueTwoBarsEarlier)) {
            values[row.bar - 2] = row.valueTwoBarsEarlier;
        }
        std::vector<float> results = sentinelResults(300);
        Kestrafin(values.data(), 14, 300, results.data());
        // The check runs on to bar 299, long after the bad difference has left the 50-bar window:
        // once an output is NaN, all later ones must be too.
        for (std::size_t bar = 51; bar < 300; ++bar) {
            if (bar < row.firstNaNOutput) {
                EXPECT_TRUE(std::isfinite(results[bar])) << "bar " << bar;
            } else {
                EXPECT_TRUE(isQuietNaN(results[bar])) << "bar " << bar;
            }
        }
    }
}

}  // namespace
}  // namespace kestrafin::test
