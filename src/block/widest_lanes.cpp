#include "block/widest_lanes.h"

#if KESTRAFIN_WIDE_LANES

#include <immintrin.h>
#include <utility>

#include "block/lanes.h"
#include "exact/difference_grid.h"
#include "exact/window_sums.h"
#include "signal/bars.h"

namespace kestrafin {

namespace {

// Lanes in a 512-bit register: eight doubles, or sixteen floats.
constexpr std::int32_t LANES = 8;
constexpr std::int32_t FLOAT_LANES = 16;

// biasedLowestBitKeys of wide_lanes.cpp for sixteen differences at once.
__attribute__((target("avx512f"), always_inline)) inline __m512i biasedLowestBitKeys(
    __m512i magnitudes)
{
    const __m512i exponent = _mm512_srli_epi32(magnitudes, FLOAT_FRACTION_BITS);
    const __m512i significand = _mm512_or_si512(
        _mm512_and_si512(magnitudes, _mm512_set1_epi32(static_cast<int>(FRACTION_MASK))),
        _mm512_set1_epi32(static_cast<int>(IMPLICIT_BIT)));
    const __m512i lowestBit =
        _mm512_and_si512(significand, _mm512_sub_epi32(_mm512_setzero_si512(), significand));
    const __m512i biasedPosition =
        _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(lowestBit)), FLOAT_FRACTION_BITS);
    const __m512i key =
        _mm512_add_epi32(_mm512_max_epi32(exponent, _mm512_set1_epi32(1)), biasedPosition);
    const __mmask16 zero = _mm512_cmpeq_epi32_mask(magnitudes, _mm512_setzero_si512());
    return _mm512_mask_blend_epi32(zero, key,
                                   _mm512_set1_epi32(NO_LOWEST_BIT + FLOAT_EXPONENT_BIAS));
}

}  // namespace

