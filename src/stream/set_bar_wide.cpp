// The set's bar four streams to a 256-bit register: the wide lanes' normalising and transforms, and
// the filters a stream to a lane.

#include "stream/set_bar_lanes.h"

#if KESTRAFIN_WIDE_LANES
#include <cstddef>
#include <cstring>

#include "block/wide_lanes.h"

namespace kestrafin {

namespace {

// Rows to columns in four lanes: out[c] lane r is in[r] lane c. Moves only.
KESTRAFIN_WIDE inline void transposedFour(const __m256d* in, __m256d* out)
{
    constexpr int LOW_HALVES = 0x20;
    constexpr int HIGH_HALVES = 0x31;
    const __m256d evens01 = _mm256_unpacklo_pd(in[0], in[1]);
    const __m256d odds01 = _mm256_unpackhi_pd(in[0], in[1]);
    const __m256d evens23 = _mm256_unpacklo_pd(in[2], in[3]);
    const __m256d odds23 = _mm256_unpackhi_pd(in[2], in[3]);
    out[0] = _mm256_permute2f128_pd(evens01, evens23, LOW_HALVES);
    out[1] = _mm256_permute2f128_pd(odds01, odds23, LOW_HALVES);
    out[2] = _mm256_permute2f128_pd(evens01, evens23, HIGH_HALVES);
    out[3] = _mm256_permute2f128_pd(odds01, odds23, HIGH_HALVES);
}

// Stage three four streams to a 256-bit register: WideLanes' transforms, then the filter's steps
// (smootherInputOf, smootherFeedbackOf) a stream to a lane; each stream's filter and
// coefficients are loaded as two rows of four and transposed into lanes, and its advanced filter
// transposed back and stored.
struct WideFilters {
    static constexpr std::size_t STEP_BARS = FULL_STEP_BARS;
    using Doubles = double __attribute__((vector_size(32)));

    template <bool Commit, typename State>
    KESTRAFIN_WIDE static void fullStep(FastestExp exponential, SetStage& stage, std::size_t at,
                                        State* const* states, float* results)
    {
        WideLanes::transformFullStep(exponential, stage.sumsThenNormalised + at,
                                     stage.transformed + at);
        const Doubles transformed = _mm256_loadu_pd(stage.transformed + at);
        State* rows[STEP_BARS];
        __m256d filters[STEP_BARS];
        __m256d weights[STEP_BARS];
        for (std::size_t j = 0; j < STEP_BARS; ++j) {
            rows[j] = states[stage.stream[at + j]];
            const double* row = reinterpret_cast<const double*>(
                reinterpret_cast<const char*>(rows[j]) + FILTER_ROW);
            filters[j] = _mm256_loadu_pd(row);
            // The fourth lane is the record's next field, read and left unused.
            weights[j] = _mm256_loadu_pd(row + FEEDBACK1);
        }
        __m256d columns[STEP_BARS];
        transposedFour(filters, columns);
        __m256d weightColumns[STEP_BARS];
        transposedFour(weights, weightColumns);
        const Doubles previous = columns[PREVIOUS];
        Doubles smoothed1 = columns[SMOOTHED1];
        Doubles smoothed2 = columns[SMOOTHED2];
        // The second row starts at FEEDBACK1.
        const Doubles feedback1 = weightColumns[0];
        const Doubles feedback2 = weightColumns[FEEDBACK2 - FEEDBACK1];
        const Doubles gain = weightColumns[GAIN - FEEDBACK1];
        Doubles input;
        smootherInputOf(gain, previous, transformed, input);
        smootherFeedbackOf(feedback1, feedback2, smoothed1, smoothed2, input);
        if constexpr (Commit) {
            const __m256d advanced[STEP_BARS] = {transformed, smoothed1, smoothed2,
                                                 _mm256_setzero_pd()};
            __m256d written[STEP_BARS];
            transposedFour(advanced, written);
            for (std::size_t j = 0; j < STEP_BARS; ++j) {
                double* row =
                    reinterpret_cast<double*>(reinterpret_cast<char*>(rows[j]) + FILTER_ROW);
                _mm_storeu_pd(row, _mm256_castpd256_pd128(written[j]));
                _mm_store_sd(row + SMOOTHED2, _mm256_extractf128_pd(written[j], 1));
            }
        }
        float outputs[STEP_BARS];
        _mm_storeu_ps(outputs, _mm256_cvtpd_ps(smoothed1));
        for (std::size_t j = 0; j < STEP_BARS; ++j) {
            results[stage.stream[at + j]] = outputs[j];
        }
    }
};

}  // namespace

KESTRAFIN_WIDE void advanceInWide(StreamState* const* states, const float* values, float* results,
                                  std::size_t count, StreamState* const* upcoming,
                                  std::size_t upcomingCount, StreamState* const* later,
                                  std::size_t laterCount)
{
    barOfStreams<WideLanes, StartsOneByOne, WideFilters, true>(
        states, values, results, count, upcoming, upcomingCount, later, laterCount);
}

KESTRAFIN_WIDE void peekInWide(const StreamState* const* states, const float* values,
                               float* results, std::size_t count,
                               const StreamState* const* upcoming, std::size_t upcomingCount,
                               const StreamState* const* later, std::size_t laterCount)
{
    barOfStreams<WideLanes, StartsOneByOne, WideFilters, false>(
        states, values, results, count, upcoming, upcomingCount, later, laterCount);
}

}  // namespace kestrafin
#endif
