#pragma once

// Precision: the block path's bits (block/block_walk.h), which are the bar-by-bar chain's, from
// where a stream stands; the state it leaves is, bit for bit, the one its bars given one by one
// to update leave.

#include <cstddef>

#include "block/lanes.h"
#include "kestrafin/stream.hpp"

namespace kestrafin {

// The fewest bars of a stretch that the block walk is resumed for: below, its set-up (the
// window's grid, three stages to fill and drain, the window's fresh sum once done) costs more
// than it saves, and the bars go one by one. Measured on a Zen 4-class processor: where the
// stream carries its window's sum, update takes about 13 ns a bar and the walk pays from about
// 90 bars; where it forms the sum afresh at every bar (about 175 ns), from fewer than 8.
constexpr std::size_t FEWEST_BLOCK_BARS = 96;
constexpr std::size_t FEWEST_BLOCK_BARS_SUMMED_AFRESH = 8;

// The most bars one walk takes: few enough that the values scanned for NaNs are still in the
// processor's cache when the walk reads them (2^16 floats, 256 KB), and many enough that a
// walk's set-up is a small part of its time.
constexpr std::size_t STRETCH_BARS = std::size_t{1} << 16;

// The work of Stream::updateMany, in the given lanes (wide ones must be available).
struct StreamBlocks {
    static void updateMany(Lanes lanes, Stream& stream, const float* values, std::size_t count,
                           float* results);
};

}  // namespace kestrafin
