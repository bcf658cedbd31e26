#pragma once

// A series under missing="skip": a NaN value is not a bar. The valid values are run as one series
// and each output goes back to the slot of its value, so that every output equals the routine
// over the valid values up to it.

#include <cstdint>

namespace kestrafin::python {

// values[0 .. count - 1] (a buffer of the caller's, overwritten): results[j] becomes NaN where
// values[j] is NaN or among the first KESTRAFIN_FIRST_OUTPUT_BAR valid values, else the output of
// Kestrafin over the valid values up to j. positions holds count slots of scratch. results must
// not overlap values. False if the routine's scratch was refused (results then as before).
bool runSkipping(float* values, std::int32_t count, std::int32_t period, float* results,
                 std::int32_t* positions);

}  // namespace kestrafin::python
