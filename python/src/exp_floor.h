#pragma once

// The floor of a call of many series, for the benchmark: one call of the platform's exp for each
// output bar of every column, the columns spread over threads as runColumns spreads them. Plain
// C++; it runs without Python's lock.

#include <cstddef>
#include <cstdint>

namespace kestrafin::python {

// Seconds taken by columns rounds of exp over arguments[0 .. count - 1] (each a column's output
// bars), on up to threads threads, each writing into a buffer of its own.
double timeExpFloor(const double* arguments, std::size_t count, std::size_t columns,
                    unsigned threads);

}  // namespace kestrafin::python
