// Stream::updateMany, which runs long stretches of bars through the block walk resumed from the
// stream's state, held against a loop of update over the same bars: every output's bits (NaN
// payloads too) and the state left, however the bars are split into calls, in both lanes.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin/stream.hpp"
#include "signal/bars.h"
#include "stream/stream_blocks.h"
#include "support/lanes_test.h"
#include "support/same_value.h"
#include "support/scenarios.h"

namespace kestrafin::test {
namespace {

constexpr std::int32_t HUGE_PERIOD = 1000000000;
// Long enough for two longest stretches after a short call.
constexpr std::int32_t SERIES_BARS = 2 * static_cast<std::int32_t>(STRETCH_BARS) + 400;

// A cent walk with infinities in the warm-up (their window sums infinite, no output NaN), NaNs
// of three kinds in the middle, and an infinity at an output bar, which makes that output and
// every later one NaN.
std::vector<float> withNonFinite()
{
    constexpr float INF = std::numeric_limits<float>::infinity();
    std::vector<float> values = randomWalk(SERIES_BARS, 41);
    values[10] = INF;
    values[25] = -INF;
    values[70000] = std::numeric_limits<float>::quiet_NaN();
    values[70007] = -std::numeric_limits<float>::quiet_NaN();
    values[70100] = floatFromBits(0x7f800001u);
    values[120000] = INF;
    return values;
}

std::vector<Scenario> series()
{
    return {
        {"cents at 100", randomWalk(SERIES_BARS, 1, 100.0f, 0.01f, 25)},
        {"a float walk crossing zero", randomWalk(SERIES_BARS, 2, 0.05f, 0.01f, 4)},
        {"every magnitude from 2^-40 to 2^40", everyMagnitude(SERIES_BARS, 3)},
        {"around the bound of an exact sum", aroundTheBound(SERIES_BARS, 4)},
        {"infinities and NaNs", withNonFinite()},
    };
}

// The counts of consecutive calls; one more call takes the bars left.
struct Split {
    const char* name;
    std::vector<std::size_t> counts;
};

const Split SPLITS[] = {
    {"one call", {}},
    {"calls of 0, 1 and 2 bars first", {0, 1, 2, 0, 2}},
    {"around the fewest bars a walk takes where sums are formed afresh",
     {60, FEWEST_BLOCK_BARS_SUMMED_AFRESH - 1, FEWEST_BLOCK_BARS_SUMMED_AFRESH, 3, 2, 1, 0}},
    {"in the warm-up", {30}},
    {"at the warm-up's end", {50, 1, 1, 1}},
    {"around the fewest bars a walk takes where sums are carried",
     {60, FEWEST_BLOCK_BARS - 1, FEWEST_BLOCK_BARS, 2}},
    {"whole blocks after the lag, and a bar either side", {60, 130, 129, 131, 66, 65, 67}},
    // A call of exactly the longest stretch and more is in "one call".
    {"around the longest stretch", {60, STRETCH_BARS - 1, STRETCH_BARS + 1}},
};

// Gives values to stream in calls of the split's counts, then one of the rest; results as
// values, or its own array, or none.
void updateInCalls(Lanes lanes, Stream& stream, const std::vector<float>& values,
                   const Split& split, float* results)
{
    std::size_t at = 0;
    for (const std::size_t count : split.counts) {
        StreamBlocks::updateMany(lanes, stream, values.data() + at, count,
                                 results != nullptr ? results + at : nullptr);
        at += count;
    }
    StreamBlocks::updateMany(lanes, stream, values.data() + at, values.size() - at,
                             results != nullptr ? results + at : nullptr);
}

class StreamInBlocks : public LanesTest {};

TEST_P(StreamInBlocks, GivesTheBitsAndStateOfALoopOfUpdatesHoweverSplit)
{
    for (const Missing missing : {Missing::propagate, Missing::skip}) {
        for (const std::int32_t period : {1, 20, HUGE_PERIOD}) {
            for (const Scenario& scenario : series()) {
                const std::vector<float>& values = scenario.values;
                Stream looped(period, missing);
                std::vector<float> expected;
                for (const float value : values) {
                    expected.push_back(looped.update(value));
                }
                for (const Split& split : SPLITS) {
                    SCOPED_TRACE(scenario.name + ", period " + std::to_string(period) + ", " +
                                 split.name + (missing == Missing::skip ? ", skip" : ""));
                    Stream many(period, missing);
                    std::vector<float> results(values.size() + 1, SENTINEL);
                    updateInCalls(GetParam(), many, values, split, results.data());
                    ASSERT_TRUE(identicalBits(results.data(), expected.data(), values.size()));
                    EXPECT_TRUE(isSentinel(results.back()));
                    EXPECT_TRUE(many == looped);
                    EXPECT_EQ(many.save(), looped.save());

                    Stream inPlace(period, missing);
                    std::vector<float> buffer = values;
                    updateInCalls(GetParam(), inPlace, buffer, split, buffer.data());
                    EXPECT_TRUE(identicalBits(buffer.data(), expected.data(), values.size()));
                    EXPECT_TRUE(inPlace == looped);

                    Stream unseen(period, missing);
                    updateInCalls(GetParam(), unseen, values, split, nullptr);
                    EXPECT_TRUE(unseen == looped);
                }
            }
        }
    }
}

KESTRAFIN_FOR_EACH_LANES(StreamInBlocks);

}  // namespace
}  // namespace kestrafin::test
