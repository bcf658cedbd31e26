#pragma once

#include <cstdint>

#include "signal/bars.h"

namespace kestrafin {

// The oscillator bar by bar, in the order that defines it: at bar i, values[i] and values[i - 2]
// are read before results[i] is written, so values and results may be the same array.
// history holds count slots; period > 0.
void runBarByBar(const float* values, std::int32_t period, std::int32_t count, float* results,
                 DifferenceHistory history);

}  // namespace kestrafin
