#include "block/wide_lanes.h"

#include <algorithm>
#include <utility>

#include "block/lanes.h"

#if KESTRAFIN_WIDE_LANES

#include "block/block_stages.h"
#include "signal/bars.h"

namespace kestrafin {

namespace {

// Lanes in a 256-bit register: four doubles, or eight floats.
constexpr std::int32_t DOUBLE_LANES = 4;
constexpr std::int32_t FLOAT_LANES = 8;

// lowestBitKey of difference_grid.h for eight differences at once, given their magnitudes' bits,
// each key FLOAT_EXPONENT_BIAS too large: the bias is taken off the block's smallest key once.
// The implicit bit is set in subnormals too, where the fraction of any non-zero one has a lower
// bit, so that it changes no key; a zero's key is replaced.
KESTRAFIN_WIDE __m256i biasedLowestBitKeys(__m256i magnitudes)
{
    const __m256i exponent = _mm256_srli_epi32(magnitudes, FLOAT_FRACTION_BITS);
    const __m256i significand = _mm256_or_si256(
        _mm256_and_si256(magnitudes, _mm256_set1_epi32(static_cast<int>(FRACTION_MASK))),
        _mm256_set1_epi32(static_cast<int>(IMPLICIT_BIT)));
    const __m256i lowestBit =
        _mm256_and_si256(significand, _mm256_sub_epi32(_mm256_setzero_si256(), significand));
    // The biased exponent of the lowest bit as a float, which it converts to exactly.
    const __m256i biasedPosition =
        _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(lowestBit)), FLOAT_FRACTION_BITS);
    const __m256i key =
        _mm256_add_epi32(_mm256_max_epi32(exponent, _mm256_set1_epi32(1)), biasedPosition);
    const __m256i zero = _mm256_cmpeq_epi32(magnitudes, _mm256_setzero_si256());
    return _mm256_blendv_epi8(key, _mm256_set1_epi32(NO_LOWEST_BIT + FLOAT_EXPONENT_BIAS), zero);
}

KESTRAFIN_WIDE std::int32_t smallestLane(__m256i lanes)
{
    const __m128i halves =
        _mm_min_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    const __m128i quarters = _mm_min_epi32(halves, _mm_shuffle_epi32(halves, 0x4e));
    return _mm_cvtsi128_si32(_mm_min_epi32(quarters, _mm_shuffle_epi32(quarters, 0xb1)));
}

KESTRAFIN_WIDE std::int32_t largestLane(__m256i lanes)
{
    const __m128i halves =
        _mm_max_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    const __m128i quarters = _mm_max_epi32(halves, _mm_shuffle_epi32(halves, 0x4e));
    return _mm_cvtsi128_si32(_mm_max_epi32(quarters, _mm_shuffle_epi32(quarters, 0xb1)));
}

}  // namespace

KESTRAFIN_WIDE DifferenceGrid recordDifferencesWide(const float* values, std::int32_t first,
                                                    std::int32_t count, double* slots)
{
    __m256i keys = _mm256_set1_epi32(NO_LOWEST_BIT + FLOAT_EXPONENT_BIAS);
    // The bits of the largest magnitude, which tell gridOfLargestBits whether all are finite.
    __m256i largest = _mm256_setzero_si256();
    std::int32_t done = 0;
    for (; count - done >= FLOAT_LANES; done += FLOAT_LANES) {
        const float* newest = values + first + done;
        const __m256 differences =
            _mm256_sub_ps(_mm256_loadu_ps(newest), _mm256_loadu_ps(newest - DIFFERENCE_LAG));
        _mm256_storeu_pd(slots + done, _mm256_cvtps_pd(_mm256_castps256_ps128(differences)));
        _mm256_storeu_pd(slots + done + DOUBLE_LANES,
                         _mm256_cvtps_pd(_mm256_extractf128_ps(differences, 1)));
        const __m256i magnitudes = _mm256_and_si256(
            _mm256_castps_si256(differences), _mm256_set1_epi32(static_cast<int>(MAGNITUDE_MASK)));
        keys = _mm256_min_epi32(keys, biasedLowestBitKeys(magnitudes));
        largest = _mm256_max_epi32(largest, magnitudes);
    }
    const DifferenceGrid grid = gridOfLargestBits(smallestLane(keys) - FLOAT_EXPONENT_BIAS,
                                                  static_cast<std::uint32_t>(largestLane(largest)));
    if (done == count) {
        return grid;
    }
    // The last few bars, fewer than eight, in pairs and one by one.
    return combinedGrid(grid, recordDifferences(values, first + done, count - done, slots + done));
}

// Two registers a step, then one, then a pair: a full block's 114 slots take no slot-by-slot
// tail.
KESTRAFIN_WIDE void squareSlotsWide(const double* slots, std::int32_t count, double* squares)
{
    std::int32_t k = 0;
    for (; count - k >= 2 * DOUBLE_LANES; k += 2 * DOUBLE_LANES) {
        const __m256d early = _mm256_loadu_pd(slots + k);
        const __m256d late = _mm256_loadu_pd(slots + k + DOUBLE_LANES);
        _mm256_storeu_pd(squares + k, _mm256_mul_pd(early, early));
        _mm256_storeu_pd(squares + k + DOUBLE_LANES, _mm256_mul_pd(late, late));
    }
    if (count - k >= DOUBLE_LANES) {
        const __m256d values = _mm256_loadu_pd(slots + k);
        _mm256_storeu_pd(squares + k, _mm256_mul_pd(values, values));
        k += DOUBLE_LANES;
    }
    if (count - k >= 2) {
        storePair(squares + k, squarePair(loadPair(slots + k)));
        k += 2;
    }
    if (k < count) {
        squares[k] = squareOf(slots[k]);
    }
}

// Exact in any grouping (rules 5 and 6 of docs/exactness.md): here the four changes of a step
// are summed across the lanes in another grouping than carryProvenSums', with the same results.
KESTRAFIN_WIDE double carryProvenSumsWide(const double* slots, double total, std::int32_t count,
                                          double* sums)
{
    const double* entering = slots + WINDOW_LENGTH;
    const __m256d zero = _mm256_setzero_pd();
    __m256d running = _mm256_set1_pd(total);  // the last total, in every lane
    std::int32_t bar = 0;
    for (; count - bar >= DOUBLE_LANES; bar += DOUBLE_LANES) {
        const __m256d in = _mm256_loadu_pd(entering + bar);
        const __m256d out = _mm256_loadu_pd(slots + bar);
        // c0 to c3; then c0, c0 + c1, c2, c2 + c3; then 0, 0, c0 + c1, c0 + c1.
        const __m256d changes = _mm256_sub_pd(_mm256_mul_pd(in, in), _mm256_mul_pd(out, out));
        const __m256d pairwise = _mm256_add_pd(changes, _mm256_unpacklo_pd(zero, changes));
        const __m256d lowerPair =
            _mm256_permute_pd(_mm256_permute2f128_pd(pairwise, pairwise, 0x08), 0xc);
        const __m256d changesSoFar = _mm256_add_pd(pairwise, lowerPair);
        _mm256_storeu_pd(sums + bar, _mm256_add_pd(running, changesSoFar));
        // The next total from the step's four changes, taken apart from the totals, so that
        // one addition a step is all that each waits on the one before.
        const __m256d stepChange = _mm256_permute4x64_pd(changesSoFar, 0xff);
        running = _mm256_add_pd(running, stepChange);
    }
    return carryProvenSumsFrom(slots, _mm256_cvtsd_f64(running), bar, count, sums);
}

}  // namespace kestrafin

#endif
