// kestrafin::Stream, one bar at a time, held against whole calls of Kestrafin on the same
// series: every bar's output, and every way of carrying a stream on (peek, fork, save and
// restore, warming from history).

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "kestrafin/checksum.hpp"
#include "kestrafin/stream.hpp"
#include "support/expect_bits.h"
#include "support/forged_bytes.h"
#include "support/scenarios.h"
#include "support/skipped_outputs.h"

namespace kestrafin::test {
namespace {

// Compares two ways of computing the same outputs on seeded series: batch makes one Kestrafin call
// for the expected values, and streamed feeds a Stream bar by bar. expectBatchBits joins the two,
// treating the warm-up apart because the whole call writes nothing there. States are compared
// through the bytes of save() or through operator==, so a test can show that two streams match
// before it feeds them further bars. The StreamSkippingNaN tests put NaNs into the walks and take
// their expected values from skippedOutputs. Tests build their own streams and share only
// constants and helpers.
constexpr std::int32_t HUGE_PERIOD = 1000000000;

// The series families of the block path, and float extremes whose differences overflow.
std::vector<Scenario> streamScenarios(std::int32_t count, std::uint32_t seed)
{
    // The extra series are appended so that those of scenarios keep their positions: tests below
    // take entries 0 and 2 by index.
    std::vector<Scenario> all = scenarios(count, seed);
    std::vector<float> extremes = randomWalk(count, seed + 20);
    // The step of 97 is odd, so the parity of bar alternates and the sign with it: FLT_MAX at 60,
    // -FLT_MAX at 157, FLT_MAX at 254. The bar before each gets the smallest positive float, which
    // puts both ends of the range side by side.
    for (std::size_t bar = 60; bar < extremes.size(); bar += 97) {
        extremes[bar] = bar % 2 == 0 ? FLT_MAX : -FLT_MAX;
        extremes[bar - 1] = 0x1p-149f;
    }
    all.push_back({"float extremes", extremes});
    // One difference of -2^27 at bar 101 in a flat series: the window's total, 2^54, is exact
    // on its coarse grid. At bar 151 it leaves as a difference of 1 enters: on the finer grid
    // 2^54 is past the bound, and carried on it would give 1 - 2^54 rounded, a total of 0.
    std::vector<float> finer(static_cast<std::size_t>(count), 0.0f);
    // Differences are taken two bars apart. With 2^27 on odd bars up to 99 and 0 on even ones,
    // each value equals the one two bars back, so the differences are 0 until bar 101, where 0 -
    // 2^27 appears. The loop writes up to bar 99 unconditionally, so count must be at least 100.
    for (std::size_t bar = 1; bar < 100; bar += 2) {
        finer[bar] = 0x1p27f;
    }
    if (finer.size() > 151) {
        // Bar 149 is 0, so the difference entering here is 1 - 0. The window holds 50 differences,
        // so at bar 151 it spans bars 102 to 151 and the one of bar 101 has just left.
        finer[151] = 1.0f;
    }
    all.push_back({"a finer grid as a huge square leaves", finer});
    return all;
}

// Results start as SENTINEL, and the warm-up bars keep it because the whole call leaves them
// untouched. Those entries are therefore not outputs to compare with.
std::vector<float> batch(const std::vector<float>& values, std::int32_t period)
{
    std::vector<float> results(values.size(), SENTINEL);
    Kestrafin(values.data(), period, static_cast<std::int32_t>(values.size()), results.data());
    return results;
}

// The outputs a stream gives when fed values one by one.
std::vector<float> streamed(Stream& stream, const std::vector<float>& values, std::size_t from = 0)
{
    std::vector<float> outputs;
    // The stream must already have taken the bars before `from`. Outputs are numbered from 0, so
    // outputs[i] belongs to bar from + i: with from = 300, outputs[0] is the output of bar 300.
    for (std::size_t bar = from; bar < values.size(); ++bar) {
        outputs.push_back(stream.update(values[bar]));
    }
    return outputs;
}

// Stream outputs against the batch's results from bar `from` on: the batch's bits from the
// first output bar, a quiet NaN ("no value") before it.
void expectBatchBits(const std::vector<float>& outputs, const std::vector<float>& results,
                     std::size_t from = 0)
{
    for (std::size_t bar = from; bar < results.size(); ++bar) {
        // results is indexed by the bar of the whole series, outputs by its distance from `from`.
        const float output = outputs[bar - from];
        if (bar < KESTRAFIN_FIRST_OUTPUT_BAR) {
            // Checked on its own because results still holds the sentinel here, while a stream has
            // to return something for each bar. A failed ASSERT leaves only this helper; the
            // calling test goes on.
            ASSERT_TRUE(isQuietNaN(output)) << "warm-up bar " << bar;
        } else {
            ASSERT_PRED_FORMAT2(sameBits, output, results[bar]) << "bar " << bar;
        }
    }
}

TEST(Stream, GivesTheBitsOfTheWholeCallAtEveryBar)
{
    // HUGE_PERIOD is far beyond the 1500 bars, so a period need not fit within the series.
    for (const std::int32_t period : {1, 2, 20, HUGE_PERIOD}) {
        for (const Scenario& scenario : streamScenarios(1500, 11)) {
            SCOPED_TRACE(scenario.name + ", period " + std::to_string(period));
            Stream stream(period);
            const std::vector<float> outputs = streamed(stream, scenario.values);
            expectBatchBits(outputs, batch(scenario.values, period));
            // bars() counts warm-up bars too, not just those that gave an output.
            EXPECT_EQ(stream.bars(), scenario.values.size());
        }
    }
}

// Two streams take the same closes, but only one is peeked. Comparing save() before and after
// shows that the saved state is unmoved; comparing with plain would also reveal a change that the
// saved bytes don't hold but later outputs depend on.
TEST(Stream, PeekChangesNothing)
{
    const std::vector<float> values = streamScenarios(400, 13)[0].values;
    Stream peeked(14);
    Stream plain(14);
    for (std::size_t bar = 0; bar < values.size(); ++bar) {
        const std::vector<std::uint8_t> before = peeked.save();
        // A tick of the forming bar at another price, then the close itself.
        peeked.peek(values[bar] * 1.5f);
        // The second peek gets the very value that update commits next, so the two must agree,
        // whatever the first peek was given.
        const float forecast = peeked.peek(values[bar]);
        ASSERT_EQ(peeked.save(), before) << "bar " << bar;
        const float committed = peeked.update(values[bar]);
        ASSERT_PRED_FORMAT2(sameBits, forecast, committed) << "bar " << bar;
        // plain advances inside the assertion, which is sound because the macro evaluates each
        // argument once. Removing this line would leave plain behind.
        ASSERT_PRED_FORMAT2(sameBits, committed, plain.update(values[bar])) << "bar " << bar;
    }
}

TEST(Stream, AForkGoesOnWithoutTouchingItsParent)
{
    const std::vector<Scenario> all = streamScenarios(600, 17);
    const std::vector<float>& values = all[0].values;
    const std::vector<float>& other = all[2].values;
    // The fork points are a new stream, one in the warm-up, one around its end and one with a full
    // window.
    for (const std::size_t forkAt :
         {std::size_t{0}, std::size_t{40}, std::size_t{51}, std::size_t{300}}) {
        SCOPED_TRACE(forkAt);
        Stream parent(9);
        for (std::size_t bar = 0; bar < forkAt; ++bar) {
            parent.update(values[bar]);
        }
        Stream fork = parent;
        // Assigning over a stream of period 3 shows that assignment replaces the period along with
        // the state: the outputs expected of it below are those of period 9.
        Stream assigned(3);
        assigned = parent;
        // The fork takes another path; the parent's outputs stay those of the whole call.
        for (std::size_t bar = forkAt; bar < other.size(); ++bar) {
            // The fork runs to its end before the parent and the assigned copy continue. If copies
            // shared their window, its values would show up in the outputs checked next.
            fork.update(other[bar]);
        }
        expectBatchBits(streamed(parent, values, forkAt), batch(values, 9), forkAt);
        expectBatchBits(streamed(assigned, values, forkAt), batch(values, 9), forkAt);
        // The copy takes over the parent's count: forkAt bars from before the fork plus the rest
        // of other.
        EXPECT_EQ(fork.bars(), other.size());
    }
}

TEST(Stream, SaveAndRestoreGoOnAsIfNeverStopped)
{
    for (const Scenario& scenario : streamScenarios(700, 19)) {
        SCOPED_TRACE(scenario.name);
        const std::vector<float> results = batch(scenario.values, 20);
        // The stops cover an empty stream, the first bars, where no value two bars back exists
        // yet, both sides of the warm-up's end, and full windows.
        for (const std::size_t stopAt : {0, 1, 2, 3, 30, 50, 51, 52, 53, 141, 400}) {
            SCOPED_TRACE(stopAt);
            Stream before(20);
            for (std::size_t bar = 0; bar < stopAt; ++bar) {
                before.update(scenario.values[bar]);
            }
            const std::vector<std::uint8_t> saved = before.save();
            // The size is the same for every state, even before the first bar.
            ASSERT_EQ(saved.size(), Stream::SAVED_BYTES);
            Stream after = Stream::restore(saved.data(), saved.size());
            EXPECT_EQ(after.bars(), stopAt);
            EXPECT_EQ(after.period(), 20);
            EXPECT_EQ(after.save(), saved);
            // The restored stream alone takes the remaining bars and is held against a call over
            // the whole series, so anything lost in saving shows up as a differing later output.
            expectBatchBits(streamed(after, scenario.values, stopAt), results, stopAt);
        }
    }
}

TEST(Stream, TheChecksumIsTheCommonCrc32AndContinuesOverParts)
{
    const std::string check = "123456789";
    EXPECT_EQ(crc32(check.data(), check.size()), 0xcbf43926u);
    for (std::size_t split = 0; split <= check.size(); ++split) {
        // The third argument is the checksum of the part before: at split 3, that of "123" is
        // carried into "456789". Splits 0 and 9 make one part empty, so the checksum of no bytes
        // must work as a starting value, and adding no bytes must leave a checksum as it is.
        EXPECT_EQ(crc32(check.data() + split, check.size() - split, crc32(check.data(), split)),
                  0xcbf43926u)
            << "split at " << split;
    }
}

// With bars = 0 the vector is empty and its data() may be null, which fromHistory accepts for a
// count of 0. The result is then the save of a new stream.
std::vector<std::uint8_t> savedAfter(std::size_t bars, std::int32_t period = 20)
{
    const std::vector<float> values = randomWalk(static_cast<std::int32_t>(bars), 23);
    return Stream::fromHistory(values.data(), values.size(), period).save();
}

TEST(Stream, RestoreRejectsEveryTruncationAndEveryBitFlip)
{
    for (const std::size_t bars : {std::size_t{0}, std::size_t{30}, std::size_t{300}}) {
        const std::vector<std::uint8_t> saved = savedAfter(bars);
        // Each proper prefix is tried, the empty one included. The case after the loop adds a
        // byte, so the size has to match exactly and not merely suffice.
        for (std::size_t size = 0; size < saved.size(); ++size) {
            EXPECT_THROW(Stream::restore(saved.data(), size), std::invalid_argument) << size;
        }
        std::vector<std::uint8_t> longer = saved;
        longer.push_back(0);
        EXPECT_THROW(Stream::restore(longer.data(), longer.size()), std::invalid_argument);
        EXPECT_THROW(Stream::restore(nullptr, saved.size()), std::invalid_argument);
        // A CRC-32 sees every single-bit error, so no flip yields a stream at all.
        for (std::size_t bit = 0; bit < 8 * saved.size(); ++bit) {
            std::vector<std::uint8_t> flipped = saved;
            // Bits are numbered from the low end of each byte: bit 13 is in byte 1 with mask 1 <<
            // 5.
            flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            EXPECT_THROW(Stream::restore(flipped.data(), flipped.size()), std::invalid_argument)
                << "bars " << bars << ", bit " << bit;
        }
    }
}

// One forged field: a state saved after `bars` bars has `width` bytes at `offset` replaced by
// `value`, and restore must refuse it with a text containing `message`.
struct ForgedCase {
    // Chooses which rule can be broken: after 300 bars the window is full, while after 1, 30 or 40
    // some fields must still be empty.
    std::size_t bars;
    std::size_t offset;  // where the forged little-endian value goes
    // Wide enough for the largest field; narrower ones use its low `width` bytes. 0xfffffffb in 4
    // bytes reads back as the signed period -5.
    std::uint64_t value;
    std::size_t width;
    const char* message;  // part of what restore must say
};

TEST(Stream, RestoreRejectsSealedStatesItNeverSaved)
{
    // The base states use the default policy, saved as version 1 with 0 at byte 12. Version 2 goes
    // with 1 at that byte, so changing either alone gives a pair that is refused. The window's
    // 8-byte slots start at byte 56, which makes 56 + 8 * 49 the last of its 50.
    const ForgedCase cases[] = {
        {300, 0, 0x54534658, 4, "tag"},  // "XFST"
        {300, 4, 2, 2, "format version 2"},
        {300, 6, 49, 2, "window of 49"},
        {300, 8, 0, 4, "period 0"},
        {300, 8, 0xfffffffb, 4, "period -5"},
        {300, 12, 1, 4, "reserved"},
        {1, 24, 0x3f800000, 4, "earlier bar"},  // a value two bars back after one bar
        {30, 56, 0x3ff0000000000000, 8, "difference in slot 0"},
        {40, 40, 0x3fe0000000000000, 8, "filter has run"},
        {300, 56 + 8 * 49, 0x3fb999999999999a, 8, "no 32-bit difference"},  // 0.1 as a double
        {300, 56 + 8 * 49, 0x7e37e43c8800759c, 8, "no 32-bit difference"},  // 1e300
        {300, 16, 0x8000000000000001, 8, "more than a stream commits"},
    };
    for (const ForgedCase& row : cases) {
        SCOPED_TRACE(row.message);
        // The checksum is renewed after the change; otherwise restore would refuse each row for
        // its checksum and never reach the rule the row is about.
        const std::vector<std::uint8_t> forged =
            forgedAndResealed(savedAfter(row.bars), row.offset, row.width, row.value);
        // A try block instead of EXPECT_THROW, because the message has to be read: it shows that
        // the intended rule refused the state and not another one.
        try {
            Stream::restore(forged.data(), forged.size());
            ADD_FAILURE() << "restored a forged state";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << error.what();
        }
    }
}

TEST(Stream, FromHistoryIsALoopOfUpdatesAtTheSpeedOfAWholeCall)
{
    for (const Scenario& scenario : streamScenarios(1200, 29)) {
        SCOPED_TRACE(scenario.name);
        for (const std::size_t count : {0, 1, 2, 3, 50, 51, 52, 53, 115, 1000}) {
            SCOPED_TRACE(count);
            // The extra element is a guard that shows a write past the last bar; with count 0 it
            // is the whole array.
            std::vector<float> results(count + 1, SENTINEL);
            Stream warmed = Stream::fromHistory(scenario.values.data(), count, 7, results.data());
            Stream looped(7);
            for (std::size_t bar = 0; bar < count; ++bar) {
                looped.update(scenario.values[bar]);
            }
            // Equal bytes mean that the state is the same however the bars were taken in, so a
            // warmed stream can be saved and restored like any other.
            ASSERT_EQ(warmed.save(), looped.save());
            // results is filled as a whole call fills it: the warm-up and the guard untouched.
            std::vector<float> expected(count + 1, SENTINEL);
            Kestrafin(scenario.values.data(), 7, static_cast<std::int32_t>(count), expected.data());
            ASSERT_TRUE(identicalBits(results.data(), expected.data(), results.size()));
            // Sixty more bars outlast the 50 differences of the window, so each one left by the
            // history is used and then dropped. The scenarios must be long enough for this: 1000 +
            // 60 bars of 1200.
            for (std::size_t bar = count; bar < count + 60; ++bar) {
                ASSERT_PRED_FORMAT2(sameBits, warmed.update(scenario.values[bar]),
                                    looped.update(scenario.values[bar]))
                    << "bar " << bar;
            }
        }
    }
}

TEST(Stream, RejectsWhatItCannotComputeWithAMessage)
{
    for (const std::int32_t period : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        // The variable needs its name: `Stream(period);` as a statement would declare a variable
        // called period instead of constructing from it.
        EXPECT_THROW(Stream stream(period), std::invalid_argument) << period;
        // The period is checked even when there are no bars to compute.
        EXPECT_THROW(Stream::fromHistory(nullptr, 0, period), std::invalid_argument) << period;
    }
    try {
        Stream stream(-3);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("period must be positive, not -3"),
                  std::string::npos);
    }
    EXPECT_THROW(Stream::fromHistory(nullptr, 10, 20), std::invalid_argument);
    EXPECT_EQ(Stream::fromHistory(nullptr, 0, 20).bars(), 0u);
    std::vector<float> shared = randomWalk(100, 31);
    // The input covers elements 0 to 99 and the results would start at 99, so they share one
    // element. The refusal must come before any write, since shared ends there.
    EXPECT_THROW(Stream::fromHistory(shared.data(), 100, 20, shared.data() + 99),
                 std::invalid_argument);
    // Here the input is elements 0 to 49 and the results are 50 to 99: ranges that touch without
    // overlapping are accepted.
    EXPECT_NO_THROW(Stream::fromHistory(shared.data(), 50, 20, shared.data() + 50));
}

// Missing values, each placement a case of its own: which bars of a 700-bar walk are NaN.
struct GapCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything; the answer
    // depends on the bar number alone.
    bool (*missing)(std::size_t bar);
};

