#pragma once

// Precision: differences are subtracted in 32 bits and widened exactly, four bars to a packed
// operation on x86, each lane the same rounded subtraction as recordDifference. The grid is
// exact integer work on their bits. The rules by which a grid proves sums exact are numbered
// in docs/exactness.md.

#include <cstdint>
#include <cstring>

#include "signal/bars.h"

namespace kestrafin {

// The fields of a 32-bit float.
constexpr std::uint32_t MAGNITUDE_MASK = 0x7fffffffu;
constexpr std::uint32_t FRACTION_MASK = 0x007fffffu;
constexpr std::uint32_t IMPLICIT_BIT = 0x00800000u;
constexpr std::int32_t FLOAT_FRACTION_BITS = 23;
constexpr std::int32_t FLOAT_EXPONENT_BIAS = 127;
constexpr std::int32_t NON_FINITE_EXPONENT = 0xff;
// A float of biased exponent E (E = 1 for subnormals) and integer significand m is
// m * 2^(E - KEY_OFFSET), so its lowest set bit is 2^(E + ctz(m) - KEY_OFFSET).
constexpr std::int32_t KEY_OFFSET = FLOAT_EXPONENT_BIAS + FLOAT_FRACTION_BITS;

// The key of a stretch with no non-zero finite difference: above every real key (1 to 277), so
// that a minimum passes over it, and below 2^15, so that the packed minimum's 16-bit lanes hold it.
constexpr std::int32_t NO_LOWEST_BIT = 0x7fff;

// What a stretch of differences says about the exactness of sums of their squares.
struct DifferenceGrid {
    // 150 + e, where 2^e is the smallest lowest set bit among the stretch's non-zero finite
    // differences, so from 1 (the smallest subnormal, 2^-149) to 277 (2^127); NO_LOWEST_BIT
    // when there is none. An infinity or NaN is keyed too (278 and above), which changes
    // nothing: a stretch that holds one is not finite, and its sums are never carried.
    std::int32_t lowestBitKey;
    bool finite;    // no infinity or NaN among the stretch's differences
    float largest;  // the largest magnitude among them; meaningful only when finite
};

// The grid of a stretch with no differences.
constexpr DifferenceGrid EMPTY_GRID = {NO_LOWEST_BIT, true, 0.0f};

// The key of one difference (a float, as every difference is before it is widened).
inline std::int32_t lowestBitKey(float difference)
{
    std::uint32_t bits;
    std::memcpy(&bits, &difference, sizeof bits);
    bits &= MAGNITUDE_MASK;
    const auto exponent = static_cast<std::int32_t>(bits >> FLOAT_FRACTION_BITS);
    const std::uint32_t significand = (bits & FRACTION_MASK) | (exponent != 0 ? IMPLICIT_BIT : 0u);
    if (significand == 0) {
        return NO_LOWEST_BIT;
    }
    return (exponent != 0 ? exponent : 1) + __builtin_ctz(significand);
}

// Records the differences of bars first to first + count - 1 (first >= 2), each as
// recordDifference forms it, slots[k] receiving that of bar first + k, and returns their grid.
// Reads values[first - 2] to values[first + count - 1].
DifferenceGrid recordDifferences(const float* values, std::int32_t first, std::int32_t count,
                                 double* slots);

// The grid of a stretch from its smallest key and the bits of its largest magnitude: a
// magnitude's bits order as the floats do, an infinity above every finite one and a NaN above
// that, so the largest is an infinity or a NaN exactly when the stretch is not finite.
inline DifferenceGrid gridOfLargestBits(std::int32_t lowestBitKey, std::uint32_t largestBits)
{
    float largest;
    std::memcpy(&largest, &largestBits, sizeof largest);
    const bool finite =
        static_cast<std::int32_t>(largestBits >> FLOAT_FRACTION_BITS) != NON_FINITE_EXPONENT;
    return {lowestBitKey, finite, largest};
}

// The grid of two stretches together.
inline DifferenceGrid combinedGrid(const DifferenceGrid& a, const DifferenceGrid& b)
{
    return {a.lowestBitKey < b.lowestBitKey ? a.lowestBitKey : b.lowestBitKey, a.finite && b.finite,
            a.largest > b.largest ? a.largest : b.largest};
}

// The bound B = 2^53 * G for a grid's key, G = 2^(2e) (rules 2 and 3). Infinite for
// NO_LOWEST_BIT, when every difference is zero.
double exactSumBound(std::int32_t lowestBitKey);

// Whether every sum of up to 50 squares of a grid's differences is exact, however it is formed
// (rule 6).
bool windowsSumExactly(const DifferenceGrid& grid);

}  // namespace kestrafin
