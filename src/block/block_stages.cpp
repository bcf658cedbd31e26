#include "block/block_stages.h"

#include <algorithm>

#include "block/wide_lanes.h"
#include "block/widest_lanes.h"
#include "exact/pairs.h"
#include "exact/window_sums.h"

namespace kestrafin {

namespace {

// The window moves on by one full block: the newest 50 slots become the 50 before the next.
// Unrolled, as 25 pairs of moves: left as a loop it became a string move, whose start costs
// more than the copy.
void moveWindowOn(double* window)
{
#pragma GCC unroll 25
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; slot += 2) {
        storePair(window + slot, loadPair(window + BLOCK_BARS + slot));
    }
}

#if KESTRAFIN_SSE2

// Lanes in an SSE2 register: four floats.
constexpr std::int32_t FLOAT_LANES = 4;
// A zero's key before the bias is taken off: above every other, and all ones below bit 15, so
// that setting it in any key gives it.
constexpr std::int32_t BIASED_NO_LOWEST_BIT = 0x7fff;

// The lowest-bit keys of four differences as the wide lanes form them (wide_lanes.cpp), each
// FLOAT_EXPONENT_BIAS too large, a zero's BIASED_NO_LOWEST_BIT. Keys stay below 2^15 and the
// high half of each lane zero, so that 16-bit maxima and minima serve.
__m128i biasedLowestBitKeys(__m128i magnitudes)
{
    const __m128i exponent = _mm_srli_epi32(magnitudes, FLOAT_FRACTION_BITS);
    const __m128i significand =
        _mm_or_si128(_mm_and_si128(magnitudes, _mm_set1_epi32(static_cast<int>(FRACTION_MASK))),
                     _mm_set1_epi32(static_cast<int>(IMPLICIT_BIT)));
    const __m128i lowestBit =
        _mm_and_si128(significand, _mm_sub_epi32(_mm_setzero_si128(), significand));
    const __m128i biasedPosition =
        _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(lowestBit)), FLOAT_FRACTION_BITS);
    const __m128i key = _mm_add_epi32(_mm_max_epi16(exponent, _mm_set1_epi32(1)), biasedPosition);
    const __m128i zero = _mm_cmpeq_epi32(magnitudes, _mm_setzero_si128());
    return _mm_or_si128(key, _mm_and_si128(zero, _mm_set1_epi32(BIASED_NO_LOWEST_BIT)));
}

#endif

}  // namespace

DifferenceGrid recordDifferencesInPairs(const float* values, std::int32_t first, std::int32_t count,
                                        double* slots)
{
#if KESTRAFIN_SSE2
    const __m128i magnitudeMask = _mm_set1_epi32(static_cast<int>(MAGNITUDE_MASK));
    __m128i keys = _mm_set1_epi32(BIASED_NO_LOWEST_BIT);
    __m128i nonFinite = _mm_setzero_si128();
    __m128 largest = _mm_setzero_ps();
    std::int32_t done = 0;
    for (; count - done >= FLOAT_LANES; done += FLOAT_LANES) {
        const float* newest = values + first + done;
        const __m128 differences =
            _mm_sub_ps(_mm_loadu_ps(newest), _mm_loadu_ps(newest - DIFFERENCE_LAG));
        _mm_storeu_pd(slots + done, _mm_cvtps_pd(differences));
        _mm_storeu_pd(slots + done + 2, _mm_cvtps_pd(_mm_movehl_ps(differences, differences)));
        const __m128i magnitudes = _mm_and_si128(_mm_castps_si128(differences), magnitudeMask);
        keys = _mm_min_epi16(keys, biasedLowestBitKeys(magnitudes));
        nonFinite =
            _mm_or_si128(nonFinite, _mm_cmpeq_epi32(_mm_srli_epi32(magnitudes, FLOAT_FRACTION_BITS),
                                                    _mm_set1_epi32(NON_FINITE_EXPONENT)));
        largest = _mm_max_ps(largest, _mm_castsi128_ps(magnitudes));
    }
    // Each key sits in the low half of its lane.
    std::int32_t smallest = BIASED_NO_LOWEST_BIT;
    const std::int32_t lanes[] = {_mm_extract_epi16(keys, 0), _mm_extract_epi16(keys, 2),
                                  _mm_extract_epi16(keys, 4), _mm_extract_epi16(keys, 6)};
    for (const std::int32_t lane : lanes) {
        smallest = lane < smallest ? lane : smallest;
    }
    const __m128 halves = _mm_max_ps(largest, _mm_movehl_ps(largest, largest));
    const DifferenceGrid grid = {
        smallest == BIASED_NO_LOWEST_BIT ? NO_LOWEST_BIT : smallest - FLOAT_EXPONENT_BIAS,
        _mm_movemask_epi8(nonFinite) == 0,
        _mm_cvtss_f32(_mm_max_ss(halves, _mm_shuffle_ps(halves, halves, 1)))};
    if (done == count) {
        return grid;
    }
    // The last few bars, fewer than four, one by one.
    return combinedGrid(grid, recordDifferences(values, first + done, count - done, slots + done));
#else
    return recordDifferences(values, first, count, slots);
#endif
}