const float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();

// Several tests take entry 3, every seventh bar, by index, so a row inserted before it would
// change their series. That entry makes bars 3, 10, 17 and so on up to 696 missing: 100 of 700.
const GapCase GAP_CASES[] = {
    {"none", [](std::size_t) { return false; }},
    {"a late listing: the first 300 bars", [](std::size_t bar) { return bar < 300; }},
    {"a halt of 60 bars in the middle", [](std::size_t bar) { return bar >= 320 && bar < 380; }},
    {"every seventh bar, a holiday", [](std::size_t bar) { return bar % 7 == 3; }},
    {"the last 40 bars", [](std::size_t bar) { return bar >= 660; }},
    {"in the warm-up and at its end",
     [](std::size_t bar) { return bar == 0 || bar == 1 || bar == 20 || (bar >= 50 && bar <= 53); }},
    {"every bar", [](std::size_t) { return true; }},
};

// A walk with the case's bars replaced by NaNs of several kinds (any NaN is missing).
std::vector<float> withGaps(const GapCase& gaps, std::uint32_t seed)
{
    std::vector<float> values = randomWalk(700, seed);
    const float kinds[] = {QUIET_NAN, -QUIET_NAN, floatFromBits(0x7f800001u)};
    for (std::size_t bar = 0; bar < values.size(); ++bar) {
        if (gaps.missing(bar)) {
            // The kind depends on the bar number, so spaced gaps still meet all three: bars 3, 10
            // and 17 take kinds 0, 1 and 2. The last kind is a signalling NaN.
            values[bar] = kinds[bar % 3];
        }
    }
    return values;
}

