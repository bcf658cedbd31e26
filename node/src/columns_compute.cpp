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
    options.noValueSlots = NoValue::fill;
    options.freshResults = request.freshResults;
    const BatchOutcome outcome = oscillatorColumns(values, request.period, results, options);
    return outcome.status == BatchStatus::done ? std::string() : "kestrafin: " + describe(outcome);
}

}  // namespace kestrafin::node
