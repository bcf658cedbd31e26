// A stream of several periods against one Stream a period: every bar's outputs the same bits.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin/stream.hpp"
#include "kestrafin/sweep_stream.hpp"
#include "support/expect_bits.h"
#include "support/series.h"

namespace kestrafin::test {
namespace {

// 1, 2 and 3, where the weights change sign and the gain passes 1; 2^31 - 1, whose gain is 0.
const std::vector<std::int32_t> PERIODS = {3, 1, 2, 17, 2147483647, 20};

// One NaN falls inside the warm-up (bar 10), one after it (bar 120), and an infinity follows at
// bar 200. Skipping concerns NaN alone, so the infinity still enters the computation in both
// modes.
std::vector<float> withGaps()
{
    std::vector<float> values = randomWalk(300, 50);
    values[10] = std::numeric_limits<float>::quiet_NaN();
    values[120] = std::numeric_limits<float>::quiet_NaN();
    values[200] = std::numeric_limits<float>::infinity();
    return values;
}

TEST(SweepStream, GivesEveryPeriodTheBitsOfItsOwnStream)
{
    for (const Missing missing : {Missing::propagate, Missing::skip}) {
        SCOPED_TRACE(missing == Missing::skip ? "skip" : "propagate");
        SweepStream sweep(PERIODS.data(), PERIODS.size(), missing);
        std::vector<Stream> alone;
        for (const std::int32_t period : PERIODS) {
            alone.emplace_back(period, missing);
        }
        std::vector<float> peeked(PERIODS.size());
        std::vector<float> outputs(PERIODS.size());
        for (const float value : withGaps()) {
            // Peeking comes first and must leave the state as it was: if it advanced the sweep,
            // the update after it and every later bar would part from the single streams.
            sweep.peek(value, peeked.data());
            sweep.update(value, outputs.data());
            for (std::size_t j = 0; j < PERIODS.size(); ++j) {
                const float expected = alone[j].update(value);
                // sameValue rather than equal bits, because the sweep and a single stream are
                // different paths and may give NaN values with different payloads.
                ASSERT_TRUE(sameValue(outputs[j], expected))
                    << "period " << PERIODS[j] << ", bar " << sweep.bars();
                ASSERT_TRUE(sameValue(peeked[j], expected)) << "peek, period " << PERIODS[j];
            }
        }
        EXPECT_EQ(sweep.bars(), alone[0].bars());
    }
}

TEST(SweepStream, ACopyGoesOnAlone)
{
    SweepStream sweep(PERIODS.data(), PERIODS.size());
    const std::vector<float> values = randomWalk(120, 51);
    std::vector<float> outputs(PERIODS.size());
    for (std::size_t bar = 0; bar < 100; ++bar) {
        sweep.update(values[bar], outputs.data());
    }
    // The copy is taken after 100 bars, past the warm-up, when the differences and the feedback
    // already hold real history that the two objects must not share.
    SweepStream fork = sweep;
    std::vector<float> forked(PERIODS.size());
    fork.update(1000.0f, forked.data());  // a jump the original never sees
    for (std::size_t bar = 100; bar < values.size(); ++bar) {
        sweep.update(values[bar], outputs.data());
    }
    SweepStream again(PERIODS.data(), PERIODS.size());
    std::vector<float> replayed(PERIODS.size());
    for (const float value : values) {
        again.update(value, replayed.data());
    }
    // Checking bar 119 alone is enough to show a leak: the jump would have changed the differences
    // at bars 100 and 102, both still in the 50-bar window. Equal bits can be asked because the
    // same code ran on the same input.
    EXPECT_EQ(std::memcmp(outputs.data(), replayed.data(), outputs.size() * sizeof(float)), 0);
}

TEST(SweepStream, RefusesListsItCannotCompute)
{
    const std::int32_t twice[] = {5, 9, 5};
    const std::int32_t zero[] = {5, 0};
    // The pointer is valid here, so it is the count of 0 that must be refused.
    EXPECT_THROW(SweepStream(twice, 0), std::invalid_argument);
    EXPECT_THROW(SweepStream(twice, 3), std::invalid_argument);
    EXPECT_THROW(SweepStream(zero, 2), std::invalid_argument);
}

}  // namespace
}  // namespace kestrafin::test
