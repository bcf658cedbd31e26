#include "kestrafin/stream.hpp"

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "block/block_walk.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "stream/saved_state.h"
#include "stream/stream_step.h"
#include "walk/series_overlap.h"

namespace kestrafin {

static_assert(sizeof(StreamState) <= sizeof(unsigned char[512]) && alignof(StreamState) <= 8,
              "a stream's state must fit the storage its header gives it");
static_assert(SAVED_STATE_BYTES == Stream::SAVED_BYTES, "the header's saved size is stale");
static_assert(FIRST_OUTPUT_BAR == KESTRAFIN_FIRST_OUTPUT_BAR, "the warm-up length is stale");

namespace {

std::int32_t checkedPeriod(std::int32_t period)
{
    if (period <= 0) {
        throw std::invalid_argument("kestrafin::Stream: the period must be positive, not " +
                                    std::to_string(period));
    }
    return period;
}

// Writes the results a whole call would, and keeps what the filter carries past the last bar.
struct HistoryOutput {
    float* results;
    double* lastNormalised;
    double* smoothed1;
    double* smoothed2;

    void operator()(std::int32_t bar, double normalised, double smoothed) const
    {
        if (results != nullptr) {
            results[bar] = static_cast<float>(smoothed);
        }
        *lastNormalised = normalised;
        *smoothed2 = *smoothed1;
        *smoothed1 = smoothed;
    }
};

// The state after the first count bars (count < 2^31), computed by the block path.
StreamState stateAfter(const float* values, std::int32_t count, std::int32_t period, float* results)
{
    StreamState state = freshStreamState(period);
    if (count <= 0) {
        return state;
    }
    // The walk keeps its history in the first WINDOW_SLOTS slots of the block it is given.
    double history[WINDOW_SLOTS];
    double lastNormalised = 0.0;
    SmootherState& smoother = state.smoother;
    runBlocks(values, period, count, history,
              HistoryOutput{results, &lastNormalised, &smoother.smoothed1, &smoother.smoothed2});
    if (count > FIRST_OUTPUT_BAR) {
        // The transform the walk applied to its last bar, by the same definition.
        smoother.previousTransformed = inverseFisher(lastNormalised);
    }
    state.bars = static_cast<std::uint64_t>(count);
    state.newerValue = values[count - 1];
    state.olderValue = count >= 2 ? values[count - 2] : 0.0f;
    // The differences of the newest 50 bars, oldest first; none before bar 2. (The walk keeps
    // its history in whatever form suits it, so they are taken again from the values.)
    double window[WINDOW_LENGTH] = {};
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        const std::int32_t bar = count - WINDOW_LENGTH + slot;
        if (bar >= DIFFERENCE_LAG) {
            window[slot] = differenceOf(values[bar], values[bar - DIFFERENCE_LAG]);
        }
    }
    setWindowOldestFirst(state, window);
    return state;
}

}  // namespace

Stream::Stream(std::int32_t period) : Stream(freshStreamState(checkedPeriod(period))) {}

Stream::Stream(const StreamState& state) { new (state_) StreamState(state); }

Stream::Stream(const Stream& other) : Stream(other.state()) {}

Stream& Stream::operator=(const Stream& other)
{
    state() = other.state();
    return *this;
}

StreamState& Stream::state() { return *std::launder(reinterpret_cast<StreamState*>(state_)); }

const StreamState& Stream::state() const
{
    return *std::launder(reinterpret_cast<const StreamState*>(state_));
}

// A warm-up bar's output: "no value".
constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();

float Stream::update(float value)
{
    StreamState& s = state();
    double difference;
    double normalised;
    const bool output = nextNormalised(s, value, s.carry, difference, normalised);
    // Committed before the filter's step, so that nothing but the state is live across its exp.
    commitBar(s, value, difference);
    return output ? static_cast<float>(smootherStep(s.coefficients, s.smoother, normalised))
                  : NO_VALUE;
}

float Stream::peek(float value) const
{
    const StreamState& s = state();
    WindowCarry carry = s.carry;
    double difference;
    double normalised;
    if (!nextNormalised(s, value, carry, difference, normalised)) {
        return NO_VALUE;
    }
    SmootherState smoother = s.smoother;
    return static_cast<float>(smootherStep(s.coefficients, smoother, normalised));
}

std::uint64_t Stream::bars() const { return state().bars; }

std::int32_t Stream::period() const { return state().period; }

Stream Stream::fromHistory(const float* values, std::size_t count, std::int32_t period,
                           float* results)
{
    checkedPeriod(period);
    if (values == nullptr && count > 0) {
        throw std::invalid_argument("kestrafin::Stream::fromHistory: values is null");
    }
    if (results != nullptr && seriesOverlap(values, results, count)) {
        throw std::invalid_argument(
            "kestrafin::Stream::fromHistory: results must not overlap values");
    }
    // A whole call takes at most 2^31 - 1 bars; any beyond follow one at a time.
    constexpr auto LARGEST_CALL =
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    const std::size_t blockBars = count < LARGEST_CALL ? count : LARGEST_CALL;
    Stream stream(stateAfter(values, static_cast<std::int32_t>(blockBars), period, results));
    for (std::size_t bar = blockBars; bar < count; ++bar) {
        const float output = stream.update(values[bar]);
        if (results != nullptr) {
            results[bar] = output;
        }
    }
    return stream;
}

std::vector<std::uint8_t> Stream::save() const
{
    std::vector<std::uint8_t> bytes(SAVED_STATE_BYTES);
    encodeState(state(), bytes.data());
    return bytes;
}

Stream Stream::restore(const std::uint8_t* data, std::size_t size)
{
    return Stream(decodeState(data, size));
}

}  // namespace kestrafin
