// The calls behind oscillator(): R's numeric vectors, matrices and lists of columns in, doubles
// holding the routine's float outputs out, with the attributes of what came in. Arguments arrive
// checked by R/oscillator.R.

#include <Rcpp.h>

#include "columns.h"

namespace {

using kestrafin::Missing;
using kestrafin::r::Column;
using kestrafin::r::LONGEST_SERIES;

Missing missingPolicy(bool skip) { return skip ? Missing::skip : Missing::propagate; }

void checkLength(R_xlen_t count, const char* what)
{
    if (static_cast<std::size_t>(count) > LONGEST_SERIES) {
        Rcpp::stop("%s has %.0f bars; the routine takes at most 2147483647", what,
                   static_cast<double>(count));
    }
}

Column columnOf(SEXP values, R_xlen_t offset, R_xlen_t count, double* results)
{
    const bool reals = TYPEOF(values) == REALSXP;
    return {reals ? REAL(values) + offset : nullptr, reals ? nullptr : INTEGER(values) + offset,
            static_cast<std::size_t>(count), results};
}

void run(const std::vector<Column>& columns, int period, bool skip, int threads)
{
    const std::string fault =
        kestrafin::r::runColumns(columns, period, missingPolicy(skip), threads);
    if (!fault.empty()) {
        Rcpp::stop(fault);
    }
}

}  // namespace

// A double or integer vector, or a matrix of them (each column a series); the result has x's
// attributes (class, index, dim, names).
// [[Rcpp::export(rng = false)]]
SEXP run_series(SEXP x, int period, bool skip, int threads)
{
    const R_xlen_t length = XLENGTH(x);
    R_xlen_t rows = length;
    R_xlen_t series = 1;
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (Rf_length(dim) == 2) {
        rows = INTEGER(dim)[0];
        series = INTEGER(dim)[1];
    }
    checkLength(rows, "x");
    Rcpp::Shield<SEXP> result(Rf_allocVector(REALSXP, length));
    std::vector<Column> columns;
    for (R_xlen_t at = 0; at < series; ++at) {
        columns.push_back(columnOf(x, at * rows, rows, REAL(result) + at * rows));
    }
    run(columns, period, skip, threads);
    DUPLICATE_ATTRIB(result, x);
    return result;
}

// A list of double or integer vectors or matrices (each column of a matrix a series of its own):
// a list of their results, each with the attributes of its element.
// [[Rcpp::export(rng = false)]]
SEXP run_list(SEXP x, int period, bool skip, int threads)
{
    const R_xlen_t count = XLENGTH(x);
    Rcpp::Shield<SEXP> results(Rf_allocVector(VECSXP, count));
    std::vector<Column> columns;
    for (R_xlen_t at = 0; at < count; ++at) {
        SEXP values = VECTOR_ELT(x, at);
        R_xlen_t rows = XLENGTH(values);
        R_xlen_t series = 1;
        SEXP dim = Rf_getAttrib(values, R_DimSymbol);
        if (Rf_length(dim) == 2) {
            rows = INTEGER(dim)[0];
            series = INTEGER(dim)[1];
        }
        checkLength(rows, "a column of x");
        SEXP result = Rf_allocVector(REALSXP, XLENGTH(values));
        SET_VECTOR_ELT(results, at, result);
        DUPLICATE_ATTRIB(result, values);
        for (R_xlen_t column = 0; column < series; ++column) {
            columns.push_back(columnOf(values, column * rows, rows, REAL(result) + column * rows));
        }
    }
    run(columns, period, skip, threads);
    return results;
}

// The processors this process may run on.
// [[Rcpp::export(rng = false)]]
int available_processors() { return kestrafin::r::availableProcessors(); }
