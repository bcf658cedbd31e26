#include "exact/difference_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "exact/pairs.h"
#include "signal/difference_normaliser.h"

namespace kestrafin {

namespace {

// The fields of a 64-bit double.
constexpr std::int64_t DOUBLE_EXPONENT_BIAS = 1023;
constexpr std::int64_t DOUBLE_FRACTION_BITS = 52;
constexpr std::int64_t DOUBLE_SIGNIFICAND_BITS = DOUBLE_FRACTION_BITS + 1;

// Squares in one window, 0x1.9p+5: a window's sum is at most this many times its largest square.
constexpr double WINDOW_SQUARES = WINDOW_LENGTH;

#if KESTRAFIN_SSE2

// lowestBitKey for four differences at once. The lowest set bit of m is m & -m; as a float it
// is an exact power of two, whose exponent field tells its position.
__m128i lowestBitKeys(__m128 differences, __m128i& nonFinite)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bits = _mm_and_si128(_mm_castps_si128(differences),
                                       _mm_set1_epi32(static_cast<int>(MAGNITUDE_MASK)));
    const __m128i exponent = _mm_srli_epi32(bits, FLOAT_FRACTION_BITS);
    nonFinite =
        _mm_or_si128(nonFinite, _mm_cmpeq_epi32(exponent, _mm_set1_epi32(NON_FINITE_EXPONENT)));
    const __m128i normal = _mm_cmpgt_epi32(exponent, zero);
    const __m128i significand =
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(static_cast<int>(FRACTION_MASK))),
                     _mm_and_si128(normal, _mm_set1_epi32(static_cast<int>(IMPLICIT_BIT))));
    const __m128i lowestBit = _mm_and_si128(significand, _mm_sub_epi32(zero, significand));
    const __m128i position = _mm_sub_epi32(
        _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(lowestBit)), FLOAT_FRACTION_BITS),
        _mm_set1_epi32(FLOAT_EXPONENT_BIAS));
    // Exponents and keys stay below 2^15, so 16-bit maxima and minima serve.
    const __m128i key = _mm_add_epi32(_mm_max_epi16(exponent, _mm_set1_epi32(1)), position);
    const __m128i none = _mm_cmpeq_epi32(significand, zero);
    return _mm_or_si128(_mm_andnot_si128(none, key),
                        _mm_and_si128(none, _mm_set1_epi32(NO_LOWEST_BIT)));
}

std::int32_t smallestKey(__m128i keys)
{
    // Each 32-bit key sits in the low half of its lane; the high halves are zero.
    std::int32_t smallest = NO_LOWEST_BIT;
    const std::int32_t lanes[] = {_mm_extract_epi16(keys, 0), _mm_extract_epi16(keys, 2),
                                  _mm_extract_epi16(keys, 4), _mm_extract_epi16(keys, 6)};
    for (const std::int32_t lane : lanes) {
        smallest = lane < smallest ? lane : smallest;
    }
    return smallest;
}

float largestLane(__m128 magnitudes)
{
    const __m128 halves = _mm_max_ps(magnitudes, _mm_movehl_ps(magnitudes, magnitudes));
    return _mm_cvtss_f32(_mm_max_ss(halves, _mm_shuffle_ps(halves, halves, 1)));
}

// Four bars at a time from first while at least four remain; returns the first bar not done.
std::int32_t recordPacked(const float* values, std::int32_t first, std::int32_t end, double* slots,
                          DifferenceGrid& grid)
{
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(MAGNITUDE_MASK)));
    __m128i keys = _mm_set1_epi32(NO_LOWEST_BIT);
    __m128i nonFinite = _mm_setzero_si128();
    __m128 largest = _mm_setzero_ps();
    std::int32_t bar = first;
    // end - bar, not bar + 4: a series may end at the largest bar a 32-bit index can name.
    for (; end - bar >= 4; bar += 4) {
        const __m128 newest = _mm_loadu_ps(values + bar);
        const __m128 oldest = _mm_loadu_ps(values + bar - DIFFERENCE_LAG);
        const __m128 differences = _mm_sub_ps(newest, oldest);
        double* const slot = slots + (bar - first);
        _mm_storeu_pd(slot, _mm_cvtps_pd(differences));
        _mm_storeu_pd(slot + 2, _mm_cvtps_pd(_mm_movehl_ps(differences, differences)));
        keys = _mm_min_epi16(keys, lowestBitKeys(differences, nonFinite));
        largest = _mm_max_ps(largest, _mm_and_ps(differences, magnitudeMask));
    }
    grid = {smallestKey(keys), _mm_movemask_epi8(nonFinite) == 0, largestLane(largest)};
    return bar;
}

#else

// Without packed lanes every bar takes the scalar step below.
std::int32_t recordPacked(const float*, std::int32_t first, std::int32_t, double*,
                          DifferenceGrid& grid)
{
    grid = EMPTY_GRID;
    return first;
}

#endif

}  // namespace

DifferenceGrid recordDifferences(const float* values, std::int32_t first, std::int32_t count,
                                 double* slots)
{
    const std::int32_t end = first + count;
    DifferenceGrid grid;
    for (std::int32_t bar = recordPacked(values, first, end, slots, grid); bar < end; ++bar) {
        const double widened = differenceOf(values[bar], values[bar - DIFFERENCE_LAG]);
        slots[bar - first] = widened;
        // The widened difference narrows back exactly to the float it was.
        const auto difference = static_cast<float>(widened);
        grid.lowestBitKey = std::min(grid.lowestBitKey, lowestBitKey(difference));
        grid.finite = grid.finite && std::isfinite(difference);
        grid.largest = std::max(grid.largest, std::fabs(difference));
    }
    return grid;
}

double exactSumBound(std::int32_t key)
{
    if (key == NO_LOWEST_BIT) {
        return std::numeric_limits<double>::infinity();
    }
    // 2^(53 + 2e) with e = key - 150: a biased exponent from 778 to 1330, a normal double.
    const std::int64_t exponent =
        DOUBLE_EXPONENT_BIAS + DOUBLE_SIGNIFICAND_BITS + 2 * (key - KEY_OFFSET);
    const std::uint64_t bits = static_cast<std::uint64_t>(exponent) << DOUBLE_FRACTION_BITS;
    double bound;
    std::memcpy(&bound, &bits, sizeof bound);
    return bound;
}

bool windowsSumExactly(const DifferenceGrid& grid)
{
    // largest^2 is exact (rule 1); a rounded product below the bound means an exact one below
    // it (rule 4).
    const auto largest = static_cast<double>(grid.largest);
    return grid.finite && WINDOW_SQUARES * (largest * largest) < exactSumBound(grid.lowestBitKey);
}

}  // namespace kestrafin