std::size_t validCount(const std::vector<float>& values)
{
    std::size_t count = 0;
    for (const float value : values) {
        // Only NaN is missing; an infinity counts as a value, as it does for bars() of a skipping
        // stream.
        count += std::isnan(value) ? 0 : 1;
    }
    return count;
}

TEST(StreamSkippingNaN, EachOutputIsTheWholeCallOverTheValidValuesUpToIt)
{
    for (const std::int32_t period : {1, 20}) {
        for (const GapCase& gaps : GAP_CASES) {
            SCOPED_TRACE(std::string(gaps.name) + ", period " + std::to_string(period));
            const std::vector<float> values = withGaps(gaps, 41);
            const std::vector<float> expected = skippedOutputs(values, period);
            Stream stream(period, Missing::skip);
            EXPECT_EQ(stream.missing(), Missing::skip);
            for (std::size_t bar = 0; bar < values.size(); ++bar) {
                // Missing bars are peeked too, so peek and update have to apply the policy alike.
                const float peeked = stream.peek(values[bar]);
                const float output = stream.update(values[bar]);
                ASSERT_PRED_FORMAT2(sameBits, peeked, output) << "bar " << bar;
                ASSERT_PRED_FORMAT2(sameBits, output, expected[bar]) << "bar " << bar;
                if (std::isnan(output)) {
                    // The walk contains signalling NaNs, and none of them may come out as an
                    // output.
                    ASSERT_TRUE(isQuietNaN(output)) << "bar " << bar;
                }
            }
            // Skipped bars are not counted: 600 for every seventh bar missing, 0 when every bar
            // is.
            EXPECT_EQ(stream.bars(), validCount(values));
        }
    }
}

