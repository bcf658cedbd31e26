#pragma once

// What every call of the package into the library shares: the batch options as R sets them (NA
// for the slots without an oscillator, R's interrupt as the stop), an outcome as R's error or
// interrupt, and the lanes choice refused where KESTRAFIN_LANES names no kind this machine has.

#include <cstddef>
#include <string>

#include <Rcpp.h>

#include "kestrafin/batch.hpp"

namespace kestrafin::r {

// The longest series the routine takes: its count is a 32-bit int.
constexpr std::size_t LONGEST_SERIES = 2147483647;

// Options for a call whose results R has just allocated: every slot without an oscillator NA,
// threads as given (0: every processor the process may use), R's interrupt checked between tasks.
BatchOptions optionsFor(bool skip, int threads);

// Returns for done; otherwise raises R's interrupt for a stop, or an error saying what went
// wrong, what names the column or row where the outcome names one.
void finish(const BatchOutcome& outcome, const std::string& what);

// R's numbers as the library reads them: doubles as they are (NA and NaN are NaNs), integers as
// they are unless one is NA_integer_, when R's own conversion makes them doubles, NA_real_ for
// it. The caller protects what is returned.
SEXP readable(SEXP values);

// An error, naming KESTRAFIN_LANES, when it names a kind that is unknown or that this machine
// lacks.
void refuseBadLanes();

}  // namespace kestrafin::r
