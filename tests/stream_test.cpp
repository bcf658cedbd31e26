// kestrafin::Stream, one bar at a time, held against whole calls of Kestrafin on the same
// series: every bar's output, and every way of carrying a stream on (peek, fork, save and
// restore, warming from history).

#include <cfloat>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "kestrafin/stream.hpp"
#include "stream/crc32.h"
#include "support/expect_bits.h"
#include "support/scenarios.h"

namespace kestrafin::test {
namespace {

constexpr std::int32_t HUGE_PERIOD = 1000000000;

// The series families of the block path, and float extremes whose differences overflow.
std::vector<Scenario> streamScenarios(std::int32_t count, std::uint32_t seed)
{
    std::vector<Scenario> all = scenarios(count, seed);
    std::vector<float> extremes = randomWalk(count, seed + 20);
    for (std::size_t bar = 60; bar < extremes.size(); bar += 97) {
        extremes[bar] = bar % 2 == 0 ? FLT_MAX : -FLT_MAX;
        extremes[bar - 1] = 0x1p-149f;
    }
    all.push_back({"float extremes", extremes});
    // One difference of -2^27 at bar 101 in a flat series: the window's total, 2^54, is exact
    // on its coarse grid. At bar 151 it leaves as a difference of 1 enters: on the finer grid
    // 2^54 is past the bound, and carried on it would give 1 - 2^54 rounded, a total of 0.
    std::vector<float> finer(static_cast<std::size_t>(count), 0.0f);
    for (std::size_t bar = 1; bar < 100; bar += 2) {
        finer[bar] = 0x1p27f;
    }
    if (finer.size() > 151) {
        finer[151] = 1.0f;
    }
    all.push_back({"a finer grid as a huge square leaves", finer});
    return all;
}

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
        const float output = outputs[bar - from];
        if (bar < KESTRAFIN_FIRST_OUTPUT_BAR) {
            ASSERT_TRUE(isQuietNaN(output)) << "warm-up bar " << bar;
        } else {
            ASSERT_PRED_FORMAT2(sameBits, output, results[bar]) << "bar " << bar;
        }
    }
}

TEST(Stream, GivesTheBitsOfTheWholeCallAtEveryBar)
{
    for (const std::int32_t period : {1, 2, 20, HUGE_PERIOD}) {
        for (const Scenario& scenario : streamScenarios(1500, 11)) {
            SCOPED_TRACE(scenario.name + ", period " + std::to_string(period));
            Stream stream(period);
            const std::vector<float> outputs = streamed(stream, scenario.values);
            expectBatchBits(outputs, batch(scenario.values, period));
            EXPECT_EQ(stream.bars(), scenario.values.size());
        }
    }
}

TEST(Stream, PeekChangesNothing)
{
    const std::vector<float> values = streamScenarios(400, 13)[0].values;
    Stream peeked(14);
    Stream plain(14);
    for (std::size_t bar = 0; bar < values.size(); ++bar) {
        const std::vector<std::uint8_t> before = peeked.save();
        // A tick of the forming bar at another price, then the close itself.
        peeked.peek(values[bar] * 1.5f);
        const float forecast = peeked.peek(values[bar]);
        ASSERT_EQ(peeked.save(), before) << "bar " << bar;
        const float committed = peeked.update(values[bar]);
        ASSERT_PRED_FORMAT2(sameBits, forecast, committed) << "bar " << bar;
        ASSERT_PRED_FORMAT2(sameBits, committed, plain.update(values[bar])) << "bar " << bar;
    }
}

TEST(Stream, AForkGoesOnWithoutTouchingItsParent)
{
    const std::vector<Scenario> all = streamScenarios(600, 17);
    const std::vector<float>& values = all[0].values;
    const std::vector<float>& other = all[2].values;
    for (const std::size_t forkAt :
         {std::size_t{0}, std::size_t{40}, std::size_t{51}, std::size_t{300}}) {
        SCOPED_TRACE(forkAt);
        Stream parent(9);
        for (std::size_t bar = 0; bar < forkAt; ++bar) {
            parent.update(values[bar]);
        }
        Stream fork = parent;
        Stream assigned(3);
        assigned = parent;
        // The fork takes another path; the parent's outputs stay those of the whole call.
        for (std::size_t bar = forkAt; bar < other.size(); ++bar) {
            fork.update(other[bar]);
        }
        expectBatchBits(streamed(parent, values, forkAt), batch(values, 9), forkAt);
        expectBatchBits(streamed(assigned, values, forkAt), batch(values, 9), forkAt);
        EXPECT_EQ(fork.bars(), other.size());
    }
}

