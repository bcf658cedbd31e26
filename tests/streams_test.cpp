// kestrafin::Streams, a set of streams given a bar each at a time, held against one
// kestrafin::Stream per symbol fed the same values: every output, every state, and the set's
// saved form.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin/streams.hpp"
#include "support/expect_bits.h"
#include "support/forged_bytes.h"
#include "support/scenarios.h"
#include "support/skipped_outputs.h"

namespace kestrafin::test {
namespace {

// Runs generated series through a set bar by bar, and through separate streams beside it, and
// demands the same bits from both. universe() makes the columns, barOf() cuts one bar out of them,
// and driven() feeds that bar to the set and the single streams in step, handing both back so that
// a test can compare final states or save partway. A stream, its single and its symbol are matched
// by position alone, so streams must join the set and the singles in the same order. The later
// tests work on the saved bytes, a head of 24 bytes, 440 per stream and a checksum of 4, and on
// the calls that must throw.
const float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();

// A universe of symbols over BARS bars, one column each: what makes each one a case.
constexpr std::size_t BARS = 400;

// One column of the universe. values covers every bar from 0 even for a late listing: barOf()
// leaves out the bars before listedAt, so values[bar] needs no shift.
struct Symbol {
    const char* name;
    std::size_t listedAt;  // the bar it joins the set, before which it has no stream
    std::vector<float> values;
};

// The walk is drawn in full before any bar is blanked, so the values around a gap are those the
// seed gives without it. missing is a plain function pointer, which a lambda converts to only if
// it captures nothing.
std::vector<float> gapped(std::uint32_t seed, bool (*missing)(std::size_t bar))
{
    std::vector<float> values = randomWalk(static_cast<std::int32_t>(BARS), seed);
    for (std::size_t bar = 0; bar < BARS; ++bar) {
        if (missing(bar)) {
            values[bar] = QUIET_NAN;
        }
    }
    return values;
}

// The gaps fall in different places on purpose: bars 0 to 119, bars 150 to 189, every ninth bar
// from 5 (5, 14, 23), bars 330 to the end, and everywhere. The halt spans bar 170, where the last
// symbol joins, so the set grows while one of its streams is being given NaN.
std::vector<Symbol> universe()
{
    std::vector<float> withInfinity = randomWalk(static_cast<std::int32_t>(BARS), 7);
    withInfinity[250] = std::numeric_limits<float>::infinity();
    return {
        {"a full history", 0, randomWalk(static_cast<std::int32_t>(BARS), 1)},
        {"NaN at the head: a late listing", 0,
         gapped(2, [](std::size_t bar) { return bar < 120; })},
        {"a halt in the middle", 0,
         gapped(3, [](std::size_t bar) { return bar >= 150 && bar < 190; })},
        {"holidays", 0, gapped(4, [](std::size_t bar) { return bar % 9 == 5; })},
        {"NaN at the end: delisted", 0, gapped(5, [](std::size_t bar) { return bar >= 330; })},
        {"never trades", 0, gapped(6, [](std::size_t) { return true; })},
        {"an infinity", 0, withInfinity},
        {"the series of every magnitude", 0, everyMagnitude(static_cast<std::int32_t>(BARS), 9)},
        // Last, as the set adds it at its end.
        {"listed at bar 170", 170, randomWalk(static_cast<std::int32_t>(BARS), 8)},
    };
}

// One bar of the universe: each listed symbol's value, in the set's order.
std::vector<float> barOf(const std::vector<Symbol>& symbols, std::size_t bar)
{
    // The result is packed, with no slot for an unlisted symbol: 8 values up to bar 169 and 9 from
    // bar 170. An index into it is a stream's index in the set only while symbols stand in the
    // order they were listed.
    std::vector<float> values;
    for (const Symbol& symbol : symbols) {
        if (symbol.listedAt <= bar) {
            values.push_back(symbol.values[bar]);
        }
    }
    return values;
}

// The set and the streams it must equal, driven through the universe bar by bar: a symbol
// listed late joins both before its first bar. Every peek and update must give each stream's
// bits; returns the set after bar `until` - 1.
Streams driven(std::int32_t period, Missing missing, std::size_t until,
               std::vector<Stream>& singles)
{
    const std::vector<Symbol> symbols = universe();
    // The set starts empty and gets its streams through both forms of add: a ready-made Stream at
    // bar 0, a count of new ones later. Either way the new stream must match a freshly built
    // single.
    Streams set(0, period, missing);
    // The caller may pass a vector already used; leftovers would shift every index against the
    // set.
    singles.clear();
    for (std::size_t bar = 0; bar < until; ++bar) {
        for (const Symbol& symbol : symbols) {
            if (symbol.listedAt == bar && bar > 0) {
                set.add(1);
                singles.emplace_back(period, missing);
            } else if (symbol.listedAt == bar) {
                set.add(Stream(period, missing));
                singles.emplace_back(period, missing);
            }
        }
        // Taken after the joins above, so that it holds one value for each stream now in the set;
        // the next line checks this before raw pointers without a length are handed over.
        std::vector<float> values = barOf(symbols, bar);
        EXPECT_EQ(set.size(), values.size());
        // The peeked bar differs from the one then given, 1.25 times its value, so a trace left
        // behind by the set's peek alone would show against the singles in this update or a later
        // one.
        std::vector<float> forming(values.size());
        for (float& value : forming) {
            value = std::isnan(value) ? value : value * 1.25f;
        }
        std::vector<float> peeked(values.size(), SENTINEL);
        set.peek(forming.data(), peeked.data());
        std::vector<float> results(values.size(), SENTINEL);
        // Every third bar in place, the results over the values.
        float* out = bar % 3 == 0 ? values.data() : results.data();
        // When out points at values, the update overwrites its own input, so the singles must be
        // fed from this copy. It has to be taken before the call.
        const std::vector<float> given = values;
        set.update(values.data(), out);
        for (std::size_t i = 0; i < singles.size(); ++i) {
            EXPECT_PRED_FORMAT2(sameBits, peeked[i], singles[i].peek(forming[i]))
                << "stream " << i << ", bar " << bar;
            EXPECT_PRED_FORMAT2(sameBits, out[i], singles[i].update(given[i]))
                << "stream " << i << ", bar " << bar;
        }
    }
    return set;
}

// Equal outputs could still hide a difference in state that has not surfaced yet, so after the
// last bar each stream is also compared whole with its single. Period 1 is the smallest the set
// accepts, as 0 is rejected.
TEST(Streams, EachStreamGivesTheBitsOfItsOwnStream)
{
    for (const Missing missing : {Missing::propagate, Missing::skip}) {
        for (const std::int32_t period : {1, 20}) {
            SCOPED_TRACE(std::to_string(period) + (missing == Missing::skip ? ", skip" : ""));
            std::vector<Stream> singles;
            const Streams set = driven(period, missing, BARS, singles);
            ASSERT_EQ(set.size(), singles.size());
            EXPECT_EQ(set.period(), period);
            EXPECT_EQ(set.missing(), missing);
            for (std::size_t i = 0; i < singles.size(); ++i) {
                EXPECT_TRUE(set[i] == singles[i]) << "stream " << i;
            }
        }
    }
}

// Here the expected values come from a call over the whole series instead of from streams.
// listedAt is ignored: all nine symbols are in the set from bar 0, since every column has values
// from there.
TEST(Streams, UnderSkipEachStreamIsTheWholeCallOverItsValidValues)
{
    const std::vector<Symbol> symbols = universe();
    Streams set(symbols.size(), 14, Missing::skip);
    // The set answers bar by bar across the symbols, while skippedOutputs answers symbol by symbol
    // along the bars, so the results are turned into one column per symbol first.
    std::vector<std::vector<float>> outputs(symbols.size());
    for (std::size_t bar = 0; bar < BARS; ++bar) {
        std::vector<float> values;
        for (const Symbol& symbol : symbols) {
            values.push_back(symbol.values[bar]);
        }
        std::vector<float> results(values.size());
        set.update(values.data(), results.data());
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            outputs[i].push_back(results[i]);
        }
    }
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        SCOPED_TRACE(symbols[i].name);
        const std::vector<float> expected = skippedOutputs(symbols[i].values, 14);
        for (std::size_t bar = 0; bar < BARS; ++bar) {
            ASSERT_PRED_FORMAT2(sameBits, outputs[i][bar], expected[bar]) << "bar " << bar;
        }
    }
}