TEST(StreamSkippingNaN, AnInfinityIsAValueAndPropagates)
{
    std::vector<float> values = randomWalk(300, 43);
    values[100] = std::numeric_limits<float>::infinity();
    values[150] = QUIET_NAN;
    Stream skipping(20, Missing::skip);
    Stream propagating(20);
    for (std::size_t bar = 0; bar < values.size(); ++bar) {
        const float skipped = skipping.update(values[bar]);
        const float propagated = propagating.update(values[bar]);
        // The infinity arrives after the warm-up and makes this and all later outputs NaN under
        // both policies. Skipping the NaN at bar 150 doesn't bring the outputs back.
        if (bar >= 100) {
            ASSERT_TRUE(std::isnan(skipped) && std::isnan(propagated)) << "bar " << bar;
        }
    }
    // The NaN at bar 150 is left out of the 300, while the infinity at bar 100 is counted.
    EXPECT_EQ(skipping.bars(), 299u);
    EXPECT_EQ(propagating.bars(), 300u);
}

TEST(StreamSkippingNaN, FromHistoryScattersTheWholeCallOverTheValidValues)
{
    for (const GapCase& gaps : GAP_CASES) {
        SCOPED_TRACE(gaps.name);
        const std::vector<float> values = withGaps(gaps, 47);
        // Computed once over all 700 bars and used for each count, since an output depends only on
        // the bars up to it.
        const std::vector<float> outputs = skippedOutputs(values, 9);
        // With the first 300 bars missing, 330 leaves only 30 valid values, still inside the
        // warm-up, while 700 leaves 400 and reaches outputs.
        for (const std::size_t count : {0, 1, 60, 330, 700}) {
            SCOPED_TRACE(count);
            std::vector<float> results(count + 1, SENTINEL);
            const Stream warmed =
                Stream::fromHistory(values.data(), count, 9, results.data(), Missing::skip);
            Stream looped(9, Missing::skip);
            for (std::size_t bar = 0; bar < count; ++bar) {
                looped.update(values[bar]);
            }
            EXPECT_TRUE(warmed == looped);
            // Each NaN's slot gets "no value", each valid bar's what the whole call over the
            // valid values writes: nothing in its warm-up, where the sentinel stays.
            std::size_t valid = 0;
            for (std::size_t bar = 0; bar < count; ++bar) {
                if (std::isnan(values[bar])) {
                    ASSERT_TRUE(isQuietNaN(results[bar])) << "bar " << bar;
                    continue;
                }
                // valid is this value's position among the valid ones, and it is advanced after
                // the comparison; NaN bars have already left through continue. The warm-up is thus
                // measured in valid values: after a late listing, bar 300 is value 0 and still
                // expects the sentinel.
                if (valid++ < KESTRAFIN_FIRST_OUTPUT_BAR) {
                    ASSERT_TRUE(isSentinel(results[bar])) << "bar " << bar;
                } else {
                    ASSERT_PRED_FORMAT2(sameBits, results[bar], outputs[bar]) << "bar " << bar;
                }
            }
            EXPECT_TRUE(isSentinel(results[count]));
        }
    }
}

