#pragma once

// One whole call of the exported routine, as Kestrafin() makes it (the same code, the same
// heap), that also tells whether its scratch block was refused, which the export cannot say.

#include <cstdint>

namespace kestrafin::python {

// Kestrafin(values, period, count, results); false if the 8 bytes a bar of scratch could not be
// had, in which case nothing was written.
bool runSeries(const float* values, std::int32_t period, std::int32_t count, float* results);

}  // namespace kestrafin::python
