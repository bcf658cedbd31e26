// The set's bar eight streams to a 512-bit register: stage one, the normalising and transforms,
// and the filters, a stream to a lane, the rare stream a lane cannot take by the scalar steps.

#include "stream/set_bar_lanes.h"

#if KESTRAFIN_WIDE_LANES
#include <cstddef>
#include <cstring>

#include "block/widest_lanes.h"

namespace kestrafin {

namespace {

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

// A stream's record as the widest stage one reads it: its first six 64-bit words, row j of an
// 8 x 8 transposition (the last two columns zero), of which the first four are written back.
enum StartColumn : int { BARS, VALUES, SLOT, TOTAL, BOUND, KEY };
static_assert(offsetof(StreamState, bars) == BARS * 8 && offsetof(StreamState, olderValue) == 8 &&
                  offsetof(StreamState, newerValue) == 12 &&
                  offsetof(StreamState, nextSlot) == SLOT * 8 &&
                  offsetof(StreamState, carry) == TOTAL * 8 && offsetof(WindowCarry, total) == 0 &&
                  offsetof(WindowCarry, bound) == (BOUND - TOTAL) * 8 &&
                  offsetof(WindowCarry, lowestBitKey) == (KEY - TOTAL) * 8 &&
                  offsetof(WindowCarry, exact) == (KEY - TOTAL) * 8 + 4,
              "the fields of a bar's start in the record's first six words");
// The 32-bit field in the low half of a word (nextSlot, lowestBitKey, olderValue).
constexpr long long LOW_HALF = 0xffffffffLL;
constexpr int HIGH_HALF_SHIFT = 32;
// exact, the byte after lowestBitKey, as a bool's one bit.
constexpr long long EXACT_BIT = 1LL << HIGH_HALF_SHIFT;
// The largest key of a finite difference, 150 + 127 (its lowest set bit 2^127); above it an
// infinity's, or NO_LOWEST_BIT.
constexpr long long LARGEST_FINITE_KEY = KEY_OFFSET + 127;
// 2^(KEY_OFFSET - key) as a double's bits: (1023 + KEY_OFFSET - key) << 52, normal for every
// key from 0 to LARGEST_FINITE_KEY.
constexpr long long DOUBLE_EXPONENT_BIAS = 1023;
constexpr int DOUBLE_FRACTION_BITS = 52;

// Stage one eight streams to a 512-bit register, for a step whose streams all carry their sums:
// each has a value that is not NaN, is past its warm-up, has a difference on its window's grid
// (its lowest set bit no finer than the key's, so that the key stays) and a carry that stays
// proven exact (windowSum's test, rule 7). Each lane is windowSum's and commitBar's arithmetic
// for its stream; a step with any other stream is declined whole, before anything is written,
// and startBar takes its streams one by one.
struct WidestStarts {
    static constexpr std::size_t STEP_STREAMS = 8;
    static constexpr __mmask8 EVERY_LANE = WidestLanes::EVERY_LANE;

