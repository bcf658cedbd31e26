#pragma once

// Where a block walk starts and what it hands back: a whole series from bar 0, or a stream's
// walk resumed from what the stream carries.

#include <algorithm>
#include <cstdint>

#include "block/block_stages.h"
#include "signal/bars.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"

namespace kestrafin {

// Where a walk over a whole series starts: at bar 0, with the warm-up recorded first.
struct SeriesStart {};

// Where a walk resumed from a stream starts: its values' bars 0 and 1 are the stream's two
// newest values and bars 2 on its next bars, every one an output bar. The walk reads what the
// stream carries from here and, once done, leaves here what it carries past its last bar.
struct ResumedWalk {
    SmootherCoefficients coefficients;  // derived from the period
    SmootherState smoother;             // the filter's state before bar 2, then after the last
    SumCarry carry;                     // carry.previous covers every slot of window
    // The differences of the 50 bars before bar 2, oldest first, then of the 50 newest.
    double window[WINDOW_LENGTH];
};

// The walk's first steps for each start: its window's carry, its first block's first bar, its
// filter's coefficients and state; and its last, what it hands back.
template <typename Lanes>
SumCarry startWindow(SeriesStart, const float* values, std::int32_t count, double* window)
{
    return recordWarmUp<Lanes>(values, count, window);
}

// sumBlock moves the window on before every block but a series' first, so the resumed window
// starts where a block before bar 2 would have left it.
template <typename Lanes>
SumCarry startWindow(const ResumedWalk* start, const float*, std::int32_t, double* window)
{
    std::copy(start->window, start->window + WINDOW_LENGTH, window + BLOCK_BARS);
    return start->carry;
}

constexpr std::int32_t firstBlockBar(SeriesStart) { return FIRST_OUTPUT_BAR; }
constexpr std::int32_t firstBlockBar(const ResumedWalk*) { return DIFFERENCE_LAG; }

inline SmootherCoefficients startCoefficients(SeriesStart, std::int32_t period)
{
    return deriveCoefficients(period);
}
inline SmootherCoefficients startCoefficients(const ResumedWalk* start, std::int32_t)
{
    return start->coefficients;
}

inline SmootherState startSmoother(SeriesStart) { return {0.0, 0.0, 0.0}; }
inline SmootherState startSmoother(const ResumedWalk* start) { return start->smoother; }

inline void finishWalk(SeriesStart, const double*, std::int32_t, const SmootherState&) {}

// The newest 50 differences end with the last block's own: with count - 2 bars in blocks from
// bar 2, the last block holds the remainder, or a whole block.
inline void finishWalk(ResumedWalk* start, const double* window, std::int32_t count,
                       const SmootherState& state)
{
    const std::int32_t lastBlockBars = (count - DIFFERENCE_LAG - 1) % BLOCK_BARS + 1;
    std::copy(window + lastBlockBars, window + lastBlockBars + WINDOW_LENGTH, start->window);
    start->smoother = state;
}

}  // namespace kestrafin
