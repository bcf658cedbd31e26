// The fresh window sums in the wide lanes (AVX2): each block's sums of 50 squares formed afresh,
// newest first, four bars to a register.

#include "block/wide_lanes.h"

#include <algorithm>
#include <utility>

#include "block/lanes.h"

#if KESTRAFIN_WIDE_LANES

#include "block/block_stages.h"
#include "signal/bars.h"

namespace kestrafin {

namespace {

// Lanes in a 256-bit register: four doubles.
constexpr std::int32_t DOUBLE_LANES = 4;

}  // namespace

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

}  // namespace kestrafin

#endif
