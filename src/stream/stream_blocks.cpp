#include "stream/stream_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "block/block_walk.h"
#include "exact/difference_grid.h"
#include "signal/bars.h"
#include "stream/stream_state.h"

namespace kestrafin {

namespace {

static_assert(STRETCH_BARS <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
              "a walk counts its bars in 32 bits");

// The grid of a window of differences already recorded (32-bit differences widened exactly).
DifferenceGrid gridOfWindow(const double* window)
{
    DifferenceGrid grid = EMPTY_GRID;
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        const auto difference = static_cast<float>(window[slot]);
        grid.lowestBitKey = std::min(grid.lowestBitKey, lowestBitKey(difference));
        grid.finite = grid.finite && std::isfinite(difference);
        grid.largest = std::max(grid.largest, std::fabs(difference));
    }
    return grid;
}

// Writes a resumed walk's outputs, where there are results to write.
struct ResumedOutput {
    float* results;

    void operator()(std::int32_t bar, double, double smoothed) const
    {
        if (results != nullptr) {
            results[bar] = static_cast<float>(smoothed);
        }
    }
};

// Values checked for a NaN at once, with no branch among them, as integer compares of their
// bits that the compiler packs: a scalar test of every value would cost a few per cent of a walk.
constexpr std::size_t SCAN_GROUP = 256;
// A float is a NaN when its magnitude's bits lie above those of infinity.
constexpr std::uint32_t INFINITY_BITS = 0x7f800000u;
constexpr std::uint32_t MAGNITUDE_BITS = 0x7fffffffu;

bool holdsNaN(const float* values, std::size_t count)
{
    std::uint32_t nan = 0;
    for (std::size_t at = 0; at < count; ++at) {
        std::uint32_t bits;
        std::memcpy(&bits, values + at, sizeof bits);
        nan |= (bits & MAGNITUDE_BITS) > INFINITY_BITS ? 1u : 0u;
    }
    return nan != 0;
}

// The end of the stretch from bar from on that one walk may take: up to the next NaN value, at
// most STRETCH_BARS bars. A NaN stays out of the walks: under Missing::skip it is no bar, and
// under propagate which NaN its outputs carry would depend on the path (the block path and
// update combine NaNs in different orders), while with none among the values and the state
// every NaN the chain makes is the processor's one default NaN, whatever the order.
std::size_t stretchEnd(const float* values, std::size_t from, std::size_t count)
{
    const std::size_t end = count - from < STRETCH_BARS ? count : from + STRETCH_BARS;
    std::size_t bar = from;
    while (end - bar >= SCAN_GROUP && !holdsNaN(values + bar, SCAN_GROUP)) {
        bar += SCAN_GROUP;
    }
    while (bar < end && !std::isnan(values[bar])) {
        ++bar;
    }
    return bar;
}

// Whether the state holds a NaN (see stretchEnd): from then on its bars go one by one.
bool holdsNaN(const StreamState& state)
{
    bool nan = std::isnan(state.olderValue) || std::isnan(state.newerValue) ||
               std::isnan(state.smoother.previousTransformed) ||
               std::isnan(state.smoother.smoothed1) || std::isnan(state.smoother.smoothed2);
    for (const double difference : state.differences) {
        nan = nan || std::isnan(difference);
    }
    return nan;
}

// The bars of values[0 .. count - 1] (count >= 3), every one a bar, given to a stream at or
// past its first output bar: the first two by update, the rest by the block walk resumed from
// the stream's state, which then takes the walk's.
void resumeInBlocks(Lanes lanes, Stream& stream, StreamState& state, const float* values,
                    std::size_t count, float* results)
{
    // The first two by update, so that the walk finds the stream's two newest values at
    // values[0] and values[1]. Their outputs wait: in place, the walk reads those values.
    const float first = stream.update(values[0]);
    const float second = stream.update(values[1]);
    ResumedWalk start;
    start.coefficients = state.coefficients;
    start.smoother = state.smoother;
    windowOldestFirst(state, start.window);
    // A carried total the stream has proven is its window's exact sum (docs/exactness.md,
    // rules 7 and 8), and the grid is that of every slot of the window.
    start.carry = {state.carry.total, state.carry.exact, gridOfWindow(start.window)};
    // Read before the walk, whose outputs may replace them.
    const float older = values[count - 2];
    const float newer = values[count - 1];
    double history[WINDOW_SLOTS];
    resumeBlocksIn(lanes, values, state.period, static_cast<std::int32_t>(count), history,
                   ResumedOutput{results}, &start);
    if (results != nullptr) {
        results[0] = first;
        results[1] = second;
    }
    state.bars += count - DIFFERENCE_LAG;
    state.olderValue = older;
    state.newerValue = newer;
    state.smoother = start.smoother;
    setWindowOldestFirst(state, start.window);
}

}  // namespace

void StreamBlocks::updateMany(Lanes lanes, Stream& stream, const float* values, std::size_t count,
                              float* results)
{
    StreamState& state = stream.state();
    const auto updateOne = [&](std::size_t bar) {
        const float output = stream.update(values[bar]);
        if (results != nullptr) {
            results[bar] = output;
        }
    };
    std::size_t bar = 0;
    // The warm-up one bar at a time: a walk resumes only where every bar is an output bar.
    for (; bar < count && state.bars < static_cast<std::uint64_t>(FIRST_OUTPUT_BAR); ++bar) {
        updateOne(bar);
    }
    while (bar < count) {
        const std::size_t end = stretchEnd(values, bar, count);
        const std::size_t fewest =
            state.carry.exact ? FEWEST_BLOCK_BARS : FEWEST_BLOCK_BARS_SUMMED_AFRESH;
        if (end - bar >= fewest && !holdsNaN(state)) {
            resumeInBlocks(lanes, stream, state, values + bar, end - bar,
                           results != nullptr ? results + bar : nullptr);
            bar = end;
        }
        for (; bar < end; ++bar) {
            updateOne(bar);
        }
        // The NaN that ended the stretch.
        if (bar < count && std::isnan(values[bar])) {
            updateOne(bar);
            ++bar;
        }
    }
}

}  // namespace kestrafin
