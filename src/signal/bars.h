#pragma once

// How far back the signal chain reaches: the lag of a difference and the length of the window.

#include <cstdint>

namespace kestrafin {

// Bars between the two values of a difference.
constexpr std::int32_t DIFFERENCE_LAG = 2;
// Differences in the normaliser's window.
constexpr std::int32_t WINDOW_LENGTH = 50;
// The first bar whose window is full: bars 2 to 51 hold the first 50 differences.
constexpr std::int32_t FIRST_OUTPUT_BAR = DIFFERENCE_LAG + WINDOW_LENGTH - 1;

// One 64-bit slot per bar of a whole series, as the walks over a series keep it; slot i holds
// the difference recorded at bar i. Slots 0 and 1 are never written or read.
using DifferenceHistory = double*;

}  // namespace kestrafin
