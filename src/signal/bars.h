#pragma once

#include <cstdint>

#include "kestrafin.h"

namespace kestrafin {

// Bars between the two values of a difference.
constexpr std::int32_t DIFFERENCE_LAG = 2;
// Differences in the normaliser's window.
constexpr std::int32_t WINDOW_LENGTH = 50;
// The first bar whose window is full: bars 2 to 51 hold the first 50 differences.
constexpr std::int32_t FIRST_OUTPUT_BAR = DIFFERENCE_LAG + WINDOW_LENGTH - 1;

static_assert(FIRST_OUTPUT_BAR == KESTRAFIN_FIRST_OUTPUT_BAR, "public warm-up length is stale");

// One 64-bit slot per bar of the series; slot i holds the difference recorded at bar i. Slots 0
// and 1 are never written or read.
using DifferenceHistory = double*;

}  // namespace kestrafin
