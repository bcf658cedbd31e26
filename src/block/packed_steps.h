#pragma once

// Precision: the per-bar steps of the chain for two bars at once. Each lane performs the same
// IEEE operations, in the same order, as the scalar function it stands for, so the results are
// the same bits; only the bars are processed side by side.

#include "exact/pairs.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"

namespace kestrafin {

#if KESTRAFIN_SSE2

// normaliseBySum for two bars: difference / sqrt(sum / 50), or 0.0 where the sum is exactly
// zero. A flat lane divides by one (or minus one) instead of by its zero normaliser, so no flag
// is raised that the bar-by-bar walk would not raise.
inline Pair normalisePair(Pair differences, Pair sums)
{
    const __m128d flat = _mm_cmpeq_pd(sums, _mm_setzero_pd());
    const __m128d normaliser = _mm_sqrt_pd(_mm_div_pd(sums, _mm_set1_pd(MEAN_DIVISOR)));
    // A flat lane's normaliser is a zero, so setting 1.0's bits in it gives +-1.0.
    const __m128d divisor = _mm_or_pd(normaliser, _mm_and_pd(flat, _mm_set1_pd(1.0)));
    return _mm_andnot_pd(flat, _mm_div_pd(differences, divisor));
}

// fisherFromExp for two bars: (E - 1) / (E + 1).
inline Pair fisherPair(Pair exps)
{
    const __m128d one = _mm_set1_pd(1.0);
    return _mm_div_pd(_mm_sub_pd(exps, one), _mm_add_pd(exps, one));
}

#else

inline Pair normalisePair(Pair differences, Pair sums)
{
    return {normaliseBySum(differences.first, sums.first),
            normaliseBySum(differences.second, sums.second)};
}

inline Pair fisherPair(Pair exps)
{
    return {fisherFromExp(exps.first), fisherFromExp(exps.second)};
}

#endif

// smootherInput for two bars, given each one's transformed value and the bar before's.
inline Pair smootherInputPair(const SmootherCoefficients& coefficients, Pair previousTransformed,
                              Pair transformed)
{
    const Pair sum = addPairs(previousTransformed, transformed);
    const Pair gain = pairOf(coefficients.inputGain, coefficients.inputGain);
    return multiplyPairs(multiplyPairs(gain, sum),
                         pairOf(INPUT_AVERAGE_WEIGHT, INPUT_AVERAGE_WEIGHT));
}

}  // namespace kestrafin
