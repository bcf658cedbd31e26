// The panel sweep against the panel call: every period's column, byte for byte, what
// oscillatorPanel writes for that period alone, whatever the keys, order, rule and threads.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin/batch.hpp"

namespace kestrafin::test {
namespace {

// R's NA: a NaN whose payload a float32 cannot hold, so that a narrowed and widened one shows.
double naValue()
{
    // A float32 keeps the top 23 of a double's 52 mantissa bits. This payload sits in the lowest
    // 11, so narrowing drops it and widening cannot bring it back.
    const std::uint64_t bits = 0x7FF00000000007A2ULL;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What every slot holds before a call.
constexpr double UNTOUCHED = -7.25;

// Keys of unlike lengths (shorter than the warm-up, a single row, one all NaN under the gaps),
// their rows shuffled, each row dated within its key.
struct Panel {
    std::vector<double> values;
    std::vector<std::int16_t> codes;
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> dates;
    // One more than the highest code, as codes start at 0. viewOf passes it on as keyCount.
    std::size_t keys = 0;
};

Panel shuffledPanel(bool gaps)
{
    // 1113 rows in all. A key's position here is its code, so the key == 3 test below picks out
    // the length of 12; inserting a length before it moves the all-NaN key.
    const std::vector<std::size_t> lengths = {400, 250, 31, 12, 300, 1, 90, 29};
    std::mt19937 random(11);
    std::normal_distribution<double> step(0.0, 1.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    Panel panel;
    panel.keys = lengths.size();
    for (std::size_t key = 0; key < lengths.size(); ++key) {
        double price = 50.0 + 10.0 * static_cast<double>(key);
        for (std::size_t bar = 0; bar < lengths[key]; ++bar) {
            price += step(random);
            // Without gaps the && stops before chance(random), so nothing is drawn and the later
            // steps take other random numbers. The panel with gaps is therefore a different price
            // walk, not the plain one with holes in it, and the two cannot be compared row by row.
            const bool hole = gaps && (key == 3 || chance(random) < 0.15);
            panel.values.push_back(hole ? std::nan("") : price);
            panel.codes.push_back(static_cast<std::int16_t>(key));
            panel.ids.push_back(-4'000'000'000'000LL + 977 * static_cast<std::int64_t>(key));
            // Every key starts from the same first date, so dates repeat across keys but not
            // within one; a repeat within a key would be refused as duplicateOrder.
            panel.dates.push_back(1'700'000'000 + 86'400 * static_cast<std::int64_t>(bar));
        }
    }
    std::vector<std::size_t> order(panel.values.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    // The copy gives each column its full size and carries keys over. One order then serves all
    // four columns, so that a value keeps its code, identifier and date: where order[row] is 650,
    // that row becomes the first bar of key 2.
    Panel shuffled = panel;
    for (std::size_t row = 0; row < order.size(); ++row) {
        shuffled.values[row] = panel.values[order[row]];
        shuffled.codes[row] = panel.codes[order[row]];
        shuffled.ids[row] = panel.ids[order[row]];
        shuffled.dates[row] = panel.dates[order[row]];
    }
    return shuffled;
}

// A stacked wide frame: a date's row for each key, the keys in one order on every date (which
// the library sweeps as the columns of a dates x keys array).
Panel stackedPanel(bool gaps)
{
    // Not ascending, so a key's place within a date differs from its code: key 3 is at row date *
    // 5 and key 0 at date * 5 + 1.
    const std::vector<std::int16_t> keys = {3, 0, 4, 1, 2};
    constexpr std::size_t DATES = 300;
    std::mt19937 random(12);
    std::normal_distribution<double> step(0.0, 1.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<double> prices(keys.size(), 80.0);
    Panel panel;
    panel.keys = keys.size();
    for (std::size_t date = 0; date < DATES; ++date) {
        for (const std::int16_t key : keys) {
            // A reference, so that each key's walk goes on from its own last price. The step is
            // taken under a hole too, and the price after a gap has moved on meanwhile.
            double& price = prices[static_cast<std::size_t>(key)];
            price += step(random);
            const bool hole = gaps && chance(random) < 0.1;
            panel.values.push_back(hole ? std::nan("") : price);
            panel.codes.push_back(key);
            panel.ids.push_back(7'000 + 13 * static_cast<std::int64_t>(key));
            panel.dates.push_back(1'700'000'000 + 86'400 * static_cast<std::int64_t>(date));
        }
    }
    return panel;
}

PanelView viewOf(const Panel& panel, bool identifiers, bool ordered)
{
    // The view points into the panel's vectors: the panel must outlive it and must not grow
    // meanwhile, but an element edited in place is seen through it. Fields not set below keep
    // PanelView's defaults, such as keyCount for identifiers and the order fields for row order.
    PanelView view;
    view.values = panel.values.data();
    view.element = Element::float64;
    view.valueStride = sizeof(double);
    view.rows = panel.values.size();
    if (identifiers) {
        view.keys = panel.ids.data();
        view.keyElement = KeyElement::identifier64;
        view.keyStride = sizeof(std::int64_t);
    } else {
        view.keys = panel.codes.data();
        view.keyElement = KeyElement::code16;
        view.keyStride = sizeof(std::int16_t);
        view.keyCount = panel.keys;
    }
    if (ordered) {
        view.order = panel.dates.data();
        view.orderElement = OrderElement::int64;
        view.orderStride = sizeof(std::int64_t);
    }
    return view;
}

// A rows x periods array of results, its slots UNTOUCHED at first.
template <typename Real>
struct Grid {
    std::vector<Real> data;
    PanelSweepResults view;

    // byRow: a row's periods side by side (C order); else a period's rows (a frame's columns).
    Grid(std::size_t rows, std::size_t periods, bool byRow)
        : data(rows * periods, static_cast<Real>(UNTOUCHED))
    {
        const auto bytes = static_cast<std::ptrdiff_t>(sizeof(Real));
        view.data = data.data();
        view.element =
            sizeof(Real) == sizeof(float) ? ResultElement::float32 : ResultElement::float64;
        // Strides are in bytes. For float, 1000 rows and 3 periods, byRow gives a row stride of 12
        // and a period stride of 4; otherwise they are 4 and 4000.
        view.rowStride = byRow ? bytes * static_cast<std::ptrdiff_t>(periods) : bytes;
        view.periodStride = byRow ? bytes : bytes * static_cast<std::ptrdiff_t>(rows);
    }

    const Real& at(std::size_t row, std::size_t j) const
    {
        // Steps by the strides the library was given, so a test reads either layout the same way.
        // With floats by row and 3 periods, at(2, 1) lies 2 * 12 + 1 * 4 = 28 bytes in, at
        // data[7].
        const char* const base = reinterpret_cast<const char*>(data.data());
        return *reinterpret_cast<const Real*>(base +
                                              static_cast<std::ptrdiff_t>(row) * view.rowStride +
                                              static_cast<std::ptrdiff_t>(j) * view.periodStride);
    }
};

struct PeriodList {
    const char* why;
    std::vector<std::int32_t> periods;
};

const std::vector<PeriodList>& periodLists()
{
    static const std::vector<PeriodList> lists = [] {
        std::vector<std::int32_t> fiveTo100(96);
        std::iota(fiveTo100.begin(), fiveTo100.end(), 5);
        // No list repeats a period, as the sweep refuses repeats. 2147483647 is the largest
        // int32_t, for which period + 1 does not fit in 32 bits.
        return std::vector<PeriodList>{
            {"one period", {20}},
            {"two", {10, 30}},
            {"5 to 100", fiveTo100},
            {"unsorted, with 1, 2 and 3 and a period whose gain is 0",
             {3, 1, 2147483647, 2, 17, 250, 9}},
        };
    }();
    return lists;
}

// Sweeps once, then calls oscillatorPanel for each period on the same view and options. A failed
// ASSERT leaves this function only, and the caller goes on to its next combination.
template <typename Real>
void expectEachPeriodsPanel(const PanelView& view, const std::vector<std::int32_t>& periods,
                            const BatchOptions& options, bool byRow)
{
    const std::size_t rows = view.rows;
    Grid<Real> swept(rows, periods.size(), byRow);
    const BatchOutcome outcome =
        oscillatorPanelSweep(view, periods.data(), periods.size(), swept.view, options);
    ASSERT_EQ(outcome.status, BatchStatus::done) << describe(outcome);
    for (std::size_t j = 0; j < periods.size(); ++j) {
        // Starts from the same value as the sweep's grid, so a slot that just one of the two calls
        // writes shows as -7.25 on one side.
        std::vector<Real> own(rows, static_cast<Real>(UNTOUCHED));
        const PanelResults results = {own.data(), swept.view.element,
                                      static_cast<std::ptrdiff_t>(sizeof(Real))};
        ASSERT_EQ(oscillatorPanel(view, periods[j], results, options).status, BatchStatus::done);
        for (std::size_t row = 0; row < rows; ++row) {
            const Real got = swept.at(row, j);
            // Bytes, because == would call two identical NaNs different and take 0.0 and -0.0 for
            // the same.
            ASSERT_EQ(std::memcmp(&got, &own[row], sizeof(Real)), 0)
                << "period " << periods[j] << " row " << row << ": " << got << " against "
                << own[row];
        }
    }
}

void expectEveryListRuleAndOrder(const Panel& whole, const Panel& gappy)
{
    for (const PeriodList& list : periodLists()) {
        for (const Missing missing : {Missing::propagate, Missing::skip}) {
            for (const bool ordered : {false, true}) {
                SCOPED_TRACE(std::string(list.why) +
                             (missing == Missing::skip ? ", skip" : ", propagate") +
                             (ordered ? ", ordered" : ", row order"));
                // Built anew for each combination, since noValue changes between the two
                // comparisons below and the float32 one must see the default. The last argument is
                // ordered in one and !ordered in the other, so both memory layouts meet both
                // orders.
                BatchOptions options;
                options.missing = missing;
                options.threads = 3;
                const Panel& panel = missing == Missing::skip ? gappy : whole;
                expectEachPeriodsPanel<float>(viewOf(panel, false, ordered), list.periods, options,
                                              ordered);
                // float64 results keep R's NA, on keys the library numbers.
                options.noValue = naValue();
                expectEachPeriodsPanel<double>(viewOf(gappy, true, ordered), list.periods, options,
                                               !ordered);
            }
        }
    }
}

TEST(PanelSweep, GivesEveryPeriodThePanelCallsBytes)
{
    for (const bool stacked : {false, true}) {
        SCOPED_TRACE(stacked ? "a stacked wide frame" : "shuffled rows");
        expectEveryListRuleAndOrder(stacked ? stackedPanel(false) : shuffledPanel(false),
                                    stacked ? stackedPanel(true) : shuffledPanel(true));
    }
}

TEST(PanelSweep, GivesTheSameBytesOnAnyNumberOfThreads)
{
    const Panel panel = shuffledPanel(true);
    const std::vector<std::int32_t> periods = {14, 5, 60};
    const PanelView view = viewOf(panel, false, true);
    std::vector<std::vector<float>> runs;
    for (const unsigned threads : {1U, 2U, 8U}) {
        Grid<float> out(view.rows, periods.size(), true);
        BatchOptions options;
        options.missing = Missing::skip;
        options.threads = threads;
        ASSERT_EQ(
            oscillatorPanelSweep(view, periods.data(), periods.size(), out.view, options).status,
            BatchStatus::done);
        // out ends with each pass, so its data is copied. The first run, on one thread, is what
        // the others are held against.
        runs.push_back(out.data);
    }
    for (std::size_t run = 1; run < runs.size(); ++run) {
        EXPECT_EQ(std::memcmp(runs[run].data(), runs[0].data(), runs[0].size() * sizeof(float)), 0)
            << "run " << run;
    }
}

TEST(PanelSweep, ReadsEveryValueBeforeWritingResultsOverThem)
{
    // A stacked wide frame's float32 values in the first period's column of its own results.
    const Panel panel = stackedPanel(true);
    const std::vector<std::int32_t> periods = {12, 40};
    const std::size_t rows = panel.values.size();
    Grid<float> shared(rows, periods.size(), true);
    for (std::size_t row = 0; row < rows; ++row) {
        // With two periods side by side, slot row * 2 is the first period's column, so writing
        // that row's result destroys its price. A sweep that still needed the price for the second
        // period would read a result in its place.
        shared.data[row * periods.size()] = static_cast<float>(panel.values[row]);
    }
    // The single-period calls need the prices again after the sweep has overwritten them in
    // shared, so they are kept here, narrowed from the same doubles.
    const std::vector<float> values(panel.values.begin(), panel.values.end());
    PanelView view = viewOf(panel, false, true);
    view.values = shared.data.data();
    view.element = Element::float32;
    view.valueStride = shared.view.rowStride;
    BatchOptions options;
    options.missing = Missing::skip;
    ASSERT_EQ(
        oscillatorPanelSweep(view, periods.data(), periods.size(), shared.view, options).status,
        BatchStatus::done);
    view.values = values.data();
    view.valueStride = sizeof(float);
    for (std::size_t j = 0; j < periods.size(); ++j) {
        std::vector<float> own(rows);
        const PanelResults results = {own.data(), ResultElement::float32, sizeof(float)};
        ASSERT_EQ(oscillatorPanel(view, periods[j], results, options).status, BatchStatus::done);
        for (std::size_t row = 0; row < rows; ++row) {
            const float got = shared.at(row, j);
            ASSERT_EQ(std::memcmp(&got, &own[row], sizeof(float)), 0)
                << "period " << periods[j] << " row " << row;
        }
    }
}

TEST(PanelSweep, RefusesAsThePanelAndTheSweepDoAndWritesNothing)
{
    Panel panel = shuffledPanel(false);
    const std::vector<std::int32_t> periods = {10, 20};
    Grid<float> out(panel.values.size(), periods.size(), true);
    // Looks at out when called. The one call at the end therefore covers all five refused sweeps.
    const auto untouched = [&] {
        return std::all_of(out.data.begin(), out.data.end(),
                           [](float value) { return value == static_cast<float>(UNTOUCHED); });
    };
    const PanelView view = viewOf(panel, false, true);

    const std::int32_t twice[] = {10, 20, 10};
    BatchOutcome outcome = oscillatorPanelSweep(view, twice, 3, out.view, {});
    EXPECT_EQ(outcome.status, BatchStatus::invalidArgument);
    // For a bad period list these are positions in the list, not rows of the panel: 10 stands at 0
    // and again at 2. In the next case the 0 stands at 1.
    EXPECT_EQ(outcome.firstRow, 0U);
    EXPECT_EQ(outcome.secondRow, 2U);
    const std::int32_t zero[] = {10, 0};
    EXPECT_EQ(oscillatorPanelSweep(view, zero, 2, out.view, {}).firstRow, 1U);
    EXPECT_EQ(oscillatorPanelSweep(view, periods.data(), 0, out.view, {}).status,
              BatchStatus::invalidArgument);

    // Two rows of one key on one date: the two rows named, as the panel call names them.
    const auto first = static_cast<std::size_t>(
        std::find(panel.codes.begin(), panel.codes.end(), 0) - panel.codes.begin());
    // Key 0 has 400 rows, so a second one exists however they were shuffled, and starting one past
    // first makes it the later row.
    const auto second = static_cast<std::size_t>(
        std::find(panel.codes.begin() + static_cast<std::ptrdiff_t>(first) + 1, panel.codes.end(),
                  0) -
        panel.codes.begin());
    panel.dates[second] = panel.dates[first];
    outcome = oscillatorPanelSweep(view, periods.data(), periods.size(), out.view, {});
    EXPECT_EQ(outcome.status, BatchStatus::duplicateOrder);
    EXPECT_EQ(outcome.firstRow, first);
    EXPECT_EQ(outcome.secondRow, second);

    // Codes run from 0 to 7, so 8 is the first one out of range. Unless row 7 was one of the pair,
    // the clashing dates are still there, and the bad key is expected to be reported ahead of
    // them.
    panel.codes[7] = static_cast<std::int16_t>(panel.keys);  // no such key
    outcome = oscillatorPanelSweep(view, periods.data(), periods.size(), out.view, {});
    EXPECT_EQ(outcome.status, BatchStatus::invalidArgument);
    EXPECT_EQ(outcome.firstRow, 7U);
    EXPECT_TRUE(untouched());
}

}  // namespace
}  // namespace kestrafin::test
