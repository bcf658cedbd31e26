#pragma once

// Precision: each lane is one period's smoother, in 64 bits, its operations those of
// smootherInputOf and smootherFeedbackOf in their order: a lane's bits are those of the period's
// own call. Every output is narrowed to 32 bits as a single call narrows it (round to nearest),
// and widened exactly where the results are float64.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "kestrafin/batch.hpp"
#include "signal/smoother.h"

namespace kestrafin {

// Lanes of the widest kind, the padding of every bank's arrays.
constexpr std::int32_t WIDEST_PERIOD_LANES = 8;

// The smoothers of a sweep's periods, one lane a period, each array padded to a whole number of
// the widest lanes; lanes past the last period compute zeros that are never written.
struct PeriodBank {
    std::int32_t periods;
    const double* inputGain;
    const double* feedback1;
    const double* feedback2;
    double* smoothed1;  // the filter's state, 0.0 before a series' first output bar
    double* smoothed2;
};

// Where a series' outputs go: the slots of one walked bar for every period form its row.
struct SweepRows {
    char* base;  // bar 0's row
    std::ptrdiff_t barStride;
    std::ptrdiff_t periodStride;
    // The slot of each walked bar under Missing::skip, whose walk passes over NaN values; null
    // where walked bar and slot are the same.
    const std::int32_t* positions;
    ResultElement element;