    template <bool Commit, typename State>
    KESTRAFIN_WIDEST static bool fullStep(State* const* states, const float* values, std::size_t k,
                                          SetStage& stage, std::size_t& outputs)
    {
        const __m256 value = _mm256_loadu_ps(values + k);
        if (_mm256_movemask_ps(_mm256_cmp_ps(value, value, _CMP_UNORD_Q)) != 0) {
            return false;
        }
        State* rows[STEP_STREAMS];
        __m512d fields[STEP_STREAMS];
        for (std::size_t j = 0; j < STEP_STREAMS; ++j) {
            rows[j] = states[k + j];
            // In pairs of words, as writtenRows stores them.
            const double* words = reinterpret_cast<const double*>(rows[j]);
            __m512 row = _mm512_castpd_ps(_mm512_zextpd128_pd512(_mm_loadu_pd(words)));
            row = _mm512_insertf32x4(row, _mm_castpd_ps(_mm_loadu_pd(words + 2)), 1);
            row = _mm512_insertf32x4(row, _mm_castpd_ps(_mm_loadu_pd(words + 4)), 2);
            fields[j] = _mm512_castps_pd(row);
        }
        __m512d columns[STEP_STREAMS];
        transposed(fields, columns);
        const __m512i lowHalf = _mm512_set1_epi64(LOW_HALF);
        const __m512i bars = _mm512_castpd_si512(columns[BARS]);
        const __mmask8 started = _mm512_cmpge_epu64_mask(bars, _mm512_set1_epi64(FIRST_OUTPUT_BAR));
        // differenceOf in lanes: the 32-bit subtraction, widened.
        const __m512i pair = _mm512_castpd_si512(columns[VALUES]);
        const __m256 older = _mm256_castsi256_ps(_mm512_maskz_cvtepi64_epi32(EVERY_LANE, pair));
        const __m512d difference = _mm512_maskz_cvtps_pd(EVERY_LANE, _mm256_sub_ps(value, older));
        // lowestBitKey(difference) >= key exactly when difference * 2^(KEY_OFFSET - key) is a
        // whole number (a product exact for every finite difference and key).
        const __m512i keyWord = _mm512_castpd_si512(columns[KEY]);
        const __m512i key = _mm512_and_si512(keyWord, lowHalf);
        const __mmask8 finiteKey =
            _mm512_cmple_epi64_mask(key, _mm512_set1_epi64(LARGEST_FINITE_KEY));
        const __m512d scale = _mm512_castsi512_pd(_mm512_maskz_slli_epi64(
            EVERY_LANE, _mm512_sub_epi64(_mm512_set1_epi64(DOUBLE_EXPONENT_BIAS + KEY_OFFSET), key),
            DOUBLE_FRACTION_BITS));
        const __m512d scaled = _mm512_mul_pd(difference, scale);
        const __mmask8 onGrid = _mm512_cmp_pd_mask(
            _mm512_maskz_roundscale_pd(EVERY_LANE, scaled, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
            scaled, _CMP_EQ_OQ);
        const __mmask8 exact = _mm512_test_epi64_mask(keyWord, _mm512_set1_epi64(EXACT_BIT));
        // The ring's slot that each difference replaces.
        const __m512i slotWord = _mm512_castpd_si512(columns[SLOT]);
        const __m512i slot = _mm512_and_si512(slotWord, lowHalf);
        decltype(&rows[0]->differences[0]) replaced[STEP_STREAMS];
        for (std::size_t j = 0; j < STEP_STREAMS; ++j) {
            replaced[j] = &rows[j]->differences[rows[j]->nextSlot];
        }
        const __m512d leaving =
            _mm512_setr_pd(*replaced[0], *replaced[1], *replaced[2], *replaced[3], *replaced[4],
                           *replaced[5], *replaced[6], *replaced[7]);
        // carryBar in lanes.
        const __m512d bound = columns[BOUND];
        const __m512d entering = _mm512_mul_pd(difference, difference);
        const __m512d running =
            _mm512_add_pd(columns[TOTAL], _mm512_sub_pd(entering, _mm512_mul_pd(leaving, leaving)));
        const __mmask8 carried = _mm512_cmp_pd_mask(entering, bound, _CMP_LT_OQ) &
                                 _mm512_cmp_pd_mask(running, bound, _CMP_LT_OQ);
        if ((started & finiteKey & onGrid & exact & carried) != EVERY_LANE) {
            return false;
        }
        if constexpr (Commit) {
            // commitBar in lanes: bars, the two values, nextSlot (beside period, unchanged) and
            // the carried total, the record's first four words, transposed back to rows.
            const __m512i one = _mm512_set1_epi64(1);
            const __m512i valuesAfter = _mm512_or_si512(
                _mm512_maskz_srli_epi64(EVERY_LANE, pair, HIGH_HALF_SHIFT),
                _mm512_maskz_slli_epi64(
                    EVERY_LANE, _mm512_maskz_cvtepu32_epi64(EVERY_LANE, _mm256_castps_si256(value)),
                    HIGH_HALF_SHIFT));
            const __m512i slotAfter = _mm512_add_epi64(slot, one);
            const __mmask8 wraps =
                _mm512_cmpeq_epi64_mask(slotAfter, _mm512_set1_epi64(WINDOW_LENGTH));
            const __m512i slotWordAfter =
                _mm512_or_si512(_mm512_maskz_andnot_epi64(EVERY_LANE, lowHalf, slotWord),
                                _mm512_maskz_mov_epi64(static_cast<__mmask8>(~wraps), slotAfter));
            const __m512d after[4] = {_mm512_castsi512_pd(_mm512_add_epi64(bars, one)),
                                      _mm512_castsi512_pd(valuesAfter),
                                      _mm512_castsi512_pd(slotWordAfter), running};
            writtenRows(after, rows);
            alignas(64) double entered[STEP_STREAMS];
            _mm512_store_pd(entered, difference);
            for (std::size_t j = 0; j < STEP_STREAMS; ++j) {
                *replaced[j] = entered[j];
            }
        }
        const __m256i streams = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(k)),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(stage.stream + outputs), streams);
        _mm512_storeu_pd(stage.differences + outputs, difference);
        _mm512_storeu_pd(stage.sumsThenNormalised + outputs, running);
        outputs += STEP_STREAMS;
        return true;
    }

