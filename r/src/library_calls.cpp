#include "library_calls.h"

#include <algorithm>

#include <Rcpp.h>

#include "kestrafin/lanes.hpp"

namespace kestrafin::r {

namespace {

// R's own check, which jumps out of the function it runs when an interrupt is pending: run in a
// top-level context, so that the jump ends there instead of unwinding the library's frames.
void checkInterrupt(void* /*unused*/) { R_CheckUserInterrupt(); }

bool interrupted() { return R_ToplevelExec(checkInterrupt, nullptr) == FALSE; }

}  // namespace

BatchOptions optionsFor(bool skip, int threads)
{
    BatchOptions options;
    options.missing = skip ? Missing::skip : Missing::propagate;
    options.threads = static_cast<unsigned>(threads);
    options.noValueSlots = NoValue::fill;
    options.noValue = NA_REAL;
    options.freshResults = true;
    options.stop = interrupted;
    return options;
}

void finish(const BatchOutcome& outcome, const std::string& what)
{
    switch (outcome.status) {
    case BatchStatus::done: return;
    case BatchStatus::stopped: throw Rcpp::internal::InterruptedException();
    case BatchStatus::outOfMemory:
        Rcpp::stop("could not obtain the memory for %s: %s", what, outcome.reason);
    default: Rcpp::stop("%s: %s", what, describe(outcome));
    }
}

SEXP readable(SEXP values)
{
    if (TYPEOF(values) == INTSXP) {
        const int* const integers = INTEGER(values);
        if (std::find(integers, integers + XLENGTH(values), NA_INTEGER) !=
            integers + XLENGTH(values)) {
            return Rf_coerceVector(values, REALSXP);
        }
    }
    return values;
}

void refuseBadLanes()
{
    const LanesChoice& choice = lanesChoice();
    if (choice.problem != nullptr) {
        Rcpp::stop(choice.problem);
    }
}

}  // namespace kestrafin::r
