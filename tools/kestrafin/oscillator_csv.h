#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrafin::cli {

// Runs the oscillator over values and returns the CSV "bar,value,oscillator", a row per bar,
// the oscillator empty for the warm-up bars.
std::string oscillatorCsv(const std::vector<float>& values, std::int32_t period);

// Prints a float so that it reads back to the same float; any NaN as "nan".
std::string formatFloat(float value);

}  // namespace kestrafin::cli
