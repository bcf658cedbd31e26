#include "stream/set_bar.h"

#include <cstddef>

#include "block/lanes.h"
#include "block/widest_lanes.h"

namespace kestrafin {

namespace {

void advanceInPairs(StreamState* const* states, const float* values, float* results,
                    std::size_t count, StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<PairLanes, FiltersOneByOne<PairLanes>, true>(states, values, results, count,
                                                              upcoming, upcomingCount);
}

void peekInPairs(const StreamState* const* states, const float* values, float* results,
                 std::size_t count, const StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<PairLanes, FiltersOneByOne<PairLanes>, false>(states, values, results, count,
                                                               upcoming, upcomingCount);
}

#if KESTRAFIN_WIDE_LANES
// A stream's filter and coefficients, seven doubles side by side in its record from its
// filter's previousTransformed, as row j of an 8 x 8 transposition.
constexpr std::size_t FILTER_ROW = offsetof(StreamState, smoother);
static_assert(offsetof(StreamState, coefficients) == FILTER_ROW + sizeof(SmootherState),
              "the coefficients follow the filter");
static_assert(FILTER_ROW + 8 * sizeof(double) <= sizeof(StreamState),
              "a row of eight lies within the record");
static_assert(sizeof(SmootherState) == 3 * sizeof(double) &&
                  sizeof(SmootherCoefficients) == 4 * sizeof(double),
              "seven doubles");
enum FilterColumn : int { PREVIOUS, SMOOTHED1, SMOOTHED2, DECAY, FEEDBACK1, FEEDBACK2, GAIN };
constexpr __mmask8 FILTER_ROW_LANES = 0x7f;
// The three of the filter, written back.
constexpr __mmask8 FILTER_STATE_LANES = 0x07;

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

KESTRAFIN_WIDE void advanceInWide(StreamState* const* states, const float* values, float* results,
                                  std::size_t count, StreamState* const* upcoming,
                                  std::size_t upcomingCount)
{
    barOfStreams<WideLanes, WideFilters, true>(states, values, results, count, upcoming,
                                               upcomingCount);
}

KESTRAFIN_WIDE void peekInWide(const StreamState* const* states, const float* values,
                               float* results, std::size_t count,
                               const StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<WideLanes, WideFilters, false>(states, values, results, count, upcoming,
                                                upcomingCount);
}

// Rows to columns: out[c] lane r is in[r] lane c. Moves only, by the zero-masking forms: the
// plain ones start from lanes that GCC 12 takes for uninitialised values.
KESTRAFIN_WIDEST inline void transposed(const __m512d* in, __m512d* out)
{
    constexpr __mmask8 EVERY_LANE = WidestLanes::EVERY_LANE;
    constexpr int EVEN_HALVES = _MM_SHUFFLE(2, 0, 2, 0);
    constexpr int ODD_HALVES = _MM_SHUFFLE(3, 1, 3, 1);
    __m512d pairs[8];
    for (int r = 0; r < 8; r += 2) {
        pairs[r] = _mm512_maskz_unpacklo_pd(EVERY_LANE, in[r], in[r + 1]);
        pairs[r + 1] = _mm512_maskz_unpackhi_pd(EVERY_LANE, in[r], in[r + 1]);
    }
    // quads[q]: columns q and q + 4 (q even) or q - 1 and q + 3 (q odd) of four rows.
    const __m512d quads[8] = {
        _mm512_maskz_shuffle_f64x2(EVERY_LANE, pairs[0], pairs[2], EVEN_HALVES),
        _mm512_maskz_shuffle_f64x2(EVERY_LANE, pairs[0], pairs[2], ODD_HALVES),
        _mm512_maskz_shuffle_f64x2(EVERY_LANE, pairs[1], pairs[3], EVEN_HALVES),
        _mm512_maskz_shuffle_f64x2(EVERY_LANE, pairs[1], pairs[3], ODD_HALVES),
        _mm512_maskz_shuffle_f64x2(EVERY_LANE, pairs[4], pairs[6], EVEN_HALVES),
        _mm512_maskz_shuffle_f64x2(EVERY_LANE, pairs[4], pairs[6], ODD_HALVES),
        _mm512_maskz_shuffle_f64x2(EVERY_LANE, pairs[5], pairs[7], EVEN_HALVES),
        _mm512_maskz_shuffle_f64x2(EVERY_LANE, pairs[5], pairs[7], ODD_HALVES)};
    out[0] = _mm512_maskz_shuffle_f64x2(EVERY_LANE, quads[0], quads[4], EVEN_HALVES);
    out[4] = _mm512_maskz_shuffle_f64x2(EVERY_LANE, quads[0], quads[4], ODD_HALVES);
    out[2] = _mm512_maskz_shuffle_f64x2(EVERY_LANE, quads[1], quads[5], EVEN_HALVES);
    out[6] = _mm512_maskz_shuffle_f64x2(EVERY_LANE, quads[1], quads[5], ODD_HALVES);
    out[1] = _mm512_maskz_shuffle_f64x2(EVERY_LANE, quads[2], quads[6], EVEN_HALVES);
    out[5] = _mm512_maskz_shuffle_f64x2(EVERY_LANE, quads[2], quads[6], ODD_HALVES);
    out[3] = _mm512_maskz_shuffle_f64x2(EVERY_LANE, quads[3], quads[7], EVEN_HALVES);
    out[7] = _mm512_maskz_shuffle_f64x2(EVERY_LANE, quads[3], quads[7], ODD_HALVES);
}

// Stage three eight streams to a 512-bit register: their eight exponentials called one after
// another, then fisherFromExp's subtraction, addition and division and the filter's steps
// (smootherInputOf, smootherFeedbackOf) a stream to a lane; each stream's filter and
// coefficients are loaded as a row and transposed into lanes, and its advanced filter
// transposed back and stored as a row.
struct WidestFilters {
    static constexpr std::size_t STEP_BARS = 8;
    using Doubles = double __attribute__((vector_size(64)));