TEST(Stream, SaveAndRestoreGoOnAsIfNeverStopped)
{
    for (const Scenario& scenario : streamScenarios(700, 19)) {
        SCOPED_TRACE(scenario.name);
        const std::vector<float> results = batch(scenario.values, 20);
        for (const std::size_t stopAt : {0, 1, 2, 3, 30, 50, 51, 52, 53, 141, 400}) {
            SCOPED_TRACE(stopAt);
            Stream before(20);
            for (std::size_t bar = 0; bar < stopAt; ++bar) {
                before.update(scenario.values[bar]);
            }
            const std::vector<std::uint8_t> saved = before.save();
            ASSERT_EQ(saved.size(), Stream::SAVED_BYTES);
            Stream after = Stream::restore(saved.data(), saved.size());
            EXPECT_EQ(after.bars(), stopAt);
            EXPECT_EQ(after.period(), 20);
            EXPECT_EQ(after.save(), saved);
            expectBatchBits(streamed(after, scenario.values, stopAt), results, stopAt);
        }
    }
}

TEST(Stream, TheChecksumIsTheCommonCrc32)
{
    const std::string check = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
              0xcbf43926u);
}

std::vector<std::uint8_t> savedAfter(std::size_t bars, std::int32_t period = 20)
{
    const std::vector<float> values = randomWalk(static_cast<std::int32_t>(bars), 23);
    return Stream::fromHistory(values.data(), values.size(), period).save();
}

TEST(Stream, RestoreRejectsEveryTruncationAndEveryBitFlip)
{
    for (const std::size_t bars : {std::size_t{0}, std::size_t{30}, std::size_t{300}}) {
        const std::vector<std::uint8_t> saved = savedAfter(bars);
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
            flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            EXPECT_THROW(Stream::restore(flipped.data(), flipped.size()), std::invalid_argument)
                << "bars " << bars << ", bit " << bit;
        }
    }
}

struct ForgedCase {
    std::size_t bars;
    std::size_t offset;  // where the forged little-endian value goes
    std::uint64_t value;
    std::size_t width;
    const char* message;  // part of what restore must say
};

TEST(Stream, RestoreRejectsSealedStatesItNeverSaved)
{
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
        std::vector<std::uint8_t> forged = savedAfter(row.bars);
        for (std::size_t at = 0; at < row.width; ++at) {
            forged[row.offset + at] = static_cast<std::uint8_t>(row.value >> (8 * at));
        }
        // Sealed again, so that only the check of the fields can catch it.
        const std::uint32_t checksum = crc32(forged.data(), forged.size() - 4);
        for (std::size_t at = 0; at < 4; ++at) {
            forged[forged.size() - 4 + at] = static_cast<std::uint8_t>(checksum >> (8 * at));
        }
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
            std::vector<float> results(count + 1, SENTINEL);
            Stream warmed = Stream::fromHistory(scenario.values.data(), count, 7, results.data());
            Stream looped(7);
            for (std::size_t bar = 0; bar < count; ++bar) {
                looped.update(scenario.values[bar]);
            }
            ASSERT_EQ(warmed.save(), looped.save());
            // results is filled as a whole call fills it: the warm-up and the guard untouched.
            std::vector<float> expected(count + 1, SENTINEL);
            Kestrafin(scenario.values.data(), 7, static_cast<std::int32_t>(count), expected.data());
            ASSERT_TRUE(identicalBits(results.data(), expected.data(), results.size()));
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
        EXPECT_THROW(Stream stream(period), std::invalid_argument) << period;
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
    EXPECT_THROW(Stream::fromHistory(shared.data(), 100, 20, shared.data() + 99),
                 std::invalid_argument);
    EXPECT_NO_THROW(Stream::fromHistory(shared.data(), 50, 20, shared.data() + 50));
}

}  // namespace
}  // namespace kestrafin::test
