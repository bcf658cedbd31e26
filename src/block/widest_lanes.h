#pragma once

// Precision: two of the block path's kernels in 512-bit AVX-512 registers. The differences are
// recorded sixteen bars to a register, each one float subtraction widened exactly to 64 bits as
// everywhere else. The fresh window sums go eight bars to a register, each lane the
// newest-first sum of its own bar, every addition rounded on its own in the order sumNewestFirst
// forms it. Only the additions are written, by hand; nothing is left to contraction (which the
// build forbids). Where every square is finite some additions are issued as fused multiply-adds
// of the square by exactly 1.0, whose product is exact and whose one rounding is therefore the
// addition's: the same bits.

#include <cstdint>

#include "exact/difference_grid.h"

// Defined only where the wide lanes are (KESTRAFIN_WIDE_LANES of block/wide_lanes.h).
namespace kestrafin {

// Whether the processor has AVX-512 Foundation and the system saves its registers (the opmasks
// and all 512 bits of the 32 vector registers) besides the AVX ones. Asked once.
bool widestLanesAvailable();

// recordDifferences sixteen bars to a register: the same slots and grid; only where
// widestLanesAvailable().
DifferenceGrid recordDifferencesWidest(const float* values, std::int32_t first, std::int32_t count,
                                       double* slots);

// freshWindowSums eight bars to a register; only where widestLanesAvailable().
void freshWindowSumsWidest(const double* squares, std::int32_t count, double* sums);

// freshWindowSumsWidest where every square is finite, a quarter of the additions on the
// multipliers; only where widestLanesAvailable().
void freshFiniteWindowSumsWidest(const double* squares, std::int32_t count, double* sums);

}  // namespace kestrafin
