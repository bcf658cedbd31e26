#pragma once

// Precision: differences are subtracted in 32 bits and widened exactly, four bars to a packed
// operation, each lane the same rounded subtraction as recordDifference. The grid is exact
// integer work on their bits.

#include <cstdint>

#include "signal/bars.h"

namespace kestrafin {

// What a stretch of differences says about the exactness of sums of their squares.
struct DifferenceGrid {
    // 150 + e, where 2^e is the smallest lowest set bit among the stretch's non-zero finite
    // differences, so from 1 (the smallest subnormal, 2^-149) to 277 (2^127); NO_LOWEST_BIT
    // when there is none.
    std::int32_t lowestBitKey;
    bool finite;  // no infinity or NaN among the stretch's differences
};

constexpr std::int32_t NO_LOWEST_BIT = 0x7fff;

// Records the differences of bars first to first + count - 1 (first >= 2), as recordDifference
// would one by one, and returns their grid. Reads values[first - 2] to values[first + count - 1].
DifferenceGrid recordDifferences(const float* values, DifferenceHistory history, std::int32_t first,
                                 std::int32_t count);

// The grid of two stretches together.
DifferenceGrid combinedGrid(const DifferenceGrid& a, const DifferenceGrid& b);

// 2^53 * G with G = 2^(2e): every square of the grid's differences is a whole multiple of G, so
// any sum of them below this bound is exact. Infinite when no difference is non-zero.
double exactSumBound(const DifferenceGrid& grid);

}  // namespace kestrafin
