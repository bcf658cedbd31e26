#include "kestrafin/stream.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/skip.h"
#include "block/block_walk.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "stream/little_endian.h"
#include "stream/saved_state.h"
#include "stream/stream_blocks.h"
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

// A stream before its first bar.
StreamState startingState(std::int32_t period, Missing missing)
{
    StreamState state = freshStreamState(checkedPeriod(period));
    state.missing = missing;
    return state;
}

// A warm-up bar's output: "no value".
constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();

}  // namespace

Stream::Stream(std::int32_t period, Missing missing) : Stream(startingState(period, missing)) {}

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

float Stream::update(float value)
{
    StreamState& s = state();
    if (!isBar(s.missing, value)) {
        return NO_VALUE;
    }
    const BarStart at = barStartOf(s);
    double difference;
    double normalised;
    const bool output = nextNormalised(s, at, value, s.carry, difference, normalised);
    // Committed before the filter's step, so that nothing but the state is live across its exp.
    commitBar(s, at, value, difference);
    return output ? static_cast<float>(smootherStep(s.coefficients, s.smoother, normalised))
                  : NO_VALUE;
}

float Stream::peek(float value) const
{
    const StreamState& s = state();
    if (!isBar(s.missing, value)) {
        return NO_VALUE;
    }
    WindowCarry carry = s.carry;
    double difference;
    double normalised;
    if (!nextNormalised(s, barStartOf(s), value, carry, difference, normalised)) {
        return NO_VALUE;
    }
    SmootherState smoother = s.smoother;
    return static_cast<float>(smootherStep(s.coefficients, smoother, normalised));
}

std::uint64_t Stream::bars() const { return state().bars; }

std::int32_t Stream::period() const { return state().period; }

Missing Stream::missing() const { return state().missing; }

void Stream::updateMany(const float* values, std::size_t count, float* results)
{
    if (values == nullptr && count > 0) {
        throw std::invalid_argument("kestrafin::Stream::updateMany: values is null");
    }
    if (results != nullptr && results != values && seriesOverlap(values, results, count)) {
        throw std::invalid_argument(
            "kestrafin::Stream::updateMany: results must be values itself or not overlap it");
    }
    StreamBlocks::updateMany(lanesInUse(), *this, values, count, results);
}

Stream Stream::fromHistory(const float* values, std::size_t count, std::int32_t period,
                           float* results, Missing missing)
{
    checkedPeriod(period);
    if (values == nullptr && count > 0) {
        throw std::invalid_argument("kestrafin::Stream::fromHistory: values is null");
    }
    if (results != nullptr && seriesOverlap(values, results, count)) {
        throw std::invalid_argument(
            "kestrafin::Stream::fromHistory: results must not overlap values");
    }
    if (missing == Missing::skip) {
        // The valid values as a series of their own, then its results spread back: from their
        // first output bar on, the warm-up left as it was, and NO_VALUE at each NaN.
        std::vector<float> valid(count);
        const auto load = [values](std::size_t bar) { return values[bar]; };
        const std::size_t validCount = batch::gatherValid(count, load, valid.data());
        std::vector<float> validResults(results != nullptr ? validCount + 1 : 0, NO_VALUE);
        Stream stream = fromHistory(valid.data(), validCount, period,
                                    results != nullptr ? validResults.data() : nullptr);
        stream.state().missing = Missing::skip;
        if (results != nullptr) {
            const auto store = [results](std::size_t bar, float output, batch::SkipSlot slot) {
                if (slot != batch::SkipSlot::warmUp) {
                    results[bar] = output;
                }
            };
            batch::spreadOutputs(count, load, store, validResults.data(), validCount);
        }
        return stream;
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

bool operator==(const Stream& a, const Stream& b)
{
    const StreamState& x = a.state();
    const StreamState& y = b.state();
    if (x.period != y.period || x.missing != y.missing || x.bars != y.bars ||
        bitsOf(x.olderValue) != bitsOf(y.olderValue) ||
        bitsOf(x.newerValue) != bitsOf(y.newerValue) ||
        bitsOf(x.smoother.previousTransformed) != bitsOf(y.smoother.previousTransformed) ||
        bitsOf(x.smoother.smoothed1) != bitsOf(y.smoother.smoothed1) ||
        bitsOf(x.smoother.smoothed2) != bitsOf(y.smoother.smoothed2)) {
        return false;
    }
    // The window, oldest first: two rings of one window may start at different slots only if
    // their bar counts differ, but compared so it needs no such argument. The carry is not part
    // of the state: it only ever stands for the window's own sum.
    double xWindow[WINDOW_LENGTH];
    double yWindow[WINDOW_LENGTH];
    windowOldestFirst(x, xWindow);
    windowOldestFirst(y, yWindow);
    for (std::size_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        if (bitsOf(xWindow[slot]) != bitsOf(yWindow[slot])) {
            return false;
        }
    }
    return true;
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