TEST(StreamSkippingNaN, SavesAsVersion2AndRestoresItsPolicy)
{
    const std::vector<float> values = withGaps(GAP_CASES[3], 53);
    for (const std::size_t stopAt : {0, 1, 52, 400}) {
        SCOPED_TRACE(stopAt);
        Stream before(20, Missing::skip);
        // Null results advance the state without writing any outputs.
        before.updateMany(values.data(), stopAt, nullptr);
        const std::vector<std::uint8_t> saved = before.save();
        ASSERT_EQ(saved.size(), Stream::SAVED_BYTES);
        // The low byte of the version field; byte 12 below holds the policy, 1 for skip.
        EXPECT_EQ(saved[4], 2);
        EXPECT_EQ(saved[12], 1);
        Stream after = Stream::restore(saved.data(), saved.size());
        EXPECT_EQ(after.missing(), Missing::skip);
        EXPECT_TRUE(after == before);
        for (std::size_t bar = stopAt; bar < values.size(); ++bar) {
            ASSERT_PRED_FORMAT2(sameBits, after.update(values[bar]), before.update(values[bar]))
                << "bar " << bar;
        }
        // The same bars under the default policy: version 1, and its bytes only there differ.
        Stream propagating(20);
        // Keeps the valid values among the first stopAt bars. For stopAt 52 these are 45, since
        // bars 3, 10, 17, 24, 31, 38 and 45 are NaN, and both streams then count 45 bars.
        const std::vector<float> valid = [&] {
            std::vector<float> kept;
            for (std::size_t bar = 0; bar < stopAt; ++bar) {
                if (!std::isnan(values[bar])) {
                    kept.push_back(values[bar]);
                }
            }
            return kept;
        }();
        propagating.updateMany(valid.data(), valid.size(), nullptr);
        const std::vector<std::uint8_t> plain = propagating.save();
        EXPECT_EQ(plain[4], 1);
        EXPECT_EQ(plain[12], 0);
        // The last four bytes are the checksum, which covers the version and the policy and so
        // differs as well; they are left out of the comparison.
        for (std::size_t at = 0; at < Stream::SAVED_BYTES - 4; ++at) {
            if (at != 4 && at != 12) {
                ASSERT_EQ(plain[at], saved[at]) << "byte " << at;
            }
        }
    }
}