    // Four columns of eight lanes to the first four words of eight rows: row j word c is
    // columns[c] lane j. Moves only.
    template <typename State>
    KESTRAFIN_WIDEST static void writtenRows(const __m512d* columns, State* const* rows)
    {
        constexpr __mmask8 LOW_FOUR = 0x0f;
        // Rows r and r + 2 of the pairs of columns (0, 1) and (2, 3), as two halves.
        const __m512i lowRows = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
        const __m512i highRows = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
        const __m512d evens01 = _mm512_maskz_unpacklo_pd(EVERY_LANE, columns[0], columns[1]);
        const __m512d odds01 = _mm512_maskz_unpackhi_pd(EVERY_LANE, columns[0], columns[1]);
        const __m512d evens23 = _mm512_maskz_unpacklo_pd(EVERY_LANE, columns[2], columns[3]);
        const __m512d odds23 = _mm512_maskz_unpackhi_pd(EVERY_LANE, columns[2], columns[3]);
        const __m512d halves[4] = {_mm512_permutex2var_pd(evens01, lowRows, evens23),
                                   _mm512_permutex2var_pd(odds01, lowRows, odds23),
                                   _mm512_permutex2var_pd(evens01, highRows, evens23),
                                   _mm512_permutex2var_pd(odds01, highRows, odds23)};
        // halves[h] holds rows 4 (h / 2) + h % 2 (low) and that + 2 (high), stored in pairs of
        // words: a set's records start on 16-byte boundaries (the heap's, and 512 bytes apart),
        // so that a pair never crosses a cache line, where a row stored whole would in records
        // that start late in a line.
        for (std::size_t h = 0; h < 4; ++h) {
            const std::size_t row = 4 * (h / 2) + h % 2;
            const __m256d low = _mm512_maskz_extractf64x4_pd(LOW_FOUR, halves[h], 0);
            const __m256d high = _mm512_maskz_extractf64x4_pd(LOW_FOUR, halves[h], 1);
            double* lowRow = reinterpret_cast<double*>(rows[row]);
            double* highRow = reinterpret_cast<double*>(rows[row + 2]);
            _mm_storeu_pd(lowRow, _mm256_castpd256_pd128(low));
            _mm_storeu_pd(lowRow + 2, _mm256_extractf128_pd(low, 1));
            _mm_storeu_pd(highRow, _mm256_castpd256_pd128(high));
            _mm_storeu_pd(highRow + 2, _mm256_extractf128_pd(high, 1));
        }
    }
};

}  // namespace

KESTRAFIN_WIDEST void advanceInWidest(StreamState* const* states, const float* values,
                                      float* results, std::size_t count,
                                      StreamState* const* upcoming, std::size_t upcomingCount,
                                      StreamState* const* later, std::size_t laterCount)
{
    barOfStreams<WidestLanes, WidestStarts, WidestFilters, true>(
        states, values, results, count, upcoming, upcomingCount, later, laterCount);
}

KESTRAFIN_WIDEST void peekInWidest(const StreamState* const* states, const float* values,
                                   float* results, std::size_t count,
                                   const StreamState* const* upcoming, std::size_t upcomingCount,
                                   const StreamState* const* later, std::size_t laterCount)
{
    barOfStreams<WidestLanes, WidestStarts, WidestFilters, false>(
        states, values, results, count, upcoming, upcomingCount, later, laterCount);
}

}  // namespace kestrafin
#endif