TEST(Streams, ManyStreamsAtOnceGiveEachItsOwnBits)
{
    // More streams than the set runs side by side in one stage, every one its own walk with a
    // tenth of its bars missing, each bar peeked at before it is given.
    constexpr std::size_t COUNT = 1000;
    constexpr std::size_t MANY_BARS = 80;
    for (const Missing missing : {Missing::propagate, Missing::skip}) {
        Streams set(COUNT, 20, missing);
        std::vector<Stream> singles(COUNT, Stream(20, missing));
        std::vector<std::vector<float>> walks;
        for (std::size_t i = 0; i < COUNT; ++i) {
            walks.push_back(randomWalk(static_cast<std::int32_t>(MANY_BARS),
                                       static_cast<std::uint32_t>(100 + i)));
            // Stream i misses the bars whose last digit is that of i: stream 123 misses 3, 13, up
            // to 73, which is 8 of its 80. So on every bar 100 of the 1000 streams get NaN, spread
            // evenly among neighbours that get a number.
            for (std::size_t bar = i % 10; bar < MANY_BARS; bar += 10) {
                walks.back()[bar] = QUIET_NAN;
            }
        }
        for (std::size_t bar = 0; bar < MANY_BARS; ++bar) {
            std::vector<float> values;
            for (const std::vector<float>& walk : walks) {
                values.push_back(walk[bar]);
            }
            std::vector<float> results(COUNT, SENTINEL);
            std::vector<float> forming = values;
            for (float& value : forming) {
                value *= 1.25f;
            }
            set.peek(forming.data(), results.data());
            // The singles are peeked and then updated in the same order as the set, and the peek
            // results must be compared here, because the update below writes into the same buffer.
            for (std::size_t i = 0; i < COUNT; ++i) {
                ASSERT_PRED_FORMAT2(sameBits, results[i], singles[i].peek(forming[i]))
                    << "peek, stream " << i << ", bar " << bar;
            }
            set.update(values.data(), results.data());
            for (std::size_t i = 0; i < COUNT; ++i) {
                ASSERT_PRED_FORMAT2(sameBits, results[i], singles[i].update(values[i]))
                    << "stream " << i << ", bar " << bar;
            }
        }
    }
}

