// The call behind oscillator(x, period = c(...)): a vector or a matrix (a series a column) for
// several periods at once, through the library's sweep. Arguments arrive checked by
// R/oscillator.R: periods whole, from 1 up, none twice.

#include <Rcpp.h>

#include "kestrafin/batch.hpp"
#include "library_calls.h"

// The outputs of x's columns for each period, a rows x (series x periods) matrix of doubles,
// period by period: column j * series + s is series s at periods[j].
// [[Rcpp::export(rng = false)]]
SEXP run_sweep(SEXP x, Rcpp::IntegerVector periods, bool skip, int threads)
{
    kestrafin::r::refuseBadLanes();
    R_xlen_t rows = XLENGTH(x);
    R_xlen_t series = 1;
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (Rf_length(dim) == 2) {
        rows = INTEGER(dim)[0];
        series = INTEGER(dim)[1];
    }
    if (static_cast<std::size_t>(rows) > kestrafin::r::LONGEST_SERIES) {
        Rcpp::stop("x has %.0f bars; the routine takes at most 2147483647",
                   static_cast<double>(rows));
    }
    Rcpp::Shield<SEXP> values(kestrafin::r::readable(x));
    const R_xlen_t columns = series * periods.size();
    Rcpp::Shield<SEXP> result(
        Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(columns)));
    const bool reals = TYPEOF(values) == REALSXP;
    const kestrafin::SeriesView view = kestrafin::SeriesView::columnMajor(
        reals ? static_cast<const void*>(REAL(values)) : INTEGER(values),
        reals ? kestrafin::Element::float64 : kestrafin::Element::int32,
        static_cast<std::size_t>(rows), static_cast<std::size_t>(series));
    kestrafin::SweepResultsView outputs;
    outputs.data = REAL(result);
    outputs.element = kestrafin::ResultElement::float64;
    outputs.barStride = sizeof(double);
    outputs.seriesStride = static_cast<std::ptrdiff_t>(rows) * outputs.barStride;
    outputs.periodStride = static_cast<std::ptrdiff_t>(series) * outputs.seriesStride;
    const kestrafin::BatchOutcome outcome =
        kestrafin::oscillatorSweep(view, periods.begin(), static_cast<std::size_t>(periods.size()),
                                   outputs, kestrafin::r::optionsFor(skip, threads));
    kestrafin::r::finish(outcome, "x (" + std::to_string(rows) + " bars, " +
                                      std::to_string(periods.size()) + " periods)");
    return result;
}
