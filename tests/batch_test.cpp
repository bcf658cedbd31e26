// The batch calls (kestrafin/batch.hpp) against the bar-by-bar walk run on each series alone: the
// columns call over layouts, element types and missing-value rules, the panel call over key
// kinds and orders, the statuses of a stop and of a refused block, and the thread pool in a
// child made by fork.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "batch/identifiers.h"
#include "kestrafin.h"
#include "kestrafin/batch.hpp"
#include "support/expect_bits.h"
#include "support/series.h"
#include "walk/bar_walk.h"
#include "walk/results_output.h"

namespace kestrafin::test {
namespace {

constexpr std::int32_t PERIOD = 14;
constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();
// A slot no call writes: a NaN of its own payload, told apart from "no value" by its bits.
constexpr std::uint32_t UNTOUCHED_BITS = 0x7fc0dead;
// R's NA: a NaN whose payload must reach float64 results bit for bit.
constexpr std::uint64_t NA_BITS = 0x7ff00000000007a2;

// Built from its bits by memcpy, because no literal gives a NaN with a chosen payload.
float untouched()
{
    float value;
    std::memcpy(&value, &UNTOUCHED_BITS, sizeof value);
    return value;
}

// This pattern has the quiet bit clear, so arithmetic or a conversion on the way would typically
// set it and change the bits. Comparing bits therefore shows whether the library stored the value
// unchanged.
double naValue()
{
    double value;
    std::memcpy(&value, &NA_BITS, sizeof value);
    return value;
}

// The reference: the bar-by-bar walk over one series, warm-up slots noValue; under skip over
// the valid values alone, each output back at its value's bar and NaN values noValue.
std::vector<float> walked(const std::vector<float>& series, Missing missing)
{
    std::vector<float> valid;
    for (const float value : series) {
        // Under propagate NaN values stay in the list and take part in the walk, as they must in
        // the call under test.
        if (missing == Missing::propagate || !std::isnan(value)) {
            valid.push_back(value);
        }
    }
    const auto count = static_cast<std::int32_t>(valid.size());
    // The walk writes output bars only, so the warm-up's slots keep the NO_VALUE they are given
    // here.
    std::vector<float> outputs(valid.size(), NO_VALUE);
    std::vector<double> history(valid.size());
    runBarByBar(valid.data(), PERIOD, count, history.data(), ResultsOutput{outputs.data()});
    if (missing == Missing::propagate) {
        return outputs;
    }
    std::vector<float> spread;
    std::size_t next = 0;
    for (const float value : series) {
        // next moves on only at a valid value. For the series 1, NaN, 3 the result is outputs[0],
        // NO_VALUE, outputs[1].
        spread.push_back(std::isnan(value) ? NO_VALUE : outputs[next++]);
    }
    return spread;
}

// Series of a family, each its own seed.
enum class Family { walk, gappy, whole };

// Seeds are fixed, so every run of the suite, and every call with the same arguments, sees the
// same numbers. One generator of holes serves all the series in turn, which puts the gaps of each
// at different bars.
std::vector<std::vector<float>> seriesOf(Family family, std::size_t series, std::int32_t bars)
{
    std::vector<std::vector<float>> all;
    std::mt19937 holes(77);
    for (std::size_t s = 0; s < series; ++s) {
        std::vector<float> one = randomWalk(bars, 1000 + static_cast<std::uint32_t>(s));
        if (family == Family::gappy) {
            for (float& value : one) {
                // Makes about one value in ten a NaN, leaving runs of valid values of many lengths
                // between the gaps.
                if (holes() % 10 == 0) {
                    value = NO_VALUE;
                }
            }
        } else if (family == Family::whole) {
            for (float& value : one) {
                value = std::round(value * 100.0F);  // integers, exact in every element type
            }
        }
        all.push_back(one);
    }
    return all;
}

// Every series must be as long as the first. With 37 series of 700 bars, bar 2 of series 1 lands
// at 2 * 37 + 1 = 75 in row-major order and at 1 * 700 + 2 = 702 in column-major order.
template <typename Element>
std::vector<Element> laidOut(const std::vector<std::vector<float>>& all, bool rowMajor)
{
    const std::size_t series = all.size();
    const std::size_t bars = all[0].size();
    std::vector<Element> array(series * bars);
    for (std::size_t s = 0; s < series; ++s) {
        for (std::size_t bar = 0; bar < bars; ++bar) {
            array[rowMajor ? bar * series + s : s * bars + bar] = static_cast<Element>(all[s][bar]);
        }
    }
    return array;
}

// One combination to check; the name becomes the trace that a failure prints.
struct ColumnsCase {
    const char* name;
    Family family;
    Element element;
    ResultElement result;
    bool rowMajor;
    Missing missing;
    unsigned threads;
};

// Runs the columns call on case's layout and checks every slot against walked().
void checkColumns(const ColumnsCase& c, std::size_t series, std::int32_t bars)
{
    SCOPED_TRACE(c.name);
    const auto all = seriesOf(c.family, series, bars);
    // Only the vector of the case's element type is filled. All four are declared outside the
    // switch because data points into one of them until the call has returned.
    std::vector<float> f32;
    std::vector<double> f64;
    std::vector<std::int32_t> i32;
    std::vector<std::int64_t> i64;
    const void* data = nullptr;
    switch (c.element) {
    case Element::float32:
        f32 = laidOut<float>(all, c.rowMajor);
        data = f32.data();
        break;
    case Element::float64:
        f64 = laidOut<double>(all, c.rowMajor);
        data = f64.data();
        break;
    case Element::int32:
        i32 = laidOut<std::int32_t>(all, c.rowMajor);
        data = i32.data();
        break;
    case Element::int64:
        i64 = laidOut<std::int64_t>(all, c.rowMajor);
        data = i64.data();
        break;
    }
    const auto barCount = static_cast<std::size_t>(bars);
    const SeriesView values = c.rowMajor
                                  ? SeriesView::rowMajor(data, c.element, barCount, series)
                                  : SeriesView::columnMajor(data, c.element, barCount, series);
    // Both arrays begin with the untouched pattern, so a slot that the call forgets does not pass
    // for one that it filled with no value.
    std::vector<float> out32(barCount * series, untouched());
    std::vector<double> out64(barCount * series, static_cast<double>(untouched()));
    void* const out = c.result == ResultElement::float32 ? static_cast<void*>(out32.data())
                                                         : static_cast<void*>(out64.data());
    const ResultsView results = c.rowMajor ? ResultsView::rowMajor(out, c.result, series)
                                           : ResultsView::columnMajor(out, c.result, barCount);
    BatchOptions options;
    options.missing = c.missing;
    options.threads = c.threads;
    // Asked for so that the warm-up's slots have a defined content and can be compared like the
    // others.
    options.noValueSlots = NoValue::fill;
    // The float64 cases hand over a NaN with a payload of its own, which shows that the option's
    // bits are stored and not just some NaN.
    options.noValue =
        c.result == ResultElement::float64 ? naValue() : static_cast<double>(NO_VALUE);
    const BatchOutcome outcome = oscillatorColumns(values, PERIOD, results, options);
    // A failed ASSERT leaves this helper only; the test goes on with its next case.
    ASSERT_EQ(outcome.status, BatchStatus::done) << describe(outcome);
    for (std::size_t s = 0; s < series; ++s) {
        const std::vector<float> expected = walked(all[s], c.missing);
        for (std::size_t bar = 0; bar < barCount; ++bar) {
            // The same index as laidOut uses, so a result is looked for at the place its value
            // had.
            const std::size_t at = c.rowMajor ? bar * series + s : s * barCount + bar;
            // Under skip every NaN the walk gives is a slot without an output (a NaN value or
            // the warm-up of the valid ones): these series have no valid value that gives NaN.
            const bool noOutput = c.missing == Missing::skip
                                      ? std::isnan(expected[bar])
                                      : bar < static_cast<std::size_t>(KESTRAFIN_FIRST_OUTPUT_BAR);
            if (c.result == ResultElement::float32) {
                EXPECT_SAME_BITS(out32[at], expected[bar]) << "series " << s << ", bar " << bar;
            } else if (noOutput) {
                // Bits are compared because a NaN equals nothing, itself included, and because the
                // payload is the point here.
                EXPECT_EQ(bitsOf(out64[at]), NA_BITS) << "series " << s << ", bar " << bar;
            } else {
                // The reference is narrowed to 32 bits and then widened. A float64 result must
                // therefore hold the rounded 32-bit output, not the smoother's 64-bit value.
                EXPECT_SAME_BITS(out64[at], static_cast<double>(expected[bar]))
                    << "series " << s << ", bar " << bar;
            }
        }
    }
}

// Varies layout, element types, the missing-value rule and the number of threads together, and
// compares each slot with a walk over its series alone. A new kind of element or layout needs a
// row in the table as well as a branch in checkColumns.
TEST(BatchColumns, EveryLayoutElementAndMissingRuleGivesTheWalksBits)
{
    const ColumnsCase cases[] = {
        // name, family, element, result, row-major, missing, threads
        {"contiguous float32 columns, read where they lie", Family::walk, Element::float32,
         ResultElement::float32, false, Missing::propagate, 4},
        {"row-major float64, gathered in tiles and rounded once", Family::walk, Element::float64,
         ResultElement::float32, true, Missing::propagate, 4},
        {"row-major int32, converted as static_cast converts", Family::whole, Element::int32,
         ResultElement::float32, true, Missing::propagate, 3},
        {"column-major int64", Family::whole, Element::int64, ResultElement::float32, false,
         Missing::propagate, 2},
        {"float64 results keep the no-value bits (R's NA)", Family::walk, Element::float64,
         ResultElement::float64, false, Missing::propagate, 4},
        {"skip over gappy columns, each written in every slot", Family::gappy, Element::float32,
         ResultElement::float32, false, Missing::skip, 4},
        {"skip over a gappy row-major float64 frame", Family::gappy, Element::float64,
         ResultElement::float32, true, Missing::skip, 4},
        {"skip into float64 results: NA at NaN values and the warm-up", Family::gappy,
         Element::float64, ResultElement::float64, false, Missing::skip, 3},
        {"propagate over gappy columns on one thread", Family::gappy, Element::float32,
         ResultElement::float32, true, Missing::propagate, 1},
    };
    for (const ColumnsCase& c : cases) {
        // 37 series do not divide evenly among 2, 3 or 4 threads, so the threads' shares differ in
        // size.
        checkColumns(c, 37, 700);
    }
}

// Covers the two ways results may lie on values: exactly in place, and shifted by one series. The
// two differ in what counts as right: the first follows the walk's own in-place reading, the
// second must give what separate arrays give.
TEST(BatchColumns, InPlaceAndOverlappingArraysAreReadAsTheExportReadsThem)
{
    const auto all = seriesOf(Family::walk, 9, 300);
    std::vector<float> array = laidOut<float>(all, false);
    const SeriesView values = SeriesView::columnMajor(array.data(), Element::float32, 300, 9);
    const ResultsView results = ResultsView::columnMajor(array.data(), ResultElement::float32, 300);
    BatchOptions options;
    options.threads = 3;
    ASSERT_EQ(oscillatorColumns(values, PERIOD, results, options).status, BatchStatus::done);
    for (std::size_t s = 0; s < 9; ++s) {
        // The reference runs in place too. At bar i the walk reads values[i - 2], which may
        // already hold an output, so walked(), with its separate arrays, would give other numbers.
        // The copy also keeps the inputs in the warm-up's slots, and since noValueSlots is left at
        // its default, the call must leave them there as well.
        std::vector<float> expected = all[s];
        std::vector<double> history(expected.size());
        runBarByBar(expected.data(), PERIOD, 300, history.data(), ResultsOutput{expected.data()});
        for (std::size_t bar = 0; bar < 300; ++bar) {
            EXPECT_SAME_BITS(array[s * 300 + bar], expected[bar]) << "series " << s;
        }
    }

    // Results one series on from the values: every value is read before it is written over.
    std::vector<float> shifted = laidOut<float>(all, false);
    // One series of room more, 10 * 300 slots for 9 series, since the last series' results lie
    // past the last values.
    shifted.resize(shifted.size() + 300, untouched());
    const SeriesView first = SeriesView::columnMajor(shifted.data(), Element::float32, 300, 9);
    // Series s writes over the values of series s + 1, so series computed in a careless order
    // would read outputs as inputs.
    const ResultsView next =
        ResultsView::columnMajor(shifted.data() + 300, ResultElement::float32, 300);
    // Without the fill, the warm-up's slots would still hold the next series' values and could not
    // be compared with the reference's NaN.
    options.noValueSlots = NoValue::fill;
    ASSERT_EQ(oscillatorColumns(first, PERIOD, next, options).status, BatchStatus::done);
    for (std::size_t s = 0; s < 9; ++s) {
        // Taken from the original series, not from the shared array: each value has to be read
        // before a result replaces it.
        const std::vector<float> expected = walked(all[s], Missing::propagate);
        for (std::size_t bar = 0; bar < 300; ++bar) {
            EXPECT_SAME_BITS(shifted[(s + 1) * 300 + bar], expected[bar]) << "series " << s;
        }
    }
}

// Two refusals, a period of 0 and a null array of values, each made with valid arguments otherwise
// so that only one reason can apply.
TEST(BatchColumns, RefusesWhatCannotBeComputedWithoutWriting)
{
    std::vector<float> values(200, 1.0F);
    std::vector<float> out(200, untouched());
    const SeriesView view = SeriesView::columnMajor(values.data(), Element::float32, 100, 2);
    const ResultsView results = ResultsView::columnMajor(out.data(), ResultElement::float32, 100);
    EXPECT_EQ(oscillatorColumns(view, 0, results, {}).status, BatchStatus::invalidArgument);
    SeriesView missing = view;
    missing.data = nullptr;
    EXPECT_EQ(oscillatorColumns(missing, PERIOD, results, {}).status, BatchStatus::invalidArgument);
    // Looked at after both calls, so a write by either one shows.
    for (const float slot : out) {
        ASSERT_EQ(bitsOf(slot), UNTOUCHED_BITS);
    }
}

// How a long panel's rows are laid out.
enum class Layout {
    byDate,    // rows by date then series, as a stacked frame gives them
    shuffled,  // in no order
    // rows by series then date, as a frame sorted by key gives them, series s of its first
    // bars - 3 s bars only, so that the runs differ in length
    byKey,
    byKeyOutOfTime,  // byKey but two rows of series 5 swapped
    byKeySplit       // byKey but series 0's later half after every other series
};

// A long panel of the series.
struct Panel {
    std::vector<float> floats;
    std::vector<double> values;
    std::vector<std::int64_t> ids;
    std::vector<std::int32_t> narrowIds;
    std::vector<std::int8_t> codes;
    std::vector<std::int64_t> dates;
    std::vector<std::int32_t> days;
    std::vector<std::size_t> seriesOfRow;
    std::vector<std::size_t> barOfRow;
};

// Builds the order of the rows first, as single numbers, and only then writes every column from
// it, so that the columns agree with each other under any layout. The series must all have the
// length of the first.
Panel stacked(const std::vector<std::vector<float>>& all, Layout layout)
{
    Panel panel;
    const std::size_t bars = all[0].size();
    std::vector<std::size_t> order;  // each row's series * bars + bar
    if (layout == Layout::byDate || layout == Layout::shuffled) {
        for (std::size_t bar = 0; bar < bars; ++bar) {
            for (std::size_t s = 0; s < all.size(); ++s) {
                order.push_back(s * bars + bar);
            }
        }
        if (layout == Layout::shuffled) {
            // The expected outputs follow the rows through seriesOfRow and barOfRow, so the check
            // does not depend on which permutation the shuffle gives.
            std::shuffle(order.begin(), order.end(), std::mt19937(5));
        }
    } else {
        for (std::size_t s = 0; s < all.size(); ++s) {
            // Written as a sum because bars - 3 * s would wrap in unsigned arithmetic for a late
            // enough series. With 400 bars, series 5 keeps 385 and series 119 keeps 43.
            for (std::size_t bar = 0; bar + 3 * s < bars; ++bar) {
                order.push_back(s * bars + bar);
            }
        }
        if (layout == Layout::byKeyOutOfTime) {
            // The five series before series 5 have 5 * bars - 3 * (0 + 1 + 2 + 3 + 4) rows, which
            // is where its own begin. With 400 bars that is row 1970, and rows 2040 and 2060, its
            // bars 70 and 90, change places.
            std::swap(order[5 * bars - 10 * 3 + 70], order[5 * bars - 10 * 3 + 90]);
        }
        if (layout == Layout::byKeySplit) {
            // Moves the second half of series 0 to the very end. With 400 bars, rows 200 to 399 go
            // behind all the other series, still in order of time among themselves.
            std::rotate(order.begin() + bars / 2, order.begin() + bars, order.end());
        }
    }
    for (const std::size_t at : order) {
        // Undoes s * bars + bar: with 400 bars, 2070 is bar 70 of series 5.
        const std::size_t bar = at % bars;
        const std::size_t s = at / bars;
        panel.floats.push_back(all[s][bar]);
        panel.values.push_back(static_cast<double>(all[s][bar]));
        // Starts above what 32 bits can hold, so an identifier cut short on the way would change.
        panel.ids.push_back(9'000'000'000 + 7 * static_cast<std::int64_t>(s));
        // A code has 8 bits with a sign, so a panel can have at most 128 series here; the largest
        // in these tests has 120.
        panel.codes.push_back(static_cast<std::int8_t>(s));
        panel.narrowIds.push_back(-2'000'000'000 + 13 * static_cast<std::int32_t>(s));
        panel.dates.push_back(static_cast<std::int64_t>(bar) * 86'400);
        // Days start below zero, so the order has to be compared as signed numbers.
        panel.days.push_back(static_cast<std::int32_t>(bar) - 30'000);
        panel.seriesOfRow.push_back(s);
        panel.barOfRow.push_back(bar);
    }
    return panel;
}

// Hands the panel to the library in the asked types and compares every row with the walk over its
// whole series. With ordered false no order is given, orderElement is not used, and the rows of a
// key count as being in time order as they stand.
void checkPanel(const char* name, const Panel& panel, const std::vector<std::vector<float>>& all,
                KeyElement keys, bool ordered, Missing missing, ResultElement result,
                OrderElement orderElement = OrderElement::int64, Element element = Element::float64,
                std::size_t keysWithoutRows = 0)
{
    SCOPED_TRACE(name);
    const std::size_t rows = panel.values.size();
    PanelView view;
    view.values = element == Element::float32 ? static_cast<const void*>(panel.floats.data())
                                              : static_cast<const void*>(panel.values.data());
    view.element = element;
    view.valueStride =
        static_cast<std::ptrdiff_t>(element == Element::float32 ? sizeof(float) : sizeof(double));
    view.rows = rows;
    if (keys == KeyElement::identifier64) {
        view.keys = panel.ids.data();
        view.keyStride = sizeof(std::int64_t);
    } else if (keys == KeyElement::identifier32) {
        view.keys = panel.narrowIds.data();
        view.keyStride = sizeof(std::int32_t);
    } else {
        view.keys = panel.codes.data();
        view.keyStride = sizeof(std::int8_t);
        // Set for codes alone, where the caller has to say how many keys there are; identifiers
        // are counted by the library. Keys without rows raise the count past any code in the
        // panel.
        view.keyCount = all.size() + keysWithoutRows;
    }
    view.keyElement = keys;
    if (ordered && orderElement == OrderElement::int32) {
        view.order = panel.days.data();
        view.orderElement = OrderElement::int32;
        view.orderStride = sizeof(std::int32_t);
    } else if (ordered) {
        view.order = panel.dates.data();
        view.orderElement = OrderElement::int64;
        view.orderStride = sizeof(std::int64_t);
    }
    std::vector<float> out32(rows, untouched());
    std::vector<double> out64(rows, static_cast<double>(untouched()));
    PanelResults results;
    results.element = result;
    results.data = result == ResultElement::float32 ? static_cast<void*>(out32.data())
                                                    : static_cast<void*>(out64.data());
    results.stride = static_cast<std::ptrdiff_t>(result == ResultElement::float32 ? sizeof(float)
                                                                                  : sizeof(double));
    // noValueSlots is not set, yet the warm-up's rows are compared below like all others: a panel
    // call has to write them unasked.
    BatchOptions options;
    options.missing = missing;
    options.threads = 4;
    options.noValue = result == ResultElement::float64 ? naValue() : static_cast<double>(NO_VALUE);
    const BatchOutcome outcome = oscillatorPanel(view, PERIOD, results, options);
    ASSERT_EQ(outcome.status, BatchStatus::done) << describe(outcome);
    std::vector<std::vector<float>> expected;
    for (const std::vector<float>& series : all) {
        // Walks the full series even where the panel holds only its first bars. An output depends
        // on no later bar, so the outputs of the shorter run are the beginning of these.
        expected.push_back(walked(series, missing));
    }
    for (std::size_t row = 0; row < rows; ++row) {
        // Each row is judged by the series and bar it came from, wherever the layout put it.
        const float want = expected[panel.seriesOfRow[row]][panel.barOfRow[row]];
        if (result == ResultElement::float32) {
            EXPECT_SAME_BITS(out32[row], want) << "row " << row;
        } else if (std::isnan(want)) {
            EXPECT_EQ(bitsOf(out64[row]), NA_BITS) << "row " << row;
        } else {
            EXPECT_SAME_BITS(out64[row], static_cast<double>(want)) << "row " << row;
        }
    }
}

// Rows here are interleaved or shuffled, so the library has to bring each series together before
// it can walk it, and scatter the outputs back to their rows. The cases cover the three kinds of
// key, both widths of order and both missing-value rules.
TEST(BatchPanel, EveryKeyKindAndOrderGivesEachSeriesTheWalksBits)
{
    const auto all = seriesOf(Family::walk, 23, 400);
    const auto gappy = seriesOf(Family::gappy, 23, 400);
    const Panel dates = stacked(all, Layout::byDate);
    const Panel shuffled = stacked(all, Layout::shuffled);
    const Panel holes = stacked(gappy, Layout::shuffled);
    checkPanel("rows of a wide frame, codes", dates, all, KeyElement::code8, false,
               Missing::propagate, ResultElement::float32);
    // The count of keys becomes 26 while the codes stop at 22, so three keys have no row at all.
    checkPanel("rows of a wide frame, codes of more keys than have rows", dates, all,
               KeyElement::code8, true, Missing::propagate, ResultElement::float64,
               OrderElement::int32, Element::float64, 3);
    checkPanel("rows of a wide frame, identifiers numbered by the library", dates, all,
               KeyElement::identifier64, false, Missing::propagate, ResultElement::float32);
    // Shuffled rows are only ever checked with an order given: without one, the order of the rows
    // would be taken for time and the reference would not apply.
    checkPanel("shuffled rows put in order by date", shuffled, all, KeyElement::identifier64, true,
               Missing::propagate, ResultElement::float32);
    checkPanel("shuffled gappy rows, skip, float64 results keep NA", holes, gappy,
               KeyElement::code8, true, Missing::skip, ResultElement::float64);
    checkPanel("int32 identifiers", dates, all, KeyElement::identifier32, false, Missing::propagate,
               ResultElement::float32);
    checkPanel("shuffled rows of int32 identifiers in order of int32 days", shuffled, all,
               KeyElement::identifier32, true, Missing::propagate, ResultElement::float32,
               OrderElement::int32);
    checkPanel("shuffled gappy rows of codes in order of int32 days, skip", holes, gappy,
               KeyElement::code8, true, Missing::skip, ResultElement::float64, OrderElement::int32);
}

// Here each key's rows lie together, in runs of 400 down to 43 rows. Beside the plain runs there
// are two that cannot simply be walked as they lie: one with rows out of time order, and one key
// whose rows are in two places.
TEST(BatchPanel, AFrameSortedByKeyGivesEachRunTheWalksBits)
{
    // Enough series that the runs are shared among several tasks and threads.
    const auto all = seriesOf(Family::walk, 120, 400);
    // Also 120 series, so code 119 is the highest, which a signed 8-bit code still holds.
    const auto gappy = seriesOf(Family::gappy, 120, 400);
    const Panel byKey = stacked(all, Layout::byKey);
    const Panel holes = stacked(gappy, Layout::byKey);
    const Panel outOfTime = stacked(all, Layout::byKeyOutOfTime);
    const Panel split = stacked(all, Layout::byKeySplit);
    checkPanel("float32 values and results, read and written where they lie", byKey, all,
               KeyElement::code8, false, Missing::propagate, ResultElement::float32,
               OrderElement::none, Element::float32);
    checkPanel("identifiers in order of dates, float64 results", byKey, all,
               KeyElement::identifier64, true, Missing::propagate, ResultElement::float64);
    checkPanel("int32 identifiers, skip, float64 results keep NA", holes, gappy,
               KeyElement::identifier32, false, Missing::skip, ResultElement::float64);
    checkPanel("skip into float32 results", holes, gappy, KeyElement::code8, true, Missing::skip,
               ResultElement::float32, OrderElement::int32);
    // The order is given here because only the dates show that two rows of series 5 changed
    // places.
    checkPanel("a run whose dates go back is sorted", outOfTime, all, KeyElement::identifier64,
               true, Missing::propagate, ResultElement::float32);
    // No order is needed: the later half of series 0 still comes after its earlier half, so the
    // order of the rows is the order of time. Treated as two series, the second run would start a
    // warm-up of its own and fail.
    checkPanel("a key in two runs is one series", split, all, KeyElement::identifier32, false,
               Missing::propagate, ResultElement::float32);
    checkPanel("a key of codes in two runs, in order of days", split, all, KeyElement::code8, true,
               Missing::propagate, ResultElement::float64, OrderElement::int32);
}

// Each row's code by first appearance, as a walk over the rows with a list of the ids seen.
template <typename Id>
std::vector<std::int32_t> numberedByWalk(const std::vector<Id>& ids)
{
    std::map<Id, std::int32_t> seen;
    std::vector<std::int32_t> codes;
    for (const Id id : ids) {
        // The size is read before the insertion, so a new id gets the next free code, while an id
        // already seen keeps its first. The ids 7, 3, 7 give 0, 1, 0.
        codes.push_back(seen.emplace(id, static_cast<std::int32_t>(seen.size())).first->second);
    }
    return codes;
}

// Compares the library's codes with the plain walk's for one worker and for eight: the numbering
// must not depend on how the rows were divided.
template <typename Id>
void checkNumbering(const char* name, const std::vector<Id>& ids)
{
    SCOPED_TRACE(name);
    const std::vector<std::int32_t> want = numberedByWalk(ids);
    for (const std::size_t workers : {1, 8}) {
        const kestrafin::batch::NumberedKeys numbered =
            kestrafin::batch::numberIdentifiers(ids.data(), sizeof(Id), ids.size(), workers, {});
        ASSERT_FALSE(numbered.stopped);
        // The last code plus one is the number of keys only if the last row brings in an id not
        // seen before. A list added to these tests has to end in such an id, and must not be
        // empty.
        EXPECT_EQ(numbered.keys, static_cast<std::size_t>(want.back() + 1))
            << workers << " workers";
        EXPECT_TRUE(std::equal(want.begin(), want.end(), numbered.codes.get()))
            << workers << " workers";
    }
}

// Aims at the numbering alone, without computing any oscillator, with lists large enough to be
// divided and ids that are awkward to look up.
TEST(BatchPanel, IdentifiersOfAnUnboundedSpanAreNumberedByFirstAppearanceOnAnyThreads)
{
    // Enough rows for eight parts; runs of one id, ids that come back in later parts, and ids
    // far apart (a span no table takes) whose low bits agree.
    std::mt19937_64 draw(11);
    std::vector<std::int64_t> wide;
    std::vector<std::int32_t> narrow;
    while (wide.size() < 600'000) {
        // Both lists draw from 3,000 possible series. Shifted by 20 bits, the largest stays below
        // 2^32, so the narrow ids remain distinct although their low 20 bits are all the same. The
        // factor for the wide ids is odd, which keeps them distinct when the product wraps.
        const std::uint64_t series = draw() % 3'000;
        const std::size_t run = 1 + draw() % 40;
        for (std::size_t bar = 0; bar < run; ++bar) {
            wide.push_back(static_cast<std::int64_t>((series + 1) * 0x9E3779B97F4A7C15u));
            // Formed in unsigned arithmetic, which wraps, then taken as a signed id.
            narrow.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(series << 20) -
                                                       1'500'000'000u));
        }
    }
    // The extremes make the largest id less the smallest overflow the signed type. The 0 after
    // them is new too, as no product above is 0, so the list ends in a fresh id as checkNumbering
    // needs.
    wide.push_back(std::numeric_limits<std::int64_t>::min());
    wide.push_back(std::numeric_limits<std::int64_t>::max());
    wide.push_back(0);
    narrow.push_back(std::numeric_limits<std::int32_t>::min());
    // Fresh as well: its low 20 bits are all ones, unlike those of the drawn ids.
    narrow.push_back(std::numeric_limits<std::int32_t>::max());
    checkNumbering("int64 ids over the whole range", wide);
    checkNumbering("int32 ids over the whole range", narrow);
    std::vector<std::int64_t> distinct(300'000);
    for (std::size_t row = 0; row < distinct.size(); ++row) {
        // Clearing 16 bits makes the ids agree in their low bits, so a lookup that used those
        // alone would put them all in one place.
        distinct[row] = static_cast<std::int64_t>(draw()) & ~std::int64_t{0xFFFF};  // ends alike
    }
    checkNumbering("every row its own id", distinct);
}

// First spreads the identifiers and expects the usual outputs, then damages the same panel twice
// and expects a refusal each time.
TEST(BatchPanel, SparseIdentifiersAreNumberedTooAndADuplicateOrderNamesItsRows)
{
    const auto all = seriesOf(Family::walk, 5, 120);
    Panel panel = stacked(all, Layout::byDate);
    for (std::int64_t& id : panel.ids) {
        // Neighbouring series, 7 apart before, are now 7,000,021 apart, so five series span
        // 28,000,084 for only 600 rows.
        id = id * 1'000'003 - 4'000'000'000'000'000'000;  // a span far wider than the rows
    }
    checkPanel("identifiers spread over most of int64", panel, all, KeyElement::identifier64, false,
               Missing::propagate, ResultElement::float32);

    panel.dates[5 * 7 + 2] = panel.dates[5 * 3 + 2];  // series 2 at bars 3 and 7
    // Filled in by hand, since checkPanel insists on a call that succeeds.
    PanelView view;
    view.values = panel.values.data();
    view.element = Element::float64;
    view.valueStride = sizeof(double);
    view.rows = panel.values.size();
    view.keys = panel.codes.data();
    view.keyElement = KeyElement::code8;
    view.keyStride = 1;
    view.keyCount = 5;
    view.order = panel.dates.data();
    view.orderElement = OrderElement::int64;
    view.orderStride = sizeof(std::int64_t);
    std::vector<float> out(view.rows, untouched());
    const PanelResults results = {out.data(), ResultElement::float32, sizeof(float)};
    const BatchOutcome outcome = oscillatorPanel(view, PERIOD, results, {});
    EXPECT_EQ(outcome.status, BatchStatus::duplicateOrder);
    // Rows lie by date with 5 series a bar, so bars 3 and 7 of series 2 are rows 17 and 37; the
    // lower row comes first.
    EXPECT_EQ(outcome.firstRow, 5U * 3 + 2);
    EXPECT_EQ(outcome.secondRow, 5U * 7 + 2);
    // A sample of one slot: the refusal should come before any output is written.
    EXPECT_EQ(bitsOf(out[0]), UNTOUCHED_BITS);

    // Valid codes are 0 to 4, as keyCount is 5. The view still points at the same vectors, so the
    // change reaches it without being rebuilt. The repeated date is still there as well, and the
    // code out of range has to be the one reported.
    panel.codes[11] = 5;  // no such key
    EXPECT_EQ(oscillatorPanel(view, PERIOD, results, {}).status, BatchStatus::invalidArgument);
}

// Runs the one-series call over a gappy series, so that the two missing-value rules lead to
// clearly different outputs.
TEST(BatchSeries, OneSeriesUnderEitherRuleGivesTheWalksBits)
{
    for (const Missing missing : {Missing::propagate, Missing::skip}) {
        const std::vector<float> series = seriesOf(Family::gappy, 1, 900)[0];
        // Filled with NO_VALUE instead of the untouched pattern, so the comparison holds whether
        // the call writes the slots without an output or leaves them.
        std::vector<float> out(series.size(), NO_VALUE);
        const BatchOutcome outcome =
            oscillatorSeries(series.data(), PERIOD, series.size(), out.data(), missing);
        ASSERT_EQ(outcome.status, BatchStatus::done);
        const std::vector<float> expected = walked(series, missing);
        for (std::size_t bar = 0; bar < series.size(); ++bar) {
            EXPECT_SAME_BITS(out[bar], expected[bar]) << "bar " << bar;
        }
    }
}

// With one thread the series are begun in turn, so a stop part of the way leaves the first
// finished and the last not begun. The test depends on the work lasting longer than the time
// before stop is first asked: on a much faster machine the numbers of series or bars may have to
// grow.
TEST(BatchStatus, AStopLeavesTheSeriesNotBegunAsTheyWere)
{
    // Enough series for the calling thread to be asked after its first tens of milliseconds.
    constexpr std::size_t SERIES = 4000;
    constexpr std::size_t BARS = 4000;
    // Every series is a copy of this one, so a single reference walk is enough for 16 million
    // values.
    const std::vector<float> one = randomWalk(static_cast<std::int32_t>(BARS), 3);
    std::vector<float> values(SERIES * BARS);
    for (std::size_t s = 0; s < SERIES; ++s) {
        std::copy(one.begin(), one.end(), values.begin() + static_cast<std::ptrdiff_t>(s * BARS));
    }
    std::vector<float> out(values.size(), untouched());
    BatchOptions options;
    options.threads = 1;
    // Asks for the stop at the first opportunity, so whatever was computed was done before the
    // library first called this.
    options.stop = [] { return true; };
    const BatchOutcome outcome = oscillatorColumns(
        SeriesView::columnMajor(values.data(), Element::float32, BARS, SERIES), PERIOD,
        ResultsView::columnMajor(out.data(), ResultElement::float32, BARS), options);
    ASSERT_EQ(outcome.status, BatchStatus::stopped);
    EXPECT_EQ(bitsOf(out.back()), UNTOUCHED_BITS) << "the last series was not begun";
    const std::vector<float> expected = walked(one, Missing::propagate);
    // The last bar is written last in a series, so its being right shows that the series was
    // completed and not cut off.
    EXPECT_SAME_BITS(out[BARS - 1], expected[BARS - 1]) << "the first series was finished";
}

// Runs check in a child process, the test passing if it exits 0.
template <typename Check>
void inChild(const Check& check)
{
    // The child works on a copy of the process, so limits it sets and memory it writes do not
    // reach the other tests. A failed expectation inside it would not be counted by the parent,
    // which is why check answers with a bool.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);  // a pool that never answers ends the child, not the suite
        // _exit skips the exit handlers and the flushing of buffers copied from the parent, which
        // could print the parent's output twice.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by the alarm's signal has not exited, so WIFEXITED is false and the test
    // fails.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

#ifndef KESTRAFIN_TESTS_EMULATED
// A constant rather than a conditional around the tests keeps their bodies compiled under an
// emulator too, where they are then reported as skipped.
constexpr bool RUN_NATIVELY = true;
#else
constexpr bool RUN_NATIVELY = false;
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Both calls need a large block: the one-series call for its history, the columns call because
// float64 values and results of 32 bits cannot be worked on in the one place. Sanitizers reserve
// address space of their own, which a limit on it would upset.
TEST(BatchStatus, ARefusedBlockIsOutOfMemoryAndWritesNothing)
{
    if (!RUN_NATIVELY) {
        GTEST_SKIP() << "an emulator's address space is not the program's";
    }
    // A series whose scratch (8 bytes a bar) is more than a thread keeps, so that it is asked
    // of the heap, in a child whose address space leaves no room for it.
    constexpr std::size_t BARS = std::size_t{10} << 20;
    // All the arrays are made in the parent, before the limit, so the calls' own requests are what
    // the limit refuses.
    const std::vector<float> values = randomWalk(static_cast<std::int32_t>(BARS), 8);
    std::vector<float> out(BARS, untouched());
    std::vector<double> wide(BARS);
    for (std::size_t bar = 0; bar < BARS; ++bar) {
        wide[bar] = static_cast<double>(values[bar]);
    }
    inChild([&] {
        long pages = 0;
        // The first field of statm is the size of the whole address space in pages, which is the
        // quantity RLIMIT_AS bounds.
        if (std::FILE* const statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) {
                pages = 0;
            }
            std::fclose(statm);
        }
        const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        // Leaves 16 MiB to spare, while the history of 10,485,760 bars at 8 bytes each takes 80
        // MiB.
        const rlimit limit = {used + (rlim_t{16} << 20), used + (rlim_t{16} << 20)};
        // If the size could not be read or the limit not set, the child reports failure, as the
        // calls would otherwise run without the condition being tested.
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
            return false;
        }
        const BatchOutcome series =
            oscillatorSeries(values.data(), PERIOD, BARS, out.data(), Missing::propagate);
        BatchOptions options;
        options.threads = 1;
        const BatchOutcome gathered = oscillatorColumns(
            SeriesView::columnMajor(wide.data(), Element::float64, BARS, 1), PERIOD,
            ResultsView::columnMajor(out.data(), ResultElement::float32, BARS), options);
        // The slots are compared by their bits, since they hold a NaN. One written slot from
        // either call is enough to fail.
        return series.status == BatchStatus::outOfMemory &&
               gathered.status == BatchStatus::outOfMemory &&
               std::all_of(out.begin(), out.end(),
                           [](float slot) { return bitsOf(slot) == UNTOUCHED_BITS; });
    });
}
#endif

// ThreadSanitizer starts no thread in a child of a process with threads.
#if !defined(__SANITIZE_THREAD__)
TEST(BatchPool, AChildAfterForkComputesTheSameBits)
{
    // Asked before any work, so nothing is forked under an emulator.
    if (!RUN_NATIVELY) {
        GTEST_SKIP() << "a user-mode emulator does not carry a threaded process through fork";
    }
    const auto all = seriesOf(Family::walk, 64, 2000);
    const std::vector<float> values = laidOut<float>(all, true);
    // Parent and child run the same call with the same options, so a difference can only come from
    // the fork.
    const auto run = [&values](std::vector<float>& out) {
        BatchOptions options;
        options.threads = 4;
        return oscillatorColumns(
                   SeriesView::rowMajor(values.data(), Element::float32, 2000, 64), PERIOD,
                   ResultsView::rowMajor(out.data(), ResultElement::float32, 64), options)
            .status;
    };
    std::vector<float> parent(values.size(), untouched());
    ASSERT_EQ(run(parent), BatchStatus::done);  // the pool is started here
    // fork copies the pool's memory but only the calling thread, so the child inherits a record of
    // workers that do not exist there. Waiting for them would last until the alarm ends the child.
    inChild([&] {
        // The child fills an array of its own and compares it with its copy of the parent's.
        // memcmp also holds for the warm-up's slots, which neither call is asked to fill and which
        // a comparison of floats would find unequal, being NaN.
        std::vector<float> child(values.size(), untouched());
        return run(child) == BatchStatus::done &&
               std::memcmp(child.data(), parent.data(), child.size() * sizeof(float)) == 0;
    });
}
#endif

}  // namespace
}  // namespace kestrafin::test