// The set takes the bars of plain streams several at a time; one stream unlike its neighbours,
// in each place of such a step in turn, must still give its own bits, and so must they.
TEST(Streams, AStreamUnlikeItsNeighboursStillGivesItsOwnBits)
{
    // With the odd one this makes 16 streams. The odd one stands at 0, 5, 10 and 15, which leave
    // the remainders 0, 1, 2 and 3 when divided by 4, so it takes each place of a step of four.
    constexpr std::size_t NEIGHBOURS = 15;
    std::vector<float> falling(BARS);
    for (std::size_t bar = 0; bar < BARS; ++bar) {
        // Reaches 128 at bar 240 (140 - 0.05 x 240). From 128 up, neighbouring floats are 2^-16
        // apart, just below it 2^-17, so the differences from there on can have a lower last bit
        // than those still in the window.
        falling[bar] = static_cast<float>(140.0 - 0.05 * static_cast<double>(bar));
    }
    // Swings of 1.875 x 2^22, from bar 150 with moves of 2^-2 beside them, which leave differences
    // on a grid of 2^-1: window sums above 2^53 times their squares' grid, so that a grid left as
    // coarse as before would carry sums that are not exact.
    std::vector<float> swings(BARS);
    // Drawn from bar 150 on alone, as the conditional below skips the call before that. The fixed
    // seed makes each run see the same moves.
    std::mt19937 halves(35);
    for (std::size_t bar = 0; bar < BARS; ++bar) {
        // Two bars up and two down, so the differences go 0, -7864320, 0, 7864320. Floats of the
        // size of 0x1.ep21 (3932160) are 2^-2 apart, so the added 0, 0.25, 0.5 or 0.75 is held
        // without rounding.
        const float swing = bar % 4 < 2 ? 0x1.ep21f : -0x1.ep21f;
        swings[bar] = bar < 150 ? swing : swing + 0.25f * static_cast<float>(halves() % 4);
    }
    std::vector<float> flat = randomWalk(static_cast<std::int32_t>(BARS), 31);
    // Bars 60 to 199 repeat bar 59, which gives 140 zero differences in a row. That is more than
    // the 50 slots a stream saves, so the window holds nothing but zeros for a while before bar
    // 200 moves again.
    std::fill(flat.begin() + 60, flat.begin() + 200, flat[59]);
    std::vector<float> jump = randomWalk(static_cast<std::int32_t>(BARS), 32, 100.0f, 0x1p-17f, 1);
    // Still finite, as the largest float is about 3.4e38: this row is about lost exactness, and
    // the next one about infinity.
    jump[150] = 3e37f;
    std::vector<float> infinite = randomWalk(static_cast<std::int32_t>(BARS), 33);
    infinite[150] = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::vector<float> values;
    } odd[] = {
        {"falling through 128: its differences' lowest bits grow finer than its window's", falling},
        {"swings, then moves of 2^-2 beside them: a finer grid, whose sums are not exact", swings},
        {"a flat stretch: a window of zero differences, then a move", flat},
        {"a huge jump beside tiny moves: a sum no longer carried exactly", jump},
        {"an infinity", infinite},
        {"every magnitude: sums formed afresh",
         everyMagnitude(static_cast<std::int32_t>(BARS), 34)},
    };
    for (const auto& kind : odd) {
        for (std::size_t place = 0; place <= NEIGHBOURS; place += 5) {
            SCOPED_TRACE(std::string(kind.name) + ", stream " + std::to_string(place));
            std::vector<std::vector<float>> columns;
            for (std::size_t i = 0; i <= NEIGHBOURS; ++i) {
                // A neighbour's seed depends on its own place and not on where the odd stream
                // stands, so moving the odd one leaves the others' walks unchanged.
                columns.push_back(i == place ? kind.values
                                             : randomWalk(static_cast<std::int32_t>(BARS),
                                                          static_cast<std::uint32_t>(40 + i)));
            }
            Streams set(columns.size(), 20);
            std::vector<Stream> singles(columns.size(), Stream(20));
            for (std::size_t bar = 0; bar < BARS; ++bar) {
                std::vector<float> values;
                values.reserve(columns.size());
                for (const std::vector<float>& column : columns) {
                    values.push_back(column[bar]);
                }
                std::vector<float> results(values.size(), SENTINEL);
                set.update(values.data(), results.data());
                // All 16 are compared, not the odd one alone: a step that leaves its usual path
                // for one stream could just as well spoil the streams taken with it.
                for (std::size_t i = 0; i < singles.size(); ++i) {
                    ASSERT_PRED_FORMAT2(sameBits, results[i], singles[i].update(values[i]))
                        << "stream " << i << ", bar " << bar;
                }
            }
            for (std::size_t i = 0; i < singles.size(); ++i) {
                EXPECT_TRUE(set[i] == singles[i]) << "stream " << i;
            }
        }
    }
}

