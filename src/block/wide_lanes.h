#pragma once

// Precision: the block path's kernels and full steps four bars to a 256-bit AVX2 register, each
// lane the same IEEE operations in the same order as the scalar step it stands for, or, for the
// proven carry, an exact result that any order gives. Built only for x86-64 Linux, where the
// processor is asked at run time (lanesAvailable(Lanes::wide)); elsewhere, and in the 32-bit
// Windows DLL, which tests for no processor feature, there are only the pairs. Every multiplication
// and addition is rounded on its own as everywhere else; the one fused multiply-add, asked of the
// processor with AVX2, is written by hand as an exact addition in the fresh sums (see Adders),
// and nothing is left to contraction, which the build forbids.

#include <cstdint>

#if defined(__x86_64__) && defined(__linux__)
#define KESTRAFIN_WIDE_LANES 1
#else
#define KESTRAFIN_WIDE_LANES 0
#endif

#if KESTRAFIN_WIDE_LANES

#include <immintrin.h>

#include "block/block_stages.h"
#include "block/packed_steps.h"
#include "exact/difference_grid.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"

// Code that may run only where lanesAvailable(Lanes::wide).
#define KESTRAFIN_WIDE __attribute__((target("avx2")))
// The same, with fused multiply-adds, which lanesAvailable(Lanes::wide) asks for besides AVX2.
#define KESTRAFIN_WIDE_FUSED __attribute__((target("avx2,fma")))

namespace kestrafin {

// recordDifferences, squareSlots, freshWindowSums and carryProvenSums in wide lanes: the same
// results.
DifferenceGrid recordDifferencesWide(const float* values, std::int32_t first, std::int32_t count,
                                     double* slots);
void squareSlotsWide(const double* slots, std::int32_t count, double* squares);
void freshWindowSumsWide(const double* squares, std::int32_t count, double* sums);
// freshWindowSumsWide where every square is finite, a share of the additions on the multipliers.
void freshFiniteWindowSumsWide(const double* squares, std::int32_t count, double* sums);
double carryProvenSumsWide(const double* slots, double total, std::int32_t count, double* sums);

// Which units a fresh sum's additions are issued to: the adders alone, or, where every square
// is finite, the multipliers too, as fused multiply-adds of the squares by exactly 1.0.
enum class Adders { additions, alsoMultipliers };

// With Adders::alsoMultipliers, one addition in MULTIPLIER_SHARE of each register's is issued as a
// fused multiply-add of the squares by 1.0: the product is exact, so its one rounding is the
// addition's own, and it runs on the multipliers, which the sums otherwise leave idle. A fused
// operation waits longer for its result than an addition, so a larger share lengthens every
// register's chain: one in four measured as fast as any share in both kinds of lanes where
// additions take two cycles, and where they take three and a fused one four, one in four or five
// balances the chains against the adders (docs/design-log.md has the shares measured). With a NaN
// among the squares the two instructions might choose different NaNs to pass on, so any NaN keeps
// to additions alone.
constexpr std::int32_t MULTIPLIER_SHARE = 4;

// Normalised values smaller than this in magnitude, zeros among them, have transform arguments
// (2x) below 2^-54, which glibc's exp sends down a path of its own. Scattered among the others,
// as on mixed magnitudes (about one bar in thirteen) or where a price stands still, each costs a
// mispredicted branch inside exp; a full pass calls exp on COMMON_PATH_NORMALISED in their place
// and their own exps are called apart, one after another (transformTinyBars). A choice of speed
// alone: every bar's exp is still called on its own argument, whatever this bound is.
constexpr double TINY_NORMALISED = 0x1p-55;
// A normalised value whose transform argument, 0.5, takes exp's common path.
constexpr double COMMON_PATH_NORMALISED = 0x1p-2;

// The block path's kernels and full steps four bars to a register. The full steps are inlined
// into the walk compiled for AVX2 (runBlocksInWide); nothing else may call them.
struct WideLanes {
    static DifferenceGrid recordDifferences(const float* values, std::int32_t first,
                                            std::int32_t count, double* slots)
    {
        return recordDifferencesWide(values, first, count, slots);
    }
    static double carryProvenSums(const double* slots, double total, std::int32_t count,
                                  double* sums)
    {
        return carryProvenSumsWide(slots, total, count, sums);
    }
    static void squareSlots(const double* slots, std::int32_t count, double* squares)
    {
        squareSlotsWide(slots, count, squares);
    }
    // finite: every square is finite.
    static void freshWindowSums(const double* squares, std::int32_t count, bool finite,
                                double* sums)
    {
        if (finite) {
            freshFiniteWindowSumsWide(squares, count, sums);
        } else {
            freshWindowSumsWide(squares, count, sums);
        }
    }

