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

// The 64-bit scratch block a call is given, 8 bytes a bar. The bar-by-bar walk keeps one slot
// per bar, slot i holding the difference recorded at bar i (slots 0 and 1 never written or
// read); the block walk keeps its rolling window in the first slots only.
using DifferenceHistory = double*;

}  // namespace kestrafin