// The stops are an empty set, a single bar, 52 bars, the bar just after the late listing, when
// that stream has seen one value, and the point where one bar remains.
TEST(Streams, SaveAndRestoreGoOnAsIfNeverStopped)
{
    for (const Missing missing : {Missing::propagate, Missing::skip}) {
        for (const std::size_t stopAt : {0, 1, 52, 171, 399}) {
            SCOPED_TRACE(std::to_string(stopAt) + (missing == Missing::skip ? ", skip" : ""));
            std::vector<Stream> singles;
            Streams before = driven(20, missing, stopAt, singles);
            const std::vector<std::uint8_t> saved = before.save();
            // 24 bytes of head, 440 for each stream and 4 of checksum: 28 bytes for the empty set
            // at stop 0, 3548 for the 8 streams at stop 1, 3988 for the 9 at stop 171.
            ASSERT_EQ(saved.size(), 28 + 440 * before.size());
            Streams after = Streams::restore(saved.data(), saved.size());
            EXPECT_TRUE(after == before);
            EXPECT_EQ(after.save(), saved);
            EXPECT_EQ(after.missing(), missing);
            // A stream's part of the set is its own saved fields.
            for (std::size_t i = 0; i < before.size(); ++i) {
                const std::vector<std::uint8_t> alone = before[i].save();
                // A stream saved alone has a head of 16 bytes and the same 4 of checksum at its
                // end. Without them, what is left must equal the 440 bytes at 24 + 440 i in the
                // set.
                ASSERT_TRUE(std::equal(alone.begin() + 16, alone.end() - 4,
                                       saved.begin() + 24 + 440 * static_cast<std::ptrdiff_t>(i)));
            }
            const std::vector<Symbol> symbols = universe();
            for (std::size_t bar = stopAt; bar < BARS; ++bar) {
                std::vector<float> values = barOf(symbols, bar);
                // Both sets grow by the same number before the bar is given. From stop 0 that is 8
                // streams at bar 0 and 1 at bar 170; from stop 171 or 399 nothing is added.
                if (values.size() > after.size()) {
                    after.add(values.size() - after.size());
                    before.add(values.size() - before.size());
                }
                std::vector<float> a(values.size());
                std::vector<float> b(values.size());
                after.update(values.data(), a.data());
                before.update(values.data(), b.data());
                ASSERT_TRUE(identicalBits(a.data(), b.data(), a.size())) << "bar " << bar;
            }
        }
    }
}

