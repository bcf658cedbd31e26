// The block path against the bar-by-bar walk that defines it: the same bits for every input,
// compared on the 64-bit chain values as well as the outputs, since narrowing to 32 bits hides
// nearly every difference in how a sum was formed.

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "export/call.h"
#include "kestrafin.h"
#include "support/expect_bits.h"
#include "support/lanes_test.h"
#include "support/scenarios.h"
#include "support/traced_output.h"
#include "walk/one_output.h"
#include "walk/series_overlap.h"

namespace kestrafin::test {
namespace {

constexpr double SENTINEL_WIDE = -0x1.5a5a5a5a5a5a5p-999;

// Every value one walk hands to its output, for a series of count bars.
struct Trace {
    explicit Trace(std::int32_t count)
        : results(static_cast<std::size_t>(count), SENTINEL),
          normalised(static_cast<std::size_t>(count), SENTINEL_WIDE),
          smoothed(static_cast<std::size_t>(count), SENTINEL_WIDE)
    {
    }
    TracedOutput output() { return {results.data(), normalised.data(), smoothed.data()}; }

    std::vector<float> results;
    std::vector<double> normalised;
    std::vector<double> smoothed;
};

template <typename Real>
bool sameMemory(const std::vector<Real>& a, const std::vector<Real>& b)
{
    return a.size() == b.size() && sameValues(a.data(), b.data(), a.size());
}

// Where two traces first differ, for the failure message.
std::string firstDifference(const Trace& a, const Trace& b)
{
    for (std::size_t bar = 0; bar < a.results.size(); ++bar) {
        if (!sameValue(a.normalised[bar], b.normalised[bar]) ||
            !sameValue(a.smoothed[bar], b.smoothed[bar]) ||
            !sameValue(a.results[bar], b.results[bar])) {
            return "bar " + std::to_string(bar) + ": normalised " + describe(a.normalised[bar]) +
                   " vs " + describe(b.normalised[bar]) + ", smoothed " +
                   describe(a.smoothed[bar]) + " vs " + describe(b.smoothed[bar]);
        }
    }
    return "none";
}

// The block path in the given lanes against the bar-by-bar walk. Each has a history of its own,
// the block path's filled with NaN, so that a slot it reads before writing shows in its values.
void expectSameChain(Lanes lanes, const std::vector<float>& values, std::int32_t period,
                     std::int32_t count)
{
    std::vector<double> history(values.size(), 0.0);
    std::vector<double> blockHistory(values.size(), std::numeric_limits<double>::quiet_NaN());
    Trace byBar(count);
    Trace byBlock(count);
    runBarByBar(values.data(), period, count, history.data(), byBar.output());
    runBlocksIn(lanes, values.data(), period, count, blockHistory.data(), byBlock.output());
    ASSERT_TRUE(sameMemory(byBar.normalised, byBlock.normalised) &&
                sameMemory(byBar.smoothed, byBlock.smoothed) &&
                sameMemory(byBar.results, byBlock.results))
        << "period " << period << ", count " << count << ", first difference at "
        << firstDifference(byBar, byBlock);
}

class BlockPath : public LanesTest {};
KESTRAFIN_FOR_EACH_LANES(BlockPath);

TEST_P(BlockPath, GivesTheChainValuesOfTheBarByBarWalk)
{
    const std::int32_t periods[] = {1, 2, 3, 14, 20, 1000, 2147483647};
    for (const Scenario& scenario : scenarios(2000, 71)) {
        SCOPED_TRACE(scenario.name);
        for (const std::int32_t period : periods) {
            expectSameChain(GetParam(), scenario.values, period, 2000);
        }
    }
}

TEST_P(BlockPath, AgreesAtEveryCountAndAroundEveryBlockBoundary)
{
    std::vector<std::int32_t> counts;
    for (std::int32_t count = 0; count <= 300; ++count) {
        counts.push_back(count);
    }
    // Blocks start at bar 51 and hold 64 bars; probe either side of many block starts.
    for (std::int32_t start = 51 + 5 * 64; start < 51 + 40 * 64; start += 64) {
        for (std::int32_t offset = -3; offset <= 3; ++offset) {
            counts.push_back(start + offset);
        }
    }
    for (const Scenario& scenario : scenarios(51 + 40 * 64, 83)) {
        SCOPED_TRACE(scenario.name);
        for (const std::int32_t count : counts) {
            expectSameChain(GetParam(), scenario.values, 7, count);
        }
    }
}

TEST_P(BlockPath, WritesNoSlotOfItsHistoryPastItsWindow)
{
    // A long series' history block is mapped afresh by the C library at every call; the walk
    // keeps to its first WINDOW_SLOTS slots, so that only their pages are ever faulted in.
    const std::int32_t count = 51 + 20 * 64 + 7;
    for (const Scenario& scenario : scenarios(count, 113)) {
        SCOPED_TRACE(scenario.name);
        std::vector<double> history(static_cast<std::size_t>(count), SENTINEL_WIDE);
        Trace trace(count);
        runBlocksIn(GetParam(), scenario.values.data(), 9, count, history.data(), trace.output());
        for (std::size_t slot = WINDOW_SLOTS; slot < history.size(); ++slot) {
            ASSERT_EQ(bitsOf(history[slot]), bitsOf(SENTINEL_WIDE)) << "slot " << slot;
        }
    }
}

TEST(OneOutputWalk, GivesTheChainValuesOfTheBarByBarWalk)
{
    // Every window of 52 bars of each scenario, one starting at each of its first 250 bars:
    // sums on both sides of the exactness bound, flat windows, NaN and infinities at every age.
    const std::int32_t periods[] = {1, 20, 2147483647};
    for (const Scenario& scenario : scenarios(ONE_OUTPUT_COUNT + 250, 131)) {
        SCOPED_TRACE(scenario.name);
        for (std::size_t start = 0; start < 250; ++start) {
            const float* values = scenario.values.data() + start;
            for (const std::int32_t period : periods) {
                std::vector<double> history(ONE_OUTPUT_COUNT, 0.0);
                std::vector<double> oneHistory(ONE_OUTPUT_COUNT,
                                               std::numeric_limits<double>::quiet_NaN());
                Trace byBar(ONE_OUTPUT_COUNT);
                Trace once(ONE_OUTPUT_COUNT);
                runBarByBar(values, period, ONE_OUTPUT_COUNT, history.data(), byBar.output());
                runOneOutput(values, period, oneHistory.data(), once.output());
                ASSERT_TRUE(sameMemory(byBar.normalised, once.normalised) &&
                            sameMemory(byBar.smoothed, once.smoothed) &&
                            sameMemory(byBar.results, once.results))
                    << "start " << start << ", period " << period << ": "
                    << firstDifference(byBar, once);
            }
        }
    }
}

TEST(Kestrafin, GivesTheBitsOfTheBarByBarWalkAtEveryAlignment)
{
    const std::int32_t count = 51 + 3 * 64 + 5;
    for (const Scenario& scenario : scenarios(count, 97)) {
        SCOPED_TRACE(scenario.name);
        std::vector<double> history(static_cast<std::size_t>(count));
        std::vector<float> expected(static_cast<std::size_t>(count), SENTINEL);
        runBarByBar(scenario.values.data(), 5, count, history.data(),
                    ResultsOutput{expected.data()});
        // Offsets of one to three floats misalign both arrays against every vector width.
        for (std::size_t inputOffset = 0; inputOffset < 4; ++inputOffset) {
            for (std::size_t outputOffset = 0; outputOffset < 4; ++outputOffset) {
                std::vector<float> input(scenario.values.size() + 4);
                std::memcpy(input.data() + inputOffset, scenario.values.data(),
                            scenario.values.size() * sizeof(float));
                std::vector<float> output(static_cast<std::size_t>(count) + 4, SENTINEL);
                Kestrafin(input.data() + inputOffset, 5, count, output.data() + outputOffset);
                ASSERT_TRUE(
                    sameValues(output.data() + outputOffset, expected.data(), expected.size()))
                    << "input offset " << inputOffset << ", output offset " << outputOffset;
            }
        }
    }
}

TEST(Kestrafin, GivesTheBarByBarWalksBitsWhereTheArraysOverlap)
{
    // 400 bars take the bar-by-bar walk; one output bar takes runOneOutput, which reads every
    // value before it writes.
    for (const std::int32_t count : {400, ONE_OUTPUT_COUNT}) {
        const std::vector<float> values = randomWalk(count, 101);
        const std::ptrdiff_t last = count - 1;
        // results starts this many floats after values (negative: before).
        for (const std::ptrdiff_t shift :
             {std::ptrdiff_t{0}, std::ptrdiff_t{1}, std::ptrdiff_t{2}, std::ptrdiff_t{3},
              std::ptrdiff_t{-1}, std::ptrdiff_t{-2}, std::ptrdiff_t{-3}, last, -last}) {
            SCOPED_TRACE(testing::Message() << "count " << count << ", shift " << shift);
            const std::size_t base = 400;
            std::vector<float> shared(3 * 400, SENTINEL);
            std::memcpy(shared.data() + base, values.data(), values.size() * sizeof(float));
            std::vector<float> walked = shared;
            const auto out = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(base) + shift);
            ASSERT_TRUE(seriesOverlap(shared.data() + base, shared.data() + out,
                                      static_cast<std::size_t>(count)));

            Kestrafin(shared.data() + base, 9, count, shared.data() + out);
            std::vector<double> history(static_cast<std::size_t>(count));
            runBarByBar(walked.data() + base, 9, count, history.data(),
                        ResultsOutput{walked.data() + out});
            EXPECT_TRUE(sameMemory(shared, walked));
        }
    }
    // Arrays that only touch do not overlap.
    std::vector<float> touching(800);
    EXPECT_FALSE(seriesOverlap(touching.data(), touching.data() + 400, 400));
    EXPECT_FALSE(seriesOverlap(touching.data() + 400, touching.data(), 400));
}

}  // namespace
}  // namespace kestrafin::test
