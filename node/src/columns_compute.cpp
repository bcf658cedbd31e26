/*
 * Maps a ColumnsRequest onto the library's views and runs it as one batch: a single period through
 * oscillatorColumns, a list of periods through oscillatorSweep. Both paths share the values view
 * and the options, and both turn any status but done into text, an empty string meaning success.
 */
#include "columns_call.h"
#include "kestrafin/batch.hpp"

namespace kestrafin::node {

std::string computeColumns(const ColumnsRequest& request)
{
    const Element element = request.float64 ? Element::float64 : Element::float32;
    const SeriesView values =
        request.barMajor
            ? SeriesView::rowMajor(request.values, element, request.bars, request.series)
            : SeriesView::columnMajor(request.values, element, request.bars, request.series);
    const ResultsView results =
        request.barMajor
            ? ResultsView::rowMajor(request.results, ResultElement::float32, request.series)
            : ResultsView::columnMajor(request.results, ResultElement::float32, request.bars);
    BatchOptions options;
    options.missing = request.missing;
    options.threads = request.threads;
    // The results may lie on memory reused from an earlier call, so slots that have no output must
    // be written too.
    options.noValueSlots = NoValue::fill;
    options.freshResults = request.freshResults;
    if (request.periods.empty()) {
        const BatchOutcome outcome = oscillatorColumns(values, request.period, results, options);
        return outcome.status == BatchStatus::done ? std::string()
                                                   : "kestrafin: " + describe(outcome);
    }
    // Each period's block laid out as the single call's results, one block after another.
    SweepResultsView sweep;
    sweep.data = request.results;
    sweep.element = ResultElement::float32;
    sweep.barStride = results.barStride;
    sweep.seriesStride = results.seriesStride;
    // In bytes: with 100 bars of 3 series, the second period's block starts 1200 bytes after the
    // first.
    sweep.periodStride = static_cast<std::ptrdiff_t>(request.bars * request.series * sizeof(float));
    const BatchOutcome outcome =
        oscillatorSweep(values, request.periods.data(), request.periods.size(), sweep, options);
    return outcome.status == BatchStatus::done ? std::string() : "kestrafin: " + describe(outcome);
}

}  // namespace kestrafin::node