TEST(Stream, StatesSavedByItsFirstFormatStillRestore)
{
    // The restore fuzzer's seeds were saved by the library before it had a missing-value
    // policy: each restores as a stream that propagates and saves again to the same bytes.
    for (const int bars : {0, 1, 2, 30, 51, 52, 53, 120, 400}) {
        // Kept as text because the period is part of the file name; std::stoi turns it back into a
        // number for the check below.
        for (const char* period : {"1", "20", "1000000000"}) {
            const std::string name =
                "saved-" + std::to_string(bars) + "-bars-period-" + std::string(period);
            SCOPED_TRACE(name);
            // Binary mode keeps the platform from translating bytes that look like line ends. If
            // the file can't be opened, nothing is read and the size assertion below fails.
            std::ifstream file(std::string(KESTRAFIN_RESTORE_CORPUS) + "/" + name,
                               std::ios::binary);
            // The parentheses around the first iterator keep this from being parsed as a function
            // declaration.
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                                  std::istreambuf_iterator<char>());
            ASSERT_EQ(bytes.size(), Stream::SAVED_BYTES);
            ASSERT_EQ(bytes[4], 1);
            const Stream stream = Stream::restore(bytes.data(), bytes.size());
            EXPECT_EQ(stream.missing(), Missing::propagate);
            EXPECT_EQ(stream.bars(), static_cast<std::uint64_t>(bars));
            EXPECT_EQ(stream.period(), std::stoi(period));
            // Saving under the default policy must keep reproducing the first format byte for
            // byte; a change to its layout fails here.
            EXPECT_EQ(stream.save(), bytes);
        }
    }
}

