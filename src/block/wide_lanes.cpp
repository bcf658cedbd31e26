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

namespace {

// A step of the fresh sums is 32 bars in eight registers, register r holding bars 4r to 4r + 3
// of the step, as the widest lanes' step of 64 (widest_lanes.cpp): each run of four consecutive
// squares, slots s to s + 3, is loaded once and added to every register r whose bars have a
// square of age 4r + 49 - s, the runs taken from the newest down. A load for each addition
// instead, 400 a step, a third of them across a cache line, was bound by the loads.
constexpr std::int32_t SUM_REGISTERS = 8;
constexpr std::int32_t SUM_STEP_BARS = SUM_REGISTERS * DOUBLE_LANES;
constexpr std::int32_t NEWEST_SUM_STEP_SLOT = SUM_STEP_BARS - DOUBLE_LANES + WINDOW_LENGTH - 1;

// Share: one addition in Share of each register's on the multipliers (Adders::alsoMultipliers).
template <Adders Use, std::int32_t Slot, std::int32_t Register,
          std::int32_t Share = MULTIPLIER_SHARE>
KESTRAFIN_WIDE_FUSED __attribute__((always_inline)) inline void addIfOfItsWindow(__m256d squares,
                                                                                 __m256d* sums)
{
    constexpr std::int32_t age = DOUBLE_LANES * Register + WINDOW_LENGTH - 1 - Slot;
    if constexpr (age >= 0 && age < WINDOW_LENGTH) {
        if constexpr (Use == Adders::alsoMultipliers && age % Share == 0) {
            sums[Register] = _mm256_fmadd_pd(squares, _mm256_set1_pd(1.0), sums[Register]);
        } else {
            sums[Register] = _mm256_add_pd(sums[Register], squares);
        }
    }
}

template <Adders Use, std::int32_t Slot, std::int32_t... Register>
KESTRAFIN_WIDE_FUSED __attribute__((always_inline)) inline void addSlots(
    const double* squares, __m256d* sums, std::integer_sequence<std::int32_t, Register...>)
{
    const __m256d four = _mm256_loadu_pd(squares + Slot);
    (addIfOfItsWindow<Use, Slot, Register>(four, sums), ...);
    // The eight sums in registers here, after every run: left to itself GCC ran each register's
    // 50 additions one after another, each waiting on the one before.
    __asm__(""
            : "+x"(sums[0]), "+x"(sums[1]), "+x"(sums[2]), "+x"(sums[3]), "+x"(sums[4]),
              "+x"(sums[5]), "+x"(sums[6]), "+x"(sums[7]));
}

template <Adders Use, std::int32_t... Newer>
KESTRAFIN_WIDE_FUSED __attribute__((always_inline)) inline void addEverySlot(
    const double* squares, __m256d* sums, std::integer_sequence<std::int32_t, Newer...>)
{
    (addSlots<Use, NEWEST_SUM_STEP_SLOT - Newer>(
         squares, sums, std::make_integer_sequence<std::int32_t, SUM_REGISTERS>{}),
     ...);
}

// One step, out of line: inlined into a loop over steps, its loads were hoisted and spilled.
template <Adders Use>
KESTRAFIN_WIDE_FUSED __attribute__((noinline)) void sumStep(const double* squares, double* sums)
{
    static_assert(SUM_REGISTERS == 8, "the barrier in addSlots names eight sums");
    __m256d sum[SUM_REGISTERS];
    for (__m256d& lane : sum) {
        lane = _mm256_setzero_pd();
    }
    addEverySlot<Use>(squares, sum,
                      std::make_integer_sequence<std::int32_t, NEWEST_SUM_STEP_SLOT + 1>{});
    for (std::int32_t r = 0; r < SUM_REGISTERS; ++r) {
        _mm256_storeu_pd(sums + DOUBLE_LANES * r, sum[r]);
    }
}

// A full block's sums in one sweep: its 64 bars in sixteen registers, register r holding bars
// 4r to 4r + 3, each run of four squares loaded once and added to every register that takes it,
// from the newest run down, as in a step of 32. A register is mid-sum over 50 slots, so at most
// thirteen are at any run: a register begins its sum as older ones end theirs, where steps of 32
// bars each begin with one register's chain alone and end with one alone.
constexpr std::int32_t BLOCK_SUM_REGISTERS = BLOCK_BARS / DOUBLE_LANES;
constexpr std::int32_t NEWEST_BLOCK_SLOT = BLOCK_BARS - DOUBLE_LANES + WINDOW_LENGTH - 1;
constexpr std::int32_t MOST_MID_SUM = (WINDOW_LENGTH + DOUBLE_LANES - 1) / DOUBLE_LANES;
static_assert(MOST_MID_SUM == 13, "the barrier in keepMidSums names thirteen sums");
// With more chains under way than in a step of 32, one addition in three on the multipliers
// gains most (docs/design-log.md has the shares measured).
constexpr std::int32_t BLOCK_MULTIPLIER_SHARE = 3;

// Registers First to First + 12 in registers here, after a run, as the barrier in addSlots.
template <std::int32_t First>
KESTRAFIN_WIDE __attribute__((always_inline)) inline void keepMidSums(__m256d* sums)
{
    __asm__(""
            : "+x"(sums[First]), "+x"(sums[First + 1]), "+x"(sums[First + 2]),
              "+x"(sums[First + 3]), "+x"(sums[First + 4]), "+x"(sums[First + 5]),
              "+x"(sums[First + 6]), "+x"(sums[First + 7]), "+x"(sums[First + 8]),
              "+x"(sums[First + 9]), "+x"(sums[First + 10]), "+x"(sums[First + 11]),
              "+x"(sums[First + 12]));
}

template <Adders Use, std::int32_t Slot, std::int32_t... Register>
KESTRAFIN_WIDE_FUSED __attribute__((always_inline)) inline void addBlockSlots(
    const double* squares, __m256d* sums, std::integer_sequence<std::int32_t, Register...>)
{
    const __m256d four = _mm256_loadu_pd(squares + Slot);
    (addIfOfItsWindow<Use, Slot, Register, BLOCK_MULTIPLIER_SHARE>(four, sums), ...);
    // The oldest register mid-sum at this run, ceil((Slot - 49) / 4), or the first of the last
    // thirteen.
    constexpr std::int32_t oldest = (Slot - (WINDOW_LENGTH - 1) + DOUBLE_LANES - 1) / DOUBLE_LANES;
    constexpr std::int32_t first =
        std::min(std::max(oldest, 0), BLOCK_SUM_REGISTERS - MOST_MID_SUM);
    keepMidSums<first>(sums);
}

template <Adders Use, std::int32_t... Newer>
KESTRAFIN_WIDE_FUSED __attribute__((always_inline)) inline void addEveryBlockSlot(
    const double* squares, __m256d* sums, std::integer_sequence<std::int32_t, Newer...>)
{
    (addBlockSlots<Use, NEWEST_BLOCK_SLOT - Newer>(
         squares, sums, std::make_integer_sequence<std::int32_t, BLOCK_SUM_REGISTERS>{}),
     ...);
}

template <Adders Use>
KESTRAFIN_WIDE_FUSED __attribute__((noinline)) void sumBlockStep(const double* squares,
                                                                 double* sums)
{
    __m256d sum[BLOCK_SUM_REGISTERS];
    for (__m256d& lane : sum) {
        lane = _mm256_setzero_pd();
    }
    addEveryBlockSlot<Use>(squares, sum,
                           std::make_integer_sequence<std::int32_t, NEWEST_BLOCK_SLOT + 1>{});
    for (std::int32_t r = 0; r < BLOCK_SUM_REGISTERS; ++r) {
        _mm256_storeu_pd(sums + DOUBLE_LANES * r, sum[r]);
    }
}

template <Adders Use>
KESTRAFIN_WIDE_FUSED void freshSums(const double* squares, std::int32_t count, double* sums)
{
    constexpr std::int32_t NEWEST = WINDOW_LENGTH - 1;
    std::int32_t bar = 0;
    if (count == BLOCK_BARS) {
        sumBlockStep<Use>(squares, sums);
        return;
    }
    for (; count - bar >= SUM_STEP_BARS; bar += SUM_STEP_BARS) {
        sumStep<Use>(squares + bar, sums + bar);
    }
    for (; count - bar >= DOUBLE_LANES; bar += DOUBLE_LANES) {
        const double* own = squares + bar + NEWEST;
        __m256d sum = _mm256_add_pd(_mm256_setzero_pd(), _mm256_loadu_pd(own));
        for (std::int32_t age = 1; age < WINDOW_LENGTH; ++age) {
            sum = _mm256_add_pd(sum, _mm256_loadu_pd(own - age));
        }
        _mm256_storeu_pd(sums + bar, sum);
    }
    for (; bar < count; ++bar) {
        sums[bar] = sumNewestFirst(squares + bar);
    }
}

}  // namespace

void freshWindowSumsWide(const double* squares, std::int32_t count, double* sums)
{
    freshSums<Adders::additions>(squares, count, sums);
}

void freshFiniteWindowSumsWide(const double* squares, std::int32_t count, double* sums)
{
    freshSums<Adders::alsoMultipliers>(squares, count, sums);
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
