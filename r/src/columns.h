#pragma once

// Series of R's numbers through the exported routine, each column on its own, on several threads.
// Precision: each value is rounded once to the nearest float (as the host's values are), the
// routine computes as it does for the host, and each float output is widened exactly to a double.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrafin/stream.hpp"

namespace kestrafin::r {

// One series: count doubles or count ints (R's NA_integer_ is a missing value), and where its
// count outputs go.
struct Column {
    const double* reals;
    const int* integers;
    std::size_t count;
    double* results;
};

// What becomes of a NaN (R's NA and NaN alike) among the values: the streams' own policy
// (kestrafin/stream.hpp), here with NA as the output of a value skipped.
using kestrafin::Missing;

// The longest series the routine takes: its count is a 32-bit int.
constexpr std::size_t LONGEST_SERIES = 2147483647;

// Writes each column's outputs: NA (R's NA_real_) for the warm-up bars and, under skip, for the
// missing bars; from the first output bar on exactly the floats the routine writes, as doubles.
// Runs on up to threads threads; the results do not depend on how many. Returns an empty string,
// or what went wrong (memory that could not be had) for the first column it befell.
std::string runColumns(const std::vector<Column>& columns, std::int32_t period, Missing missing,
                       int threads);

// The processors this process may run on.
int availableProcessors();

}  // namespace kestrafin::r