    char* row(std::int32_t bar) const
    {
        const std::ptrdiff_t slot = positions == nullptr ? bar : positions[bar];
        return base + slot * barStride;
    }
};

#define KESTRAFIN_LANE_STEP inline __attribute__((always_inline))

// Number is double, or a GCC vector of doubles, one period to a lane.
template <typename Number>
constexpr std::int32_t laneCount()
{
    return static_cast<std::int32_t>(sizeof(Number)) / static_cast<std::int32_t>(sizeof(double));
}

template <typename Number>
KESTRAFIN_LANE_STEP void loadLanes(const double* from, Number& lanes)
{
    std::memcpy(&lanes, from, sizeof lanes);
}

template <typename Number>
KESTRAFIN_LANE_STEP void storeLanes(const Number& lanes, double* to)
{
    std::memcpy(to, &lanes, sizeof lanes);
}

// value in every lane: lane 0's copied to every lane by one shuffle. GCC compiles this to two
// broadcasts where a braced list of copies, value - 0.0 in every lane or a loop over the lanes,
// inlined from here into a function for wider registers than the baseline's, became one
// insertion a lane.
template <typename Number, std::size_t... LANE>
KESTRAFIN_LANE_STEP void broadcastLanes(double value, Number& lanes, std::index_sequence<LANE...>)
{
    Number first = {};
    first[0] = value;
    lanes = __builtin_shufflevector(first, first, (LANE * 0)...);
}

template <typename Number>
KESTRAFIN_LANE_STEP void broadcastLanes(double value, Number& lanes)
{
    broadcastLanes(value, lanes,
                   std::make_index_sequence<static_cast<std::size_t>(laneCount<Number>())>());
}
KESTRAFIN_LANE_STEP void broadcastLanes(double value, double& lanes) { lanes = value; }

template <typename Number>
KESTRAFIN_LANE_STEP double laneOf(const Number& lanes, std::int32_t lane)
{
    return lanes[lane];
}
KESTRAFIN_LANE_STEP double laneOf(const double& lanes, std::int32_t) { return lanes; }

// Every lane narrowed to float32, into consecutive floats at to.
template <typename Number>
KESTRAFIN_LANE_STEP void narrowLanes(const Number& lanes, char* to)
{
    // A typedef: GCC applies a vector size that depends on Number only in this form.
    // NOLINTNEXTLINE(modernize-use-using)
    typedef float Narrow __attribute__((vector_size(sizeof(Number) / 2)));
    const Narrow narrow = __builtin_convertvector(lanes, Narrow);
    std::memcpy(to, &narrow, sizeof narrow);
}
KESTRAFIN_LANE_STEP void narrowLanes(const double& lanes, char* to)
{
    const float narrow = static_cast<float>(lanes);
    std::memcpy(to, &narrow, sizeof narrow);
}

// One output slot: the smoothed value narrowed to float32, widened back for float64 results.
KESTRAFIN_LANE_STEP void writeOutput(char* slot, ResultElement element, double smoothed)
{
    const float narrow = static_cast<float>(smoothed);
    if (element == ResultElement::float32) {
        std::memcpy(slot, &narrow, sizeof narrow);
    } else {
        const auto wide = static_cast<double>(narrow);
        std::memcpy(slot, &wide, sizeof wide);
    }
}

// Smooths the bars first to first + count - 1 (walked bars) for the periods of GROUPS groups of
// lanes from group on; fromBefore[k + 1] is bar first + k's transformed value, fromBefore[0]
// the bar before's. The groups' recursions do not wait on each other, so their steps overlap.
template <typename Number, std::int32_t GROUPS>
KESTRAFIN_LANE_STEP void smoothGroups(const PeriodBank& bank, std::int32_t group,
                                      const double* fromBefore, std::int32_t first,
                                      std::int32_t count, const SweepRows& rows)
{
    constexpr std::int32_t WIDTH = laneCount<Number>();
    const std::int32_t firstPeriod = group * WIDTH;
    Number gain[GROUPS];
    Number feedback1[GROUPS];
    Number feedback2[GROUPS];
    Number smoothed1[GROUPS];
    Number smoothed2[GROUPS];
    for (std::int32_t k = 0; k < GROUPS; ++k) {
        const std::int32_t lane = firstPeriod + k * WIDTH;
        loadLanes(bank.inputGain + lane, gain[k]);
        loadLanes(bank.feedback1 + lane, feedback1[k]);
        loadLanes(bank.feedback2 + lane, feedback2[k]);
        loadLanes(bank.smoothed1 + lane, smoothed1[k]);
        loadLanes(bank.smoothed2 + lane, smoothed2[k]);
    }
    // float32 slots side by side are stored a group at a time.
    const bool packed = rows.element == ResultElement::float32 &&
                        rows.periodStride == static_cast<std::ptrdiff_t>(sizeof(float));
    Number own;
    broadcastLanes(fromBefore[0], own);
    for (std::int32_t bar = 0; bar < count; ++bar) {
        const Number before = own;
        broadcastLanes(fromBefore[bar + 1], own);
        for (std::int32_t k = 0; k < GROUPS; ++k) {
            Number input;
            smootherInputOf(gain[k], before, own, input);
            smootherFeedbackOf(feedback1[k], feedback2[k], smoothed1[k], smoothed2[k], input);
        }
        char* const row = rows.row(first + bar);
        for (std::int32_t k = 0; k < GROUPS; ++k) {
            const std::int32_t groupFirst = firstPeriod + k * WIDTH;
            const std::int32_t lanes = std::min(WIDTH, bank.periods - groupFirst);
            char* const slot = row + groupFirst * rows.periodStride;
            if (packed && lanes == WIDTH) {
                narrowLanes(smoothed1[k], slot);
            } else if (packed) {
                // A group's last periods: every lane narrowed, those with a period copied (the
                // period stride is a float's size here; written with a constant instead, the copy
                // compiled to slower code, docs/design-log.md).
                char narrow[WIDTH * sizeof(float)];
                narrowLanes(smoothed1[k], narrow);
                for (std::int32_t lane = 0; lane < lanes; ++lane) {
                    std::memcpy(slot + lane * rows.periodStride, narrow + lane * rows.periodStride,
                                sizeof(float));
                }
            } else {
                for (std::int32_t lane = 0; lane < lanes; ++lane) {
                    writeOutput(slot + lane * rows.periodStride, rows.element,
                                laneOf(smoothed1[k], lane));
                }
            }
        }
    }
    for (std::int32_t k = 0; k < GROUPS; ++k) {
        const std::int32_t lane = firstPeriod + k * WIDTH;
        storeLanes(smoothed1[k], bank.smoothed1 + lane);
        storeLanes(smoothed2[k], bank.smoothed2 + lane);
    }
}

// Groups of lanes smoothed together: as many as keep their weights and state, five registers a
// group, in registers beside the temporaries. Sixteen 256-bit registers hold three groups', 32
// 512-bit ones four groups' (six measured no faster); plain doubles go eight at a time, so that
// eight recursions overlap.
template <typename Number>
constexpr std::int32_t chunkGroups()
{
    constexpr std::int32_t WIDTH = laneCount<Number>();
    return WIDTH == 1 ? 8 : WIDTH == 4 ? 3 : 4;
}

// The last groups, fewer than a chunk.
template <typename Number, std::int32_t GROUPS>
KESTRAFIN_LANE_STEP void smoothLastGroups(const PeriodBank& bank, std::int32_t group,
                                          std::int32_t groups, const double* fromBefore,
                                          std::int32_t first, std::int32_t count,
                                          const SweepRows& rows)
{
    if constexpr (GROUPS > 0) {
        if (groups - group == GROUPS) {
            smoothGroups<Number, GROUPS>(bank, group, fromBefore, first, count, rows);
        } else {
            smoothLastGroups<Number, GROUPS - 1>(bank, group, groups, fromBefore, first, count,
                                                 rows);
        }
    }
}

// Every period of the bank over one block of walked bars, as smoothGroups.
template <typename Number>
KESTRAFIN_LANE_STEP void smoothBlock(const PeriodBank& bank, const double* fromBefore,
                                     std::int32_t first, std::int32_t count, const SweepRows& rows)
{
    constexpr std::int32_t WIDTH = laneCount<Number>();
    constexpr std::int32_t CHUNK = chunkGroups<Number>();
    const std::int32_t groups = (bank.periods + WIDTH - 1) / WIDTH;
    std::int32_t group = 0;
    for (; group + CHUNK <= groups; group += CHUNK) {
        smoothGroups<Number, CHUNK>(bank, group, fromBefore, first, count, rows);
    }
    smoothLastGroups<Number, CHUNK - 1>(bank, group, groups, fromBefore, first, count, rows);
}

}  // namespace kestrafin