    // Bars normalised at once, every step of four bars.
    static constexpr std::int32_t NORMALISE_STEP_BARS = 4;
    // A full pass calls the exps of tiny bars apart (normaliseCommonFullStep).
    static constexpr bool TINY_CALLED_APART = true;

    // normalisePair for four bars: a flat lane (sum exactly zero) divides by one and is then
    // set to 0.0; a NaN sum compares unequal to zero and passes on.
    KESTRAFIN_WIDE static void normaliseFullStep(const double* differences,
                                                 double* sumsThenNormalised)
    {
        const __m256d sums = _mm256_loadu_pd(sumsThenNormalised);
        const __m256d flat = _mm256_cmp_pd(sums, _mm256_setzero_pd(), _CMP_EQ_OQ);
        const __m256d normaliser =
            _mm256_sqrt_pd(_mm256_div_pd(sums, _mm256_set1_pd(MEAN_DIVISOR)));
        const __m256d divisor = _mm256_blendv_pd(normaliser, _mm256_set1_pd(1.0), flat);
        const __m256d quotient = _mm256_div_pd(_mm256_loadu_pd(differences), divisor);
        _mm256_storeu_pd(sumsThenNormalised, _mm256_andnot_pd(flat, quotient));
    }

    // normaliseFullStep, and the exps' arguments for the four bars in called, each tiny one
    // (TINY_NORMALISED) replaced by COMMON_PATH_NORMALISED; returns which were, bit k for bar k.
    // Written a pass ahead of the calls: replaced in the transform's own step, just before them,
    // the arguments would wait on the replacement (docs/design-log.md).
    KESTRAFIN_WIDE static unsigned normaliseCommonFullStep(const double* differences,
                                                           double* sumsThenNormalised,
                                                           double* called)
    {
        normaliseFullStep(differences, sumsThenNormalised);
        const __m256d normalised = _mm256_loadu_pd(sumsThenNormalised);
        const __m256d tiny = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), normalised),
                                           _mm256_set1_pd(TINY_NORMALISED), _CMP_LT_OQ);
        _mm256_storeu_pd(
            called, _mm256_blendv_pd(normalised, _mm256_set1_pd(COMMON_PATH_NORMALISED), tiny));
        return static_cast<unsigned>(_mm256_movemask_pd(tiny));
    }

    // fisherPair for four bars, their exponentials called one after another.
    KESTRAFIN_WIDE static void transformFullStep(FastestExp exponential, const double* normalised,
                                                 double* transformed)
    {
        const double e0 = transformExp(exponential, normalised[0]);
        const double e1 = transformExp(exponential, normalised[1]);
        const double e2 = transformExp(exponential, normalised[2]);
        const double e3 = transformExp(exponential, normalised[3]);
        const __m256d exps = _mm256_set_pd(e3, e2, e1, e0);
        const __m256d one = _mm256_set1_pd(1.0);
        _mm256_storeu_pd(transformed,
                         _mm256_div_pd(_mm256_sub_pd(exps, one), _mm256_add_pd(exps, one)));
    }
};

}  // namespace kestrafin

#endif