// A small saved set: three streams of period 20 that skip NaN, 60 bars in.
std::vector<std::uint8_t> smallSavedSet()
{
    // The forged cases further down rest on these numbers. Stream 1 misses every fourth bar, so it
    // has counted 45 of the 60, and three streams make 28 + 3 x 440 = 1348 bytes; both figures
    // appear in the expected messages.
    Streams set(3, 20, Missing::skip);
    const std::vector<float> walk = randomWalk(180, 71);
    for (std::size_t bar = 0; bar < 60; ++bar) {
        const float values[3] = {walk[bar], bar % 4 == 0 ? QUIET_NAN : walk[60 + bar],
                                 walk[120 + bar]};
        float results[3];
        set.update(values, results);
    }
    return set.save();
}

TEST(Streams, RestoreRejectsEveryTruncationAndEveryBitFlip)
{
    const std::vector<std::uint8_t> saved = smallSavedSet();
    // The untouched bytes must restore first, so that each rejection below is owed to the damage
    // and not to the sample.
    ASSERT_EQ(Streams::restore(saved.data(), saved.size()).size(), 3u);
    for (std::size_t size = 0; size < saved.size(); ++size) {
        EXPECT_THROW(Streams::restore(saved.data(), size), std::invalid_argument) << size;
    }
    std::vector<std::uint8_t> longer = saved;
    longer.push_back(0);
    EXPECT_THROW(Streams::restore(longer.data(), longer.size()), std::invalid_argument);
    EXPECT_THROW(Streams::restore(nullptr, saved.size()), std::invalid_argument);
    // A CRC-32 sees every single-bit error, and a flip in the count is a size that disagrees.
    for (std::size_t bit = 0; bit < 8 * saved.size(); ++bit) {
        std::vector<std::uint8_t> flipped = saved;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_THROW(Streams::restore(flipped.data(), flipped.size()), std::invalid_argument)
            << "bit " << bit;
    }
}

// One field to overwrite in the small saved set. Only the low width bytes of value are written,
// lowest first, so 0xfffffffb in 4 bytes is -5 when read back as a signed 32-bit number.
struct ForgedSet {
    std::size_t offset;  // where the forged little-endian value goes
    std::uint64_t value;
    std::size_t width;
    const char* message;  // part of what restore must say
};

