#pragma once

// Precision: the block path in 512-bit AVX-512 registers where it gains by them, and the AVX2
// wide lanes elsewhere; each lane performs the same IEEE operations in the same order as the
// scalar step it stands for. The differences are recorded sixteen bars to a register, each one
// float subtraction widened exactly to 64 bits as everywhere else. Eight bars are normalised to a
// register. The fresh window sums go eight bars to a register, each lane the newest-first sum of
// its own bar, every addition rounded on its own in the order sumNewestFirst forms it. Only the
// additions are written, by hand; nothing is left to contraction (which the build forbids). Where
// every square is finite some additions are issued as fused multiply-adds of the square by
// exactly 1.0, whose product is exact and whose one rounding is therefore the addition's: the
// same bits.

#include <cstdint>

#include "block/lanes.h"
#include "block/wide_lanes.h"
#include "exact/difference_grid.h"

#if KESTRAFIN_WIDE_LANES

// Code that may run only where lanesAvailable(Lanes::widest).
#define KESTRAFIN_WIDEST __attribute__((target("avx512f")))

namespace kestrafin {

// recordDifferences sixteen bars to a register: the same slots and grid; only where
// lanesAvailable(Lanes::widest).
DifferenceGrid recordDifferencesWidest(const float* values, std::int32_t first, std::int32_t count,
                                       double* slots);

// freshWindowSums eight bars to a register; only where lanesAvailable(Lanes::widest).
void freshWindowSumsWidest(const double* squares, std::int32_t count, double* sums);

// freshWindowSumsWidest where every square is finite, a quarter of the additions on the
// multipliers; only where lanesAvailable(Lanes::widest).
void freshFiniteWindowSumsWidest(const double* squares, std::int32_t count, double* sums);

// The block path's kernels and full steps in the widest registers, and the wide lanes' where
// those serve as well. The full steps are inlined into the walk compiled for AVX-512
// (runBlocksInWidest); nothing else may call them.
struct WidestLanes : WideLanes {
    static constexpr __mmask8 EVERY_LANE = 0xff;
    // A double's bits but its sign.
    static constexpr long long MAGNITUDE_BITS = 0x7fffffffffffffff;

    static DifferenceGrid recordDifferences(const float* values, std::int32_t first,
                                            std::int32_t count, double* slots)
    {
        return recordDifferencesWidest(values, first, count, slots);
    }
    // finite: every square is finite.
    static void freshWindowSums(const double* squares, std::int32_t count, bool finite,
                                double* sums)
    {
        if (finite) {
            freshFiniteWindowSumsWidest(squares, count, sums);
        } else {
            freshWindowSumsWidest(squares, count, sums);
        }
    }

    // Bars normalised at once, every other step of four bars.
    static constexpr std::int32_t NORMALISE_STEP_BARS = 8;

    // normalisePair for eight bars, as WideLanes::normaliseFullStep for four.
    KESTRAFIN_WIDEST static void normaliseFullStep(const double* differences,
                                                   double* sumsThenNormalised)
    {
        const __m512d sums = _mm512_loadu_pd(sumsThenNormalised);
        const __mmask8 flat = _mm512_cmp_pd_mask(sums, _mm512_setzero_pd(), _CMP_EQ_OQ);
        // Every lane's root, by the zero-masking form: the plain one starts from lanes that GCC 12
        // takes for uninitialised values.
        const __m512d normaliser =
            _mm512_maskz_sqrt_pd(EVERY_LANE, _mm512_div_pd(sums, _mm512_set1_pd(MEAN_DIVISOR)));
        const __m512d divisor = _mm512_mask_blend_pd(flat, normaliser, _mm512_set1_pd(1.0));
        const __m512d quotient = _mm512_div_pd(_mm512_loadu_pd(differences), divisor);
        _mm512_storeu_pd(sumsThenNormalised,
                         _mm512_mask_blend_pd(flat, quotient, _mm512_setzero_pd()));
    }

    // WideLanes::normaliseCommonFullStep eight bars to a register.
    KESTRAFIN_WIDEST static unsigned normaliseCommonFullStep(const double* differences,
                                                             double* sumsThenNormalised,
                                                             double* called)
    {
        normaliseFullStep(differences, sumsThenNormalised);
        const __m512d normalised = _mm512_loadu_pd(sumsThenNormalised);
        const __m512d magnitudes = _mm512_castsi512_pd(
            _mm512_and_si512(_mm512_castpd_si512(normalised), _mm512_set1_epi64(MAGNITUDE_BITS)));
        const __mmask8 tiny =
            _mm512_cmp_pd_mask(magnitudes, _mm512_set1_pd(TINY_NORMALISED), _CMP_LT_OQ);
        _mm512_storeu_pd(
            called, _mm512_mask_blend_pd(tiny, normalised, _mm512_set1_pd(COMMON_PATH_NORMALISED)));
        return tiny;
    }
};

}  // namespace kestrafin

#endif
