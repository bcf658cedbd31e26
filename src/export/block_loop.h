#pragma once

#include <cstdint>

#include "signal/bars.h"

namespace kestrafin {

// The oscillator a block of bars at a time: the same bits as runBarByBar for every input, but
// it reads ahead of what it writes, so values and the results must not share memory.
// history holds count slots; period > 0. Output is ResultsOutput or TracedOutput.
template <typename Output>
void runBlocks(const float* values, std::int32_t period, std::int32_t count,
               DifferenceHistory history, const Output& output);

}  // namespace kestrafin