template <typename Lanes>
SumCarry recordWarmUp(const float* values, std::int32_t count, double* window)
{
    const std::int32_t warmUpEnd = std::min(count, FIRST_OUTPUT_BAR);
    window[0] = 0.0;
    SumCarry carry = NO_CARRY;
    carry.previous =
        Lanes::recordDifferences(values, DIFFERENCE_LAG, warmUpEnd - DIFFERENCE_LAG, window + 1);
    return carry;
}

template <typename Lanes>
void sumBlock(const float* values, double* window, SumCarry& carry, Block& block)
{
    if (block.first != FIRST_OUTPUT_BAR) {
        moveWindowOn(window);
    }
    const DifferenceGrid grid =
        Lanes::recordDifferences(values, block.first, block.count, window + WINDOW_LENGTH);
    // Both grids together cover every slot of this block's windows and of the window before.
    const DifferenceGrid both = combinedGrid(carry.previous, grid);
    carry.previous = grid;
    double* sums = block.sumsThenNormalised;

    // The common case, prices on a tick: every window proven exact at once (rule 6 of
    // docs/exactness.md), the sums carried from the exact sum of the window before, which a
    // proven carry has already formed.
    if (windowsSumExactly(both)) {
        const double before = carry.exact ? carry.total : exactSumOfSquares(window, WINDOW_LENGTH);
        carry.total = Lanes::carryProvenSums(window, before, block.count, sums);
        carry.exact = true;
        return;
    }

    // squares[k] is the square of window slot k: bar j's window is squares[j + 1] to
    // squares[j + 50], and squares[j] leaves it.
    double squares[WINDOW_SLOTS];
    Lanes::squareSlots(window, block.count + WINDOW_LENGTH, squares);
    // A carry checked bar by bar (rule 7).
    const bool carried =
        carry.exact && grid.finite &&
        carryExactSums(carry.total, squares, block.count, exactSumBound(both.lowestBitKey), sums);
    if (!carried) {
        Lanes::freshWindowSums(squares + 1, block.count, both.finite, sums);
        // The last bar's window lies within this block, so this block's grid serves for it, and
        // a fresh sum below its bound is exact (rule 8).
        carry.total = sums[block.count - 1];
        carry.exact = block.count >= WINDOW_LENGTH && grid.finite &&
                      carry.total < exactSumBound(grid.lowestBitKey);
    }
}

template SumCarry recordWarmUp<PairLanes>(const float*, std::int32_t, double*);
template void sumBlock<PairLanes>(const float*, double*, SumCarry&, Block&);
#if KESTRAFIN_WIDE_LANES
template SumCarry recordWarmUp<WideLanes>(const float*, std::int32_t, double*);
template void sumBlock<WideLanes>(const float*, double*, SumCarry&, Block&);
template SumCarry recordWarmUp<WidestLanes>(const float*, std::int32_t, double*);
template void sumBlock<WidestLanes>(const float*, double*, SumCarry&, Block&);
#endif

}  // namespace kestrafin
