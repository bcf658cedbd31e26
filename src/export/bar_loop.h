#pragma once

#include <cstdint>

#include "signal/bars.h"

namespace kestrafin {

// The oscillator bar by bar, in the order that defines it: at bar i, values[i] and values[i - 2]
// are read before output bar i is written, so values and the results may share memory in any
// way. history holds count slots; period > 0. Output is ResultsOutput or TracedOutput.
template <typename Output>
void runBarByBar(const float* values, std::int32_t period, std::int32_t count,
                 DifferenceHistory history, const Output& output);

}  // namespace kestrafin
