// The sweep against single calls: every period's outputs, in every kind of lanes, the bits that
// Kestrafin() writes for that period alone (over the valid values under Missing::skip).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "kestrafin/batch.hpp"
#include "signal/bars.h"
#include "support/expect_bits.h"
#include "support/lanes_test.h"
#include "support/series.h"
#include "support/skipped_outputs.h"
#include "sweep/sweep_call.h"

namespace kestrafin::test {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
// What the warm-up slots hold before a call that leaves them.
constexpr float UNTOUCHED = -7.25f;

// A list of periods for one sweep; why says what the list exercises and goes into the trace of a
// failure.
struct PeriodList {
    const char* why;
    std::vector<std::int32_t> periods;
};

// Both ends are included, so last must not be below first: fromTo(5, 100) holds 100 - 5 + 1 = 96
// periods, which is twelve groups of eight.
std::vector<std::int32_t> fromTo(std::int32_t first, std::int32_t last)
{
    std::vector<std::int32_t> periods(static_cast<std::size_t>(last - first + 1));
    std::iota(periods.begin(), periods.end(), first);
    return periods;
}

const std::vector<PeriodList>& periodLists()
{
    static const std::vector<PeriodList> lists = {
        {"one period", {20}},
        {"two", {10, 30}},
        {"5 to 100: twelve full groups of the widest lanes", fromTo(5, 100)},
        {"unsorted, a group and a part", {40, 7, 100, 13, 5, 64, 9, 250, 33}},
        {"1, 2 and 3, where the feedback changes sign and the gain passes 1", {3, 1, 2, 17}},
        {"a period whose gain is exactly 0, beside an ordinary one", {2147483647, 14}},
    };
    return lists;
}

// A series to sweep, with why naming it in the trace of a failure.
struct Family {
    const char* why;
    std::vector<float> values;
};

// 1,200 bars: a last block of 29 bars after seventeen full ones.
std::vector<Family> families()
{
    // Five NaN values, two of them on adjacent bars. A difference spans two bars, so the NaN at
    // bar 60 reaches differences 60 and 62, and the one at bar 61 reaches 61 and 63. Under skip
    // 1,195 values remain, and the infinities stay among them.
    std::vector<float> poisoned = randomWalk(1200, 28);
    for (const std::size_t bar : {3u, 60u, 61u, 140u, 700u}) {
        poisoned[bar] = NaN;
    }
    poisoned[300] = INF;
    poisoned[900] = -INF;
    // Bars 400 to 519 repeat bar 399, so the differences from bar 401 on are 0, and the windows
    // ending at bars 450 to 519 hold nothing but zeros. There the normalised value has to be 0,
    // not 0 divided by 0.
    std::vector<float> flat = randomWalk(1200, 29, 1.5f, 0x1p-10f, 3);
    for (std::size_t bar = 400; bar < 520; ++bar) {
        flat[bar] = flat[399];
    }
    return {{"cents at 100", randomWalk(1200, 27)},
            {"NaN values and infinities", poisoned},
            {"a flat stretch longer than a window", flat}};
}

// What a single call writes for one period: Kestrafin(), or under skip over the valid values.
std::vector<float> singleCall(const std::vector<float>& values, std::int32_t period,
                              Missing missing)
{
    // The plain call has no notion of skipping, so the expectation is put together from a call
    // over the valid values. It holds a quiet NaN in each slot without an output, the warm-up
    // included.
    if (missing == Missing::skip) {
        return skippedOutputs(values, period);
    }
    // Prefilled with the same value as the sweep's results, so that a warm-up slot compares equal
    // only if both calls left it alone.
    std::vector<float> results(values.size(), UNTOUCHED);
    Kestrafin(values.data(), period, static_cast<std::int32_t>(values.size()), results.data());
    return results;
}

// The view borrows the vector's memory: the vector must outlive it and must not be resized
// meanwhile. Strides are in bytes; with a single series the series stride has nothing to step to
// and simply spans the whole series.
SeriesView oneSeries(const std::vector<float>& values)
{
    SeriesView view;
    view.data = values.data();
    view.element = Element::float32;
    view.bars = values.size();
    view.series = 1;
    view.barStride = sizeof(float);
    view.seriesStride = static_cast<std::ptrdiff_t>(values.size() * sizeof(float));
    return view;
}

// Compares period j's outputs of a bars x periods float32 sweep with the single call's.
void expectEveryPeriod(const std::vector<float>& values, const std::vector<std::int32_t>& periods,
                       Missing missing, const std::vector<float>& swept)
{
    for (std::size_t j = 0; j < periods.size(); ++j) {
        const std::vector<float> expected = singleCall(values, periods[j], missing);
        for (std::size_t bar = 0; bar < values.size(); ++bar) {
            // Row-major with a row for each bar: among 3 periods, bar 2 of period 1 is slot 2 * 3
            // + 1 = 7.
            const float got = swept[bar * periods.size() + j];
            EXPECT_SAME_BITS(got, expected[bar]) << "period " << periods[j] << ", bar " << bar;
            // EXPECT_SAME_BITS lets the loop go on, and the feedback would carry one wrong value
            // into the bars after it. Returning at the first mismatch keeps the report to the bar
            // where the paths part; the remaining periods are left out too.
            if (!sameValue(got, expected[bar])) {
                return;
            }
        }
    }
}

// Each TEST_P on this fixture runs once for each kind of lanes that the macro after the tests
// supplies, and GetParam() hands that kind to sweepIn.
class Sweep : public LanesTest {};

// Three families, six period lists and two ways with NaN values make 36 sweeps for each kind of
// lanes.
TEST_P(Sweep, GivesEveryPeriodTheBitsOfItsOwnCall)
{
    for (const Family& family : families()) {
        for (const PeriodList& list : periodLists()) {
            for (const Missing missing : {Missing::propagate, Missing::skip}) {
                SCOPED_TRACE(std::string(family.why) + "; " + list.why +
                             (missing == Missing::skip ? "; skip" : "; propagate"));
                // Under propagate the warm-up slots must still hold this filler after the sweep,
                // while under skip the sweep must replace it with a quiet NaN, as singleCall
                // expects.
                std::vector<float> swept(family.values.size() * list.periods.size(), UNTOUCHED);
                BatchOptions options;
                options.missing = missing;
                const BatchOutcome done = sweepIn(
                    GetParam(), oneSeries(family.values), list.periods.data(), list.periods.size(),
                    SweepResultsView::rowMajor(swept.data(), ResultElement::float32, 1,
                                               list.periods.size()),
                    options);
                // A refused sweep leaves nothing worth comparing, so the test stops here with the
                // reason instead of reporting a mismatch at bar after bar.
                ASSERT_EQ(done.status, BatchStatus::done) << done.reason;
                expectEveryPeriod(family.values, list.periods, missing, swept);
            }
        }
    }
}

// Series without an output bar, with one, and with a first block of one, two and 64 bars.
TEST_P(Sweep, GivesTheSingleCallsBitsAtEveryShortLength)
{
    // Nine periods: one group of eight and a single one left over, so that full and partly filled
    // groups both meet the short lengths.
    const std::vector<std::int32_t> periods = {3, 20, 8, 1, 55, 9, 12, 40, 6};
    const std::vector<float> walk = randomWalk(200, 30);
    // The first output is at bar 51, so up to 51 bars give none, 52 give one and 53 give two. 114,
    // 115 and 116 bars give 63, 64 and 65 outputs, one either side of a 64-bar block and the block
    // itself.
    for (const std::size_t count : {0u, 1u, 2u, 3u, 50u, 51u, 52u, 53u, 114u, 115u, 116u}) {
        SCOPED_TRACE(count);
        const std::vector<float> values(walk.begin(), walk.begin() + count);
        std::vector<float> swept(count * periods.size(), UNTOUCHED);
        const BatchOutcome done = sweepIn(
            GetParam(), oneSeries(values), periods.data(), periods.size(),
            SweepResultsView::rowMajor(swept.data(), ResultElement::float32, 1, periods.size()),
            BatchOptions{});
        ASSERT_EQ(done.status, BatchStatus::done) << done.reason;
        expectEveryPeriod(values, periods, Missing::propagate, swept);
    }
}

// Three series of float64 values a row a bar, into float64 results, a period's outputs apart
// from the next's (each (series, period) a column of bars), warm-up slots filled.
TEST_P(Sweep, WritesAnyLayoutOfManySeries)
{
    const std::vector<std::int32_t> periods = {30, 4, 11, 19, 60};
    constexpr std::size_t BARS = 700;
    constexpr std::size_t SERIES = 3;
    std::vector<double> rows(BARS * SERIES);
    for (std::size_t s = 0; s < SERIES; ++s) {
        const std::vector<float> walk = randomWalk(BARS, 31 + static_cast<std::uint32_t>(s));
        for (std::size_t bar = 0; bar < BARS; ++bar) {
            // The small addition lies far below half a float step near 100 (about 3.8e-6), so
            // narrowing gives walk[bar] back. A sweep that computed on the doubles without
            // narrowing them first would work from other inputs.
            rows[bar * SERIES + s] = static_cast<double>(walk[bar]) + 1e-9;  // rounds to walk[bar]
        }
    }
    // The NaN sits in the middle series only, so its neighbours show whether anything crosses from
    // one series to another.
    rows[200 * SERIES + 1] = std::numeric_limits<double>::quiet_NaN();
    SeriesView values;
    values.data = rows.data();
    values.element = Element::float64;
    values.bars = BARS;
    values.series = SERIES;
    values.barStride = SERIES * sizeof(double);
    values.seriesStride = sizeof(double);
    // The filler differs from the noValue of -1.5 asked for below, so a warm-up slot that the
    // sweep fails to fill shows up.
    std::vector<double> out(BARS * SERIES * periods.size(), 99.0);
    SweepResultsView results;
    results.data = out.data();
    results.element = ResultElement::float64;
    // In bytes, the next bar is 8 away, the next period 700 * 8 = 5,600 and the next series 5 *
    // 5,600 = 28,000.
    results.barStride = sizeof(double);
    results.periodStride = BARS * sizeof(double);
    results.seriesStride = static_cast<std::ptrdiff_t>(BARS * periods.size() * sizeof(double));
    for (const Missing missing : {Missing::propagate, Missing::skip}) {
        SCOPED_TRACE(missing == Missing::skip ? "skip" : "propagate");
        BatchOptions options;
        options.missing = missing;
        options.noValueSlots = NoValue::fill;
        options.noValue = -1.5;
        ASSERT_EQ(
            sweepIn(GetParam(), values, periods.data(), periods.size(), results, options).status,
            BatchStatus::done);
        for (std::size_t s = 0; s < SERIES; ++s) {
            std::vector<float> series(BARS);
            for (std::size_t bar = 0; bar < BARS; ++bar) {
                // Narrowed as the sweep has to narrow its input, so that the single call sees the
                // same floats.
                series[bar] = static_cast<float>(rows[bar * SERIES + s]);
            }
            for (std::size_t j = 0; j < periods.size(); ++j) {
                const std::vector<float> expected = singleCall(series, periods[j], missing);
                // The same layout counted in elements: series 2, period index 1 starts at (2 * 5 +
                // 1) * 700 = 7,700.
                const double* column = out.data() + (s * periods.size() + j) * BARS;
                for (std::size_t bar = 0; bar < BARS; ++bar) {
                    // Slots without an oscillator: the warm-up, and under skip the NaN values'.
                    const bool noValue = missing == Missing::propagate
                                             ? bar < static_cast<std::size_t>(FIRST_OUTPUT_BAR)
                                             : std::isnan(expected[bar]);
                    // Under propagate a NaN after the warm-up is a computed output and must come
                    // through as NaN, not as -1.5. Widening a float to double is exact, so the
                    // comparison loses nothing.
                    const double want = noValue ? -1.5 : static_cast<double>(expected[bar]);
                    ASSERT_TRUE(sameValue(column[bar], want))
                        << "series " << s << ", period " << periods[j] << ", bar " << bar << ": "
                        << column[bar] << " for " << want;
                }
            }
        }
    }
}

KESTRAFIN_FOR_EACH_LANES(Sweep);

// Many series of a column-major array, bars x series x periods results, on the pool.
struct ManySeries {
    static constexpr std::size_t BARS = 300;
    static constexpr std::size_t SERIES = 37;
    std::vector<float> values;
    std::vector<std::int32_t> periods = {6, 25, 12};
    SeriesView view;

