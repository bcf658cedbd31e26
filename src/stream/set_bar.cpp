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
KESTRAFIN_WIDE void advanceInWide(StreamState* const* states, const float* values, float* results,
                                  std::size_t count, StreamState* const* upcoming,
                                  std::size_t upcomingCount)
{
    barOfStreams<WideLanes, FiltersOneByOne<WideLanes>, true>(states, values, results, count,
                                                              upcoming, upcomingCount);
}

KESTRAFIN_WIDE void peekInWide(const StreamState* const* states, const float* values,
                               float* results, std::size_t count,
                               const StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<WideLanes, FiltersOneByOne<WideLanes>, false>(states, values, results, count,
                                                               upcoming, upcomingCount);
}

// A stream's filter and coefficients, seven doubles side by side in its record from its
// filter's previousTransformed, as row j of an 8 x 8 transposition.
constexpr std::size_t FILTER_ROW = offsetof(StreamState, smoother);
static_assert(offsetof(StreamState, coefficients) == FILTER_ROW + sizeof(SmootherState),
              "the coefficients follow the filter");
static_assert(sizeof(SmootherState) == 3 * sizeof(double) &&
                  sizeof(SmootherCoefficients) == 4 * sizeof(double),
              "seven doubles");
enum FilterColumn : int { PREVIOUS, SMOOTHED1, SMOOTHED2, DECAY, FEEDBACK1, FEEDBACK2, GAIN };
constexpr __mmask8 FILTER_ROW_LANES = 0x7f;
// The three of the filter, written back.
constexpr __mmask8 FILTER_STATE_LANES = 0x07;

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