// GCC 12 takes the unset lanes that some unmasked AVX-512 intrinsics start from for values that
// may be used uninitialised; every lane of each result is written.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
__attribute__((target("avx512f"))) DifferenceGrid recordDifferencesWidest(const float* values,
                                                                          std::int32_t first,
                                                                          std::int32_t count,
                                                                          double* slots)
{
    __m512i keys = _mm512_set1_epi32(NO_LOWEST_BIT + FLOAT_EXPONENT_BIAS);
    __m512i largest = _mm512_setzero_si512();  // the bits of the largest magnitude
    std::int32_t done = 0;
    for (; count - done >= FLOAT_LANES; done += FLOAT_LANES) {
        const float* newest = values + first + done;
        const __m512 differences =
            _mm512_sub_ps(_mm512_loadu_ps(newest), _mm512_loadu_ps(newest - DIFFERENCE_LAG));
        _mm512_storeu_pd(slots + done, _mm512_cvtps_pd(_mm512_castps512_ps256(differences)));
        _mm512_storeu_pd(slots + done + LANES,
                         _mm512_cvtps_pd(_mm256_castpd_ps(
                             _mm512_extractf64x4_pd(_mm512_castps_pd(differences), 1))));
        const __m512i magnitudes = _mm512_and_si512(
            _mm512_castps_si512(differences), _mm512_set1_epi32(static_cast<int>(MAGNITUDE_MASK)));
        keys = _mm512_min_epi32(keys, biasedLowestBitKeys(magnitudes));
        largest = _mm512_max_epi32(largest, magnitudes);
    }
    const DifferenceGrid grid =
        gridOfLargestBits(_mm512_reduce_min_epi32(keys) - FLOAT_EXPONENT_BIAS,
                          static_cast<std::uint32_t>(_mm512_reduce_max_epi32(largest)));
    if (done == count) {
        return grid;
    }
    // The last few bars, fewer than sixteen, eight at a time and one by one.
    return combinedGrid(grid,
                        recordDifferencesWide(values, first + done, count - done, slots + done));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// A step is 64 bars in eight registers, register r holding bars 8r to 8r + 7 of the step. Its
// windows' squares lie in slots 0 to 112 of the step's squares, bar j's own square in slot
// j + 49; the eight squares of one age for a register's eight bars lie side by side, slots
// 8r + 49 - age to 8r + 56 - age. So eight consecutive slots from any slot s serve every
// register r whose bars have a square of age 8r + 49 - s: each is loaded once and added to the
// up to seven registers that take it, the slots taken from the newest down, so that each
// register's additions come newest first. Every one of the 106 loads crosses a cache line but
// one in eight; a load for each addition instead, 400 a step, was bound by them.
constexpr std::int32_t REGISTERS = 8;
constexpr std::int32_t STEP_BARS = REGISTERS * LANES;
constexpr std::int32_t NEWEST_STEP_SLOT = STEP_BARS - LANES + WINDOW_LENGTH - 1;

template <Adders Use, std::int32_t Slot, std::int32_t Register>
__attribute__((target("avx512f"), always_inline)) inline void addIfOfItsWindow(__m512d squares,
                                                                               __m512d* sums)
{
    constexpr std::int32_t age = LANES * Register + WINDOW_LENGTH - 1 - Slot;
    if constexpr (age >= 0 && age < WINDOW_LENGTH) {
        if constexpr (Use == Adders::alsoMultipliers && age % MULTIPLIER_SHARE == 0) {
            sums[Register] = _mm512_fmadd_pd(squares, _mm512_set1_pd(1.0), sums[Register]);
        } else {
            sums[Register] = _mm512_add_pd(sums[Register], squares);
        }
    }
}

template <Adders Use, std::int32_t Slot, std::int32_t... Register>
__attribute__((target("avx512f"), always_inline)) inline void addSlots(
    const double* squares, __m512d* sums, std::integer_sequence<std::int32_t, Register...>)
{
    const __m512d eight = _mm512_loadu_pd(squares + Slot);
    (addIfOfItsWindow<Use, Slot, Register>(eight, sums), ...);
}

template <Adders Use, std::int32_t... Newer>
__attribute__((target("avx512f"), always_inline)) inline void addEverySlot(
    const double* squares, __m512d* sums, std::integer_sequence<std::int32_t, Newer...>)
{
    (addSlots<Use, NEWEST_STEP_SLOT - Newer>(squares, sums,
                                             std::make_integer_sequence<std::int32_t, REGISTERS>{}),
     ...);
}

// One step, out of line: inlined into a loop over steps, its loads were all hoisted to the
// top and the registers spilled.
template <Adders Use>
__attribute__((target("avx512f"), noinline)) void sumStep(const double* squares, double* sums)
{
    __m512d sum[REGISTERS];
    for (__m512d& lane : sum) {
        lane = _mm512_setzero_pd();
    }
    addEverySlot<Use>(squares, sum,
                      std::make_integer_sequence<std::int32_t, NEWEST_STEP_SLOT + 1>{});
    for (std::int32_t r = 0; r < REGISTERS; ++r) {
        _mm512_storeu_pd(sums + LANES * r, sum[r]);
    }
}

template <Adders Use>
__attribute__((target("avx512f"))) void freshSums(const double* squares, std::int32_t count,
                                                  double* sums)
{
    std::int32_t bar = 0;
    for (; count - bar >= STEP_BARS; bar += STEP_BARS) {
        sumStep<Use>(squares + bar, sums + bar);
    }
    constexpr std::int32_t NEWEST = WINDOW_LENGTH - 1;
    for (; count - bar >= LANES; bar += LANES) {
        const double* own = squares + bar + NEWEST;
        __m512d sum = _mm512_add_pd(_mm512_setzero_pd(), _mm512_loadu_pd(own));
        for (std::int32_t age = 1; age < WINDOW_LENGTH; ++age) {
            sum = _mm512_add_pd(sum, _mm512_loadu_pd(own - age));
        }
        _mm512_storeu_pd(sums + bar, sum);
    }
    for (; bar < count; ++bar) {
        sums[bar] = sumNewestFirst(squares + bar);
    }
}

}  // namespace

void freshWindowSumsWidest(const double* squares, std::int32_t count, double* sums)
{
    freshSums<Adders::additions>(squares, count, sums);
}

void freshFiniteWindowSumsWidest(const double* squares, std::int32_t count, double* sums)
{
    freshSums<Adders::alsoMultipliers>(squares, count, sums);
}

}  // namespace kestrafin

#endif