    // The view is taken only after the loop, because inserting may move the vector's buffer. It
    // points into this object's own values, so a copy of the struct would still read the
    // original's memory.
    ManySeries()
    {
        for (std::size_t s = 0; s < SERIES; ++s) {
            const std::vector<float> walk = randomWalk(BARS, 40 + static_cast<std::uint32_t>(s));
            values.insert(values.end(), walk.begin(), walk.end());
        }
        view = oneSeries(values);
        // oneSeries described all 11,100 values as a single series; these lines recut them into 37
        // columns of 300 bars. The bar stride of one float stays as it was.
        view.bars = BARS;
        view.series = SERIES;
        view.seriesStride = BARS * sizeof(float);
    }

    // Results are laid out bar by bar, then series, then period: a row holds 37 * 3 = 111 slots,
    // and series s with period j is slot s * 3 + j of it. The caller must size results for 300
    // rows.
    BatchOutcome sweep(std::vector<float>& results, const BatchOptions& options) const
    {
        return oscillatorSweep(view, periods.data(), periods.size(),
                               SweepResultsView::rowMajor(results.data(), ResultElement::float32,
                                                          SERIES, periods.size()),
                               options);
    }
};

TEST(SweepOfManySeries, GivesTheSameBitsOnAnyNumberOfThreads)
{
    const ManySeries many;
    std::vector<float> alone(ManySeries::BARS * ManySeries::SERIES * many.periods.size(),
                             UNTOUCHED);
    BatchOptions options;
    options.threads = 1;
    ASSERT_EQ(many.sweep(alone, options).status, BatchStatus::done);
    // Each series' first period against its own call; the rest against the thread alone.
    const std::size_t row = ManySeries::SERIES * many.periods.size();
    // The first and the last series are checked against single calls, which ties the one-thread
    // result to an independent path before it serves as the yardstick for the other thread counts.
    for (const std::size_t s : {std::size_t{0}, ManySeries::SERIES - 1}) {
        const std::vector<float> series(many.values.begin() + s * ManySeries::BARS,
                                        many.values.begin() + (s + 1) * ManySeries::BARS);
        const std::vector<float> expected = singleCall(series, many.periods[0], Missing::propagate);
        for (std::size_t bar = 0; bar < ManySeries::BARS; ++bar) {
            ASSERT_TRUE(sameValue(alone[bar * row + s * many.periods.size()], expected[bar]))
                << "series " << s << ", bar " << bar;
        }
    }
    // 37 series do not divide evenly among 3 threads, so the shares must differ in size.
    for (const unsigned threads : {3u, 0u}) {
        SCOPED_TRACE(threads);
        std::vector<float> spread(alone.size(), UNTOUCHED);
        options.threads = threads;
        ASSERT_EQ(many.sweep(spread, options).status, BatchStatus::done);
        // Every byte is compared, NaN payloads and untouched warm-up slots included: the same code
        // on the same input must not depend on how the work was split.
        EXPECT_EQ(std::memcmp(spread.data(), alone.data(), alone.size() * sizeof(float)), 0);
    }
}

// A period list to refuse and the positions the outcome must report. For a duplicate these are its
// two places, 1 and 3 for the 9 in {5, 9, 12, 9}; for a period below 1, firstRow is its place and
// secondRow stays 0.
struct Refusal {
    const char* why;
    std::vector<std::int32_t> periods;
    std::size_t firstRow;
    std::size_t secondRow;
};

TEST(SweepRefuses, ListsItCannotComputeAndWritesNothing)
{
    const std::vector<Refusal> refusals = {
        {"no period", {}, 0, 0},
        {"a period given twice", {5, 9, 12, 9}, 1, 3},
        {"a period of zero", {5, 0}, 1, 0},
        {"a negative period", {-3}, 0, 0},
    };
    const std::vector<float> values = randomWalk(100, 32);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.why);
        // Four slots a bar, as many as the longest refused list has periods, so that a sweep that
        // started before checking would write inside this buffer and be seen below.
        std::vector<float> swept(values.size() * 4, UNTOUCHED);
        const BatchOutcome outcome = oscillatorSweep(
            oneSeries(values), refusal.periods.data(), refusal.periods.size(),
            SweepResultsView::rowMajor(swept.data(), ResultElement::float32, 1, 4), BatchOptions{});
        EXPECT_EQ(outcome.status, BatchStatus::invalidArgument);
        EXPECT_EQ(outcome.firstRow, refusal.firstRow);
        EXPECT_EQ(outcome.secondRow, refusal.secondRow);
        EXPECT_STRNE(outcome.reason, "");
        // Plain equality serves here because the filler is an ordinary number; a NaN would not
        // compare equal to itself.
        EXPECT_EQ(swept, std::vector<float>(swept.size(), UNTOUCHED));
    }
}

TEST(SweepRefuses, ResultsThatShareMemoryWithTheValues)
{
    std::vector<float> values = randomWalk(100, 33);
    const std::int32_t periods[] = {10, 20};
    const std::vector<float> before = values;
    // The first result slot is bar 60 of the values, so the two ranges overlap without starting at
    // the same address, which comparing the two pointers alone would miss.
    const BatchOutcome outcome = oscillatorSweep(
        oneSeries(values), periods, 2,
        SweepResultsView::rowMajor(values.data() + 60, ResultElement::float32, 1, 1),
        BatchOptions{});
    EXPECT_EQ(outcome.status, BatchStatus::invalidArgument);
    EXPECT_EQ(values, before);
}

}  // namespace
}  // namespace kestrafin::test