TEST(Stream, UpdateManyIsALoopOfUpdatesFromAnyState)
{
    for (const Missing missing : {Missing::propagate, Missing::skip}) {
        // One series serves both policies: under skip its NaNs drop out, under propagate they
        // enter the state and the outputs.
        const std::vector<float> values = withGaps(GAP_CASES[3], 59);
        for (const std::size_t from : {0, 30, 51, 300}) {
            SCOPED_TRACE(std::to_string(from) + (missing == Missing::skip ? ", skip" : ""));
            Stream many(12, missing);
            many.updateMany(values.data(), from, nullptr);
            // Both copies are taken after the first `from` bars and before many goes on, so the
            // three streams continue from one state.
            Stream looped = many;
            Stream inPlace = many;
            const std::size_t count = values.size() - from;
            std::vector<float> results(count + 1, SENTINEL);
            many.updateMany(values.data() + from, count, results.data());
            std::vector<float> expected;
            for (std::size_t bar = from; bar < values.size(); ++bar) {
                expected.push_back(looped.update(values[bar]));
            }
            EXPECT_TRUE(many == looped);
            EXPECT_TRUE(identicalBits(results.data(), expected.data(), count));
            EXPECT_TRUE(isSentinel(results[count]));
            std::vector<float> buffer(values.begin() + static_cast<std::ptrdiff_t>(from),
                                      values.end());
            // Input and results are the same array. Differences reach two bars back, so the values
            // still needed must not be reread from the buffer once outputs have replaced them.
            inPlace.updateMany(buffer.data(), buffer.size(), buffer.data());
            EXPECT_TRUE(inPlace == looped);
            EXPECT_TRUE(identicalBits(buffer.data(), expected.data(), count));
        }
    }
    Stream stream(20);
    std::vector<float> shared = randomWalk(100, 61);
    EXPECT_THROW(stream.updateMany(nullptr, 3, nullptr), std::invalid_argument);
    // A shift of one element is refused, unlike the exact overlap above: the output of bar 0 would
    // land on the input of bar 1.
    EXPECT_THROW(stream.updateMany(shared.data(), 50, shared.data() + 1), std::invalid_argument);
    // Refused calls leave the stream as it was, with no bar taken in.
    EXPECT_EQ(stream.bars(), 0u);
    stream.updateMany(nullptr, 0, nullptr);
    EXPECT_EQ(stream.bars(), 0u);
}

