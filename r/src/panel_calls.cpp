// The call behind oscillator(x, by = , order = ): a long panel, one value a row, through the
// library's panel call, its keys read where R holds them (panel_keys.h). Arguments arrive checked
// by R/panel.R: no NA in order nor (but for factors and strings, checked as they are read) in
// by, order numbers as R stores them (doubles, or integers).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include <Rcpp.h>

#include "kestrafin/batch.hpp"
#include "library_calls.h"
#include "panel_keys.h"

namespace {

using kestrafin::BatchOutcome;
using kestrafin::BatchStatus;
using kestrafin::Element;
using kestrafin::KeyElement;
using kestrafin::OrderElement;
using kestrafin::PanelResults;
using kestrafin::PanelSweepResults;
using kestrafin::PanelView;
using kestrafin::ResultElement;
using kestrafin::r::Keys;
using kestrafin::r::keysOf;
using kestrafin::r::keyText;

}  // namespace

// x's rows as a panel keyed by by (kind as keysOf takes it; keyText shows original's keys in
// messages), ordered by order (NULL, doubles or integers) within each key. One period: a result
// with x's attributes; several (checked by R/oscillator.R: whole, from 1 up, none twice): a rows x
// periods matrix of doubles, column j for periods[j], through the library's panel sweep.
// [[Rcpp::export(rng = false)]]
SEXP run_panel(SEXP x, SEXP by, const std::string& kind, int levels, SEXP original, SEXP order,
               const Rcpp::IntegerVector& periods, bool skip, int threads)
{
    kestrafin::r::refuseBadLanes();
    const R_xlen_t rows = XLENGTH(x);
    const bool swept = periods.size() > 1;
    Rcpp::Shield<SEXP> values(kestrafin::r::readable(x));
    Keys keys;
    std::int8_t oneKey = 0;
    if (by == R_NilValue) {
        keys.data = &oneKey;  // every row the one key's: a stride of none
        keys.element = KeyElement::code8;
        keys.count = 1;
    } else {
        keys = keysOf(by, kind, levels, threads);
    }
    if (swept && rows > static_cast<R_xlen_t>(std::numeric_limits<std::int32_t>::max())) {
        Rcpp::stop("x has %.0f rows; a panel of several periods takes at most 2147483647",
                   static_cast<double>(rows));
    }
    Rcpp::Shield<SEXP> result(
        swept ? Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(periods.size()))
              : Rf_allocVector(REALSXP, rows));
    PanelView panel;
    const bool reals = TYPEOF(values) == REALSXP;
    panel.values = reals ? static_cast<const void*>(REAL(values)) : INTEGER(values);
    panel.element = reals ? Element::float64 : Element::int32;
    panel.valueStride = reals ? sizeof(double) : sizeof(int);
    panel.rows = static_cast<std::size_t>(rows);
    panel.keys = keys.data;
    panel.keyElement = keys.element;
    panel.keyStride = keys.stride;
    panel.keyCount = keys.count;
    if (TYPEOF(order) == REALSXP) {
        panel.order = REAL(order);
        panel.orderElement = OrderElement::float64;
        panel.orderStride = sizeof(double);
    } else if (TYPEOF(order) == INTSXP) {
        panel.order = INTEGER(order);
        panel.orderElement = OrderElement::int32;
        panel.orderStride = sizeof(int);
    }
    BatchOutcome outcome;
    if (swept) {
        PanelSweepResults results;
        results.data = REAL(result);
        results.element = ResultElement::float64;
        results.rowStride = sizeof(double);
        results.periodStride = static_cast<std::ptrdiff_t>(rows) * results.rowStride;
        outcome = kestrafin::oscillatorPanelSweep(panel, periods.begin(),
                                                  static_cast<std::size_t>(periods.size()), results,
                                                  kestrafin::r::optionsFor(skip, threads));
    } else {
        PanelResults results;
        results.data = REAL(result);
        results.element = ResultElement::float64;
        results.stride = sizeof(double);
        outcome = kestrafin::oscillatorPanel(panel, periods[0], results,
                                             kestrafin::r::optionsFor(skip, threads));
    }
    if (outcome.status == BatchStatus::duplicateOrder) {
        const auto first = static_cast<R_xlen_t>(outcome.firstRow);
        const std::string key =
            by == R_NilValue ? std::string() : " of key " + keyText(original, kind, first);
        Rcpp::stop("order: rows %.0f and %.0f%s have the same order value (two bars at one time)",
                   static_cast<double>(first + 1), static_cast<double>(outcome.secondRow + 1), key);
    }
    if (outcome.status == BatchStatus::invalidArgument && by != R_NilValue) {
        const auto row = static_cast<R_xlen_t>(outcome.firstRow);
        if (kind == "factor" && row < rows && INTEGER(by)[row] == NA_INTEGER) {
            Rcpp::stop("by is missing (NA) at row %.0f", static_cast<double>(row + 1));
        }
        Rcpp::stop("by: %s", kestrafin::describe(outcome));
    }
    kestrafin::r::finish(outcome, "the panel (" + std::to_string(rows) + " rows)");
    if (!swept) {
        DUPLICATE_ATTRIB(result, x);
    }
    return result;
}
