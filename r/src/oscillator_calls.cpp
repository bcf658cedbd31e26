// The calls behind oscillator(): R's numeric vectors, matrices and data frames in, doubles holding
// the routine's float outputs out, with the attributes of what came in, computed by the library's
// columns call. Arguments arrive checked by R/oscillator.R.

#include <algorithm>
#include <vector>

#include <Rcpp.h>

#include "kestrafin/batch.hpp"
#include "kestrafin/lanes.hpp"
#include "library_calls.h"

namespace {

using kestrafin::BatchOptions;
using kestrafin::BatchOutcome;
using kestrafin::BatchStatus;
using kestrafin::Element;
using kestrafin::ResultElement;
using kestrafin::ResultsView;
using kestrafin::SeriesView;
using kestrafin::r::finish;
using kestrafin::r::LONGEST_SERIES;
using kestrafin::r::optionsFor;
using kestrafin::r::readable;
using kestrafin::r::refuseBadLanes;

void checkLength(R_xlen_t count, const std::string& what)
{
    if (static_cast<std::size_t>(count) > LONGEST_SERIES) {
        Rcpp::stop("%s has %.0f bars; the routine takes at most 2147483647", what,
                   static_cast<double>(count));
    }
}

// values (readable) as rows x series columns.
SeriesView viewOf(SEXP values, R_xlen_t rows, R_xlen_t series)
{
    const bool reals = TYPEOF(values) == REALSXP;
    return SeriesView::columnMajor(reals ? static_cast<const void*>(REAL(values)) : INTEGER(values),
                                   reals ? Element::float64 : Element::int32,
                                   static_cast<std::size_t>(rows),
                                   static_cast<std::size_t>(series));
}

// What a message calls the series of x (or of its column column, from 1), of rows bars.
std::string seriesNamed(R_xlen_t column, R_xlen_t rows)
{
    const std::string bars = std::to_string(rows) + " bars";
    return column == 0 ? "x (" + bars + ")"
                       : "column " + std::to_string(column) + " of x (" + bars + ")";
}

ResultsView resultsOf(SEXP result, R_xlen_t rows)
{
    return ResultsView::columnMajor(REAL(result), ResultElement::float64,
                                    static_cast<std::size_t>(rows));
}

// The rows and series of a vector (one series) or a matrix (a series a column).
std::pair<R_xlen_t, R_xlen_t> shapeOf(SEXP values)
{
    SEXP dim = Rf_getAttrib(values, R_DimSymbol);
    if (Rf_length(dim) == 2) {
        return {INTEGER(dim)[0], INTEGER(dim)[1]};
    }
    return {XLENGTH(values), 1};
}

// The tasks a thread gets of a data frame's columns: enough that threads finishing early take
// others' share.
constexpr unsigned TASKS_A_THREAD = 4;
// The most bars a task of them takes, where each thread has that many: about a millisecond.
constexpr std::size_t BARS_A_TASK = std::size_t{1} << 18;

}  // namespace

// A double or integer vector, or a matrix of them (each column a series); the result has x's
// attributes (class, index, dim, names). threads 0: every processor the process may use.
// [[Rcpp::export(rng = false)]]
SEXP run_series(SEXP x, int period, bool skip, int threads)
{
    refuseBadLanes();
    const auto [rows, series] = shapeOf(x);
    checkLength(rows, "x");
    Rcpp::Shield<SEXP> values(readable(x));
    Rcpp::Shield<SEXP> result(Rf_allocVector(REALSXP, XLENGTH(x)));
    finish(kestrafin::oscillatorColumns(viewOf(values, rows, series), period,
                                        resultsOf(result, rows), optionsFor(skip, threads)),
           seriesNamed(0, rows));
    DUPLICATE_ATTRIB(result, x);
    return result;
}

// A list of double or integer vectors or matrices (each column of a matrix a series of its own),
// the columns of a data frame: a list of their results, each with the attributes of its element.
// Each element is one task of the library's threads, a call of its own on the thread it runs on.
// [[Rcpp::export(rng = false)]]
SEXP run_list(SEXP x, int period, bool skip, int threads)
{
    refuseBadLanes();
    const R_xlen_t count = XLENGTH(x);
    Rcpp::Shield<SEXP> readableColumns(Rf_allocVector(VECSXP, count));
    Rcpp::Shield<SEXP> results(Rf_allocVector(VECSXP, count));
    std::vector<SeriesView> views;
    std::vector<ResultsView> outputs;
    std::vector<std::string> names;
    for (R_xlen_t at = 0; at < count; ++at) {
        SEXP column = VECTOR_ELT(x, at);
        const auto [rows, series] = shapeOf(column);
        checkLength(rows, "column " + std::to_string(at + 1) + " of x");
        SET_VECTOR_ELT(readableColumns, at, readable(column));
        SEXP result = Rf_allocVector(REALSXP, XLENGTH(column));
        SET_VECTOR_ELT(results, at, result);
        DUPLICATE_ATTRIB(result, column);
        views.push_back(viewOf(VECTOR_ELT(readableColumns, at), rows, series));
        outputs.push_back(resultsOf(result, rows));
        names.push_back(seriesNamed(at + 1, rows));
    }
    const BatchOptions options = optionsFor(skip, threads);
    if (count == 1) {
        finish(kestrafin::oscillatorColumns(views[0], period, outputs[0], options), names[0]);
        return results;
    }
    // On each task's thread: one thread, no stop (the tasks' runner asks R between them).
    BatchOptions taskOptions = options;
    taskOptions.threads = 1;
    taskOptions.freshResults = false;
    taskOptions.stop = nullptr;
    std::vector<BatchOutcome> outcomes(views.size());
    // A task a few elements, so that each thread has several tasks and a task is worth its
    // handing out, but no more bars than keep R's interrupt checked often.
    std::size_t bars = 0;
    for (const SeriesView& view : views) {
        bars += view.bars * view.series;
    }
    const std::size_t tasks = std::clamp<std::size_t>(
        std::max<std::size_t>(TASKS_A_THREAD * kestrafin::batchThreads(options.threads),
                              bars / BARS_A_TASK),
        1, views.size());
    const bool finished = kestrafin::runTasks(
        tasks, options.threads,
        [&](std::size_t task, std::size_t /*worker*/) {
            for (std::size_t at = views.size() * task / tasks;
                 at < views.size() * (task + 1) / tasks; ++at) {
                outcomes[at] =
                    kestrafin::oscillatorColumns(views[at], period, outputs[at], taskOptions);
            }
        },
        options.stop);
    if (!finished) {
        BatchOutcome stopped;
        stopped.status = BatchStatus::stopped;
        finish(stopped, "x");
    }
    for (std::size_t at = 0; at < outcomes.size(); ++at) {
        finish(outcomes[at], names[at]);
    }
    return results;
}

// The kinds of lanes the library can compute in here, and the one it uses (KESTRAFIN_LANES's,
// or the widest).
// [[Rcpp::export(rng = false)]]
Rcpp::List lanes_kinds()
{
    using kestrafin::Lanes;
    Rcpp::CharacterVector available;
    for (const Lanes lanes : {Lanes::pairs, Lanes::wide, Lanes::widest}) {
        if (kestrafin::lanesAvailable(lanes)) {
            available.push_back(kestrafin::lanesName(lanes));
        }
    }
    return Rcpp::List::create(
        Rcpp::Named("available") = available,
        Rcpp::Named("used") = kestrafin::lanesName(kestrafin::lanesChoice().lanes));
}