// The checksum is written anew after each forgery, so it matches and the checks of the fields
// themselves have to refuse the bytes. Matching the message shows that the intended check did so
// and not another one.
TEST(Streams, RestoreRejectsSealedSetsItNeverSaved)
{
    // Where stream 1 begins, past the head and stream 0. Its bar count comes first, and its 50
    // differences of 8 bytes start 40 bytes in, so slot 49 is the last 8 of its 440.
    constexpr std::size_t SECOND_FIELDS = 24 + 440;
    // The count 0x8000000000000003 is 2^63 + 3: times 440 it wraps in 64 bits to 1320, which with
    // 28 gives the true 1348, so a size check by plain multiplication would accept it.
    // 0x3fb999999999999a is the double nearest 0.1, which no float equals, hence no 32-bit
    // difference.
    const ForgedSet cases[] = {
        {0, 0x53534658, 4, "tag"},  // "XFSS"
        {4, 2, 2, "format version 2"},
        {6, 49, 2, "window of 49"},
        {8, 0, 4, "period 0"},
        {8, 0xfffffffb, 4, "period -5"},
        {12, 2, 4, "missing-value policy 2"},
        {16, 4, 8, "4 streams, but 1348 bytes, which hold 3"},
        {16, 0x8000000000000003, 8, "9223372036854775811 streams"},
        {SECOND_FIELDS, 1, 8, "stream 1: 1 bars but the value of an earlier bar"},
        {SECOND_FIELDS + 24, 0x3fe0000000000000, 8, "stream 1: 45 bars but the filter has run"},
        {SECOND_FIELDS + 40 + 8 * 49, 0x3fb999999999999a, 8,
         "stream 1: the difference in slot 49 is no 32-bit difference"},
    };
    for (const ForgedSet& row : cases) {
        SCOPED_TRACE(row.message);
        const std::vector<std::uint8_t> forged =
            forgedAndResealed(smallSavedSet(), row.offset, row.width, row.value);
        try {
            Streams::restore(forged.data(), forged.size());
            ADD_FAILURE() << "restored a forged set";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << error.what();
        }
    }
}

TEST(Streams, RejectsWhatItCannotComputeWithAMessage)
{
    EXPECT_THROW(Streams(3, 0), std::invalid_argument);
    EXPECT_THROW(Streams(0, -1, Missing::skip), std::invalid_argument);
    Streams set(2, 20);
    try {
        // A stream joins only if both its period and its policy are the set's. Here the policy
        // alone differs, and in the add of period 21 below the period alone; the size checked
        // afterwards shows that neither got in.
        set.add(Stream(20, Missing::skip));
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what())
                      .find("period 20 that skips NaN values, in a set of "
                            "period 20 that propagates them"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_THROW(set.add(Stream(21)), std::invalid_argument);
    EXPECT_EQ(set.size(), 2u);
    float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_THROW(set.update(nullptr, values), std::invalid_argument);
    EXPECT_THROW(set.update(values, nullptr), std::invalid_argument);
    // The set has two streams, so this call would read elements 0 and 1 and write 1 and 2. A
    // partial overlap is refused in either direction, while results exactly over the values are
    // allowed, as driven() relies on.
    EXPECT_THROW(set.peek(values, values + 1), std::invalid_argument);
    EXPECT_THROW(set.update(values + 1, values), std::invalid_argument);
    // The refused calls must throw before any stream takes its value, so the count of bars is
    // still 0.
    EXPECT_EQ(set[0].bars(), 0u);
    Streams empty(0, 20);
    // With no streams there is nothing to read or write, so null pointers are accepted here though
    // refused above.
    empty.update(nullptr, nullptr);
    // A stream of another period put in through operator[] computes on, but cannot be saved
    // as part of the set.
    set[1] = Stream(5);
    // Results starting right after the two values touch them without overlapping, which is
    // allowed.
    set.update(values, values + 2);
    EXPECT_EQ(set[1].bars(), 1u);
    EXPECT_THROW(set.save(), std::logic_error);
}

// Equality covers the number of streams and their states, and also the set's own period and
// policy: the last two lines compare empty sets, which have no stream that could differ.
TEST(Streams, EqualSetsHoldEqualStreams)
{
    Streams a(3, 20);
    Streams b(3, 20);
    EXPECT_TRUE(a == b);
    const float values[3] = {1.0f, 2.0f, 3.0f};
    float results[3];
    a.update(values, results);
    EXPECT_TRUE(a != b);
    b.update(values, results);
    EXPECT_TRUE(a == b);
    b.add(1);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(Streams(0, 20) != Streams(0, 21));
    EXPECT_TRUE(Streams(0, 20) != Streams(0, 20, Missing::skip));
}

}  // namespace
}  // namespace kestrafin::test