    template <bool Commit, typename State>
    KESTRAFIN_WIDEST static void fullStep(FastestExp exponential, SetStage& stage, std::size_t at,
                                          State* const* states, float* results)
    {
        const double* normalised = stage.sumsThenNormalised + at;
        double exps[STEP_BARS];
        for (std::size_t j = 0; j < STEP_BARS; ++j) {
            exps[j] = transformExp(exponential, normalised[j]);
        }
        const __m512d e = _mm512_loadu_pd(exps);
        const __m512d one = _mm512_set1_pd(1.0);
        const Doubles transformed = _mm512_div_pd(_mm512_sub_pd(e, one), _mm512_add_pd(e, one));
        State* rows[STEP_BARS];
        __m512d filters[STEP_BARS];
        for (std::size_t j = 0; j < STEP_BARS; ++j) {
            rows[j] = states[stage.stream[at + j]];
            filters[j] = _mm512_maskz_loadu_pd(FILTER_ROW_LANES,
                                               reinterpret_cast<const char*>(rows[j]) + FILTER_ROW);
        }
        __m512d columns[STEP_BARS];
        transposed(filters, columns);
        const Doubles previous = columns[PREVIOUS];
        Doubles smoothed1 = columns[SMOOTHED1];
        Doubles smoothed2 = columns[SMOOTHED2];
        const Doubles gain = columns[GAIN];
        const Doubles feedback1 = columns[FEEDBACK1];
        const Doubles feedback2 = columns[FEEDBACK2];
        Doubles input;
        smootherInputOf(gain, previous, transformed, input);
        smootherFeedbackOf(feedback1, feedback2, smoothed1, smoothed2, input);
        if constexpr (Commit) {
            __m512d advanced[STEP_BARS] = {transformed, smoothed1, smoothed2};
            for (std::size_t c = 3; c < STEP_BARS; ++c) {
                advanced[c] = _mm512_setzero_pd();
            }
            __m512d written[STEP_BARS];
            transposed(advanced, written);
            for (std::size_t j = 0; j < STEP_BARS; ++j) {
                _mm512_mask_storeu_pd(reinterpret_cast<char*>(rows[j]) + FILTER_ROW,
                                      FILTER_STATE_LANES, written[j]);
            }
        }
        float outputs[STEP_BARS];
        _mm256_storeu_ps(outputs, _mm512_maskz_cvtpd_ps(WidestLanes::EVERY_LANE, smoothed1));
        for (std::size_t j = 0; j < STEP_BARS; ++j) {
            results[stage.stream[at + j]] = outputs[j];
        }
    }
};

KESTRAFIN_WIDEST void advanceInWidest(StreamState* const* states, const float* values,
                                      float* results, std::size_t count,
                                      StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<WidestLanes, WidestFilters, true>(states, values, results, count, upcoming,
                                                   upcomingCount);
}

KESTRAFIN_WIDEST void peekInWidest(const StreamState* const* states, const float* values,
                                   float* results, std::size_t count,
                                   const StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<WidestLanes, WidestFilters, false>(states, values, results, count, upcoming,
                                                    upcomingCount);
}
#endif

// The set's bar in each kind of lanes, in the order of Lanes.
using Advance = void (*)(StreamState* const*, const float*, float*, std::size_t,
                         StreamState* const*, std::size_t);
using Peek = void (*)(const StreamState* const*, const float*, float*, std::size_t,
                      const StreamState* const*, std::size_t);
#if KESTRAFIN_WIDE_LANES
constexpr Advance ADVANCE[] = {advanceInPairs, advanceInWide, advanceInWidest};
constexpr Peek PEEK[] = {peekInPairs, peekInWide, peekInWidest};
#else
constexpr Advance ADVANCE[] = {advanceInPairs, advanceInPairs, advanceInPairs};
constexpr Peek PEEK[] = {peekInPairs, peekInPairs, peekInPairs};
#endif

}  // namespace

void advanceStreams(StreamState* const* states, const float* values, float* results,
                    std::size_t count, StreamState* const* upcoming, std::size_t upcomingCount)
{
    inLanes(ADVANCE, lanesInUse())(states, values, results, count, upcoming, upcomingCount);
}

void peekStreams(const StreamState* const* states, const float* values, float* results,
                 std::size_t count, const StreamState* const* upcoming, std::size_t upcomingCount)
{
    inLanes(PEEK, lanesInUse())(states, values, results, count, upcoming, upcomingCount);
}

}  // namespace kestrafin