TEST(Stream, EqualStreamsHaveTheSameStateBitForBit)
{
    const std::vector<float> values = randomWalk(300, 67);
    // A state with NaNs in it tells comparison by bits from comparison by value: a NaN is unequal
    // to itself as a floating-point number, yet the pair built from this series is expected to be
    // equal.
    const std::vector<float> gapped = withGaps(GAP_CASES[3], 67);
    const Stream warmed = Stream::fromHistory(values.data(), 200, 20);
    const std::vector<std::uint8_t> saved = warmed.save();
    Stream other = warmed;
    // other and changedBack both hold 201 bars and differ only in the last value, so the count
    // alone can't tell them apart.
    other.update(1.0f);
    Stream changedBack = warmed;
    changedBack.update(values[200]);
    Stream looped = Stream::fromHistory(values.data(), 201, 20);
    struct Pair {
        const char* name;
        Stream a;
        Stream b;
        bool equal;
    };
    // The pairs of new streams have taken no bars, so only the period or the policy can make them
    // unequal.
    const Pair pairs[] = {
        {"a fork", warmed, Stream(warmed), true},
        {"restored", warmed, Stream::restore(saved.data(), saved.size()), true},
        {"the same bars by update and by history", changedBack, looped, true},
        {"one bar more", warmed, other, false},
        {"another last value", other, changedBack, false},
        {"another period", Stream(20), Stream(21), false},
        {"another policy", Stream(20), Stream(20, Missing::skip), false},
        // A NaN in the window and the filter: the same bits are the same state.
        {"a NaN carried", Stream::fromHistory(gapped.data(), 60, 20),
         Stream::fromHistory(gapped.data(), 60, 20), true},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(pair.a == pair.b, pair.equal) << pair.name;
        // Both operators are called, so neither can drift from the other unnoticed.
        EXPECT_EQ(pair.a != pair.b, !pair.equal) << pair.name;
    }
}

}  // namespace
}  // namespace kestrafin::test
