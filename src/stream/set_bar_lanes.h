#pragma once

// The set's bar in the wide and widest lanes (set_bar_wide.cpp, set_bar_widest.cpp), which
// set_bar.cpp chooses among, and what both read of a stream's record: its filter and
// coefficients as one row of seven doubles.

#include <cstddef>

#include "block/lanes.h"
#include "block/wide_lanes.h"
#include "stream/set_bar.h"

#if KESTRAFIN_WIDE_LANES
#include <immintrin.h>

#include "block/widest_lanes.h"

namespace kestrafin {

// A stream's filter and coefficients, seven doubles side by side in its record from its
// filter's previousTransformed, as row j of an 8 x 8 transposition.
inline constexpr std::size_t FILTER_ROW = offsetof(StreamState, smoother);
static_assert(offsetof(StreamState, coefficients) == FILTER_ROW + sizeof(SmootherState),
              "the coefficients follow the filter");
static_assert(FILTER_ROW + 8 * sizeof(double) <= sizeof(StreamState),
              "a row of eight lies within the record");
static_assert(sizeof(SmootherState) == 3 * sizeof(double) &&
                  sizeof(SmootherCoefficients) == 4 * sizeof(double),
              "seven doubles");
enum FilterColumn : int { PREVIOUS, SMOOTHED1, SMOOTHED2, DECAY, FEEDBACK1, FEEDBACK2, GAIN };
inline constexpr __mmask8 FILTER_ROW_LANES = 0x7f;
// The three of the filter, written back.
inline constexpr __mmask8 FILTER_STATE_LANES = 0x07;

// barOfStreams committing or not, four streams to a register (AVX2).
KESTRAFIN_WIDE void advanceInWide(StreamState* const* states, const float* values, float* results,
                                  std::size_t count, StreamState* const* upcoming,
                                  std::size_t upcomingCount, StreamState* const* later,
                                  std::size_t laterCount);
KESTRAFIN_WIDE void peekInWide(const StreamState* const* states, const float* values,
                               float* results, std::size_t count,
                               const StreamState* const* upcoming, std::size_t upcomingCount,
                               const StreamState* const* later, std::size_t laterCount);

// barOfStreams committing or not, eight streams to a register (AVX-512).
KESTRAFIN_WIDEST void advanceInWidest(StreamState* const* states, const float* values,
                                      float* results, std::size_t count,
                                      StreamState* const* upcoming, std::size_t upcomingCount,
                                      StreamState* const* later, std::size_t laterCount);
KESTRAFIN_WIDEST void peekInWidest(const StreamState* const* states, const float* values,
                                   float* results, std::size_t count,
                                   const StreamState* const* upcoming, std::size_t upcomingCount,
                                   const StreamState* const* later, std::size_t laterCount);

}  // namespace kestrafin
#endif
