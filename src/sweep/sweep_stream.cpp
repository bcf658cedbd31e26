// Precision: the one-period stream's steps by their one definition (stream/stream_step.h and
// signal/smoother.h), the transform formed once a bar and smoothed by each period's filter in
// 64 bits, each output narrowed to 32 bits as a stream narrows it.

#include "kestrafin/sweep_stream.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "signal/smoother.h"
#include "stream/stream_state.h"
#include "stream/stream_step.h"

namespace kestrafin {

namespace {

constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();

// A period's weights, then its state, kept as doubles so that the public header needs none of
// the library's types.
constexpr std::size_t WEIGHT_DOUBLES = sizeof(SmootherCoefficients) / sizeof(double);
// Four weights and three values of state make 7 doubles a period, so period j's block starts at 7
// * j.
constexpr std::size_t SMOOTHER_DOUBLES = WEIGHT_DOUBLES + sizeof(SmootherState) / sizeof(double);
// memcpy between these structs and the doubles is only defined for trivially copyable types, and
// the size checks below make sure that no padding or new field shifts the layout.
static_assert(std::is_trivially_copyable<SmootherCoefficients>::value,
              "a period's weights are kept as doubles");
static_assert(std::is_trivially_copyable<SmootherState>::value,
              "a period's state is kept as doubles");
static_assert(sizeof(SmootherCoefficients) == 4 * sizeof(double), "four weights");
static_assert(sizeof(SmootherState) == 3 * sizeof(double), "three values of state");

// Checks the whole list although it returns only the first entry: called from the constructor's
// initialiser for window_, it makes a bad list throw before the constructor's body derives any
// weights.
std::int32_t firstPeriod(const std::int32_t* periods, std::size_t count)
{
    if (periods == nullptr || count == 0) {
        throw std::invalid_argument("kestrafin::SweepStream: no period");
    }
    std::unordered_map<std::int32_t, std::size_t> seen;
    for (std::size_t j = 0; j < count; ++j) {
        if (periods[j] < 1) {
            throw std::invalid_argument("kestrafin::SweepStream: periods[" + std::to_string(j) +
                                        "] is " + std::to_string(periods[j]) + ", below 1");
        }
        // emplace leaves an earlier entry in place, so found.first still holds the first index.
        // For 14, 5, 14 the message names periods[0] and periods[2].
        const auto found = seen.emplace(periods[j], j);
        if (!found.second) {
            throw std::invalid_argument("kestrafin::SweepStream: period " +
                                        std::to_string(periods[j]) + " is given twice (periods[" +
                                        std::to_string(found.first->second) + "] and periods[" +
                                        std::to_string(j) + "])");
        }
    }
    return periods[0];
}

// Each period's output for the bar whose normalised difference is given, its filter advanced in
// smoothers (SMOOTHER_DOUBLES a period): the transform formed once for all.
void smoothEvery(double* smoothers, std::size_t count, double normalised, float* outputs)
{
    const double transformed = inverseFisher(normalised);
    for (std::size_t j = 0; j < count; ++j) {
        double* const kept = smoothers + j * SMOOTHER_DOUBLES;
        SmootherCoefficients coefficients;
        SmootherState state;
        // Copied out and back rather than read through a cast pointer, which would break the
        // aliasing rules. Only the state returns to the array, since advancing the filter leaves
        // the weights as they were.
        std::memcpy(&coefficients, kept, sizeof coefficients);
        std::memcpy(&state, kept + WEIGHT_DOUBLES, sizeof state);
        // Narrowing touches the output alone; the state carried to the next bar keeps its 64 bits.
        outputs[j] = static_cast<float>(smootherAdvance(coefficients, state, transformed));
        std::memcpy(kept + WEIGHT_DOUBLES, &state, sizeof state);
    }
}

void noValues(std::size_t count, float* outputs)
{
    for (std::size_t j = 0; j < count; ++j) {
        outputs[j] = NO_VALUE;
    }
}

}  // namespace

// Each period's block receives its weights once, here, and a state of zeros; later updates rewrite
// only the state.
SweepStream::SweepStream(const std::int32_t* periods, std::size_t count, Missing missing)
    : window_(firstPeriod(periods, count), missing),
      periods_(periods, periods + count),
      smoothers_(count * SMOOTHER_DOUBLES)
{
    const SmootherState fresh = {0.0, 0.0, 0.0};
    for (std::size_t j = 0; j < count; ++j) {
        const SmootherCoefficients coefficients = deriveCoefficients(periods[j]);
        double* const kept = smoothers_.data() + j * SMOOTHER_DOUBLES;
        std::memcpy(kept, &coefficients, sizeof coefficients);
        std::memcpy(kept + WEIGHT_DOUBLES, &fresh, sizeof fresh);
    }
}

// outputs must have room for one float per period, and each call writes all of them. A value that
// is no bar under the missing-value rule gives NaN for every period and leaves window and
// smoothers unchanged.
void SweepStream::update(float value, float* outputs)
{
    StreamState& s = window_.state();
    if (!isBar(s.missing, value)) {
        noValues(periods_.size(), outputs);
        return;
    }
    // The bar's start is taken from the state before commitBar records the new bar in it.
    const BarStart at = barStartOf(s);
    double difference;
    double normalised;
    const bool output = nextNormalised(s, at, value, s.carry, difference, normalised);
    // Committed whether or not there is an output, since the warm-up's bars have to enter the
    // window before a first output can exist.
    commitBar(s, at, value, difference);
    if (output) {
        smoothEvery(smoothers_.data(), periods_.size(), normalised, outputs);
    } else {
        noValues(periods_.size(), outputs);
    }
}

// Gives what update would give for the value, but works on copies of the carry and the smoothers,
// so the stream stays as it was and can be peeked at repeatedly.
void SweepStream::peek(float value, float* outputs) const
{
    const StreamState& s = window_.state();
    WindowCarry carry = s.carry;
    double difference;
    double normalised;
    if (!isBar(s.missing, value) ||
        !nextNormalised(s, barStartOf(s), value, carry, difference, normalised)) {
        noValues(periods_.size(), outputs);
        return;
    }
    // Copied only once an output is certain. The copy allocates, so a peek, unlike the smoothing
    // in update, can fail for lack of memory.
    std::vector<double> smoothers = smoothers_;
    smoothEvery(smoothers.data(), periods_.size(), normalised, outputs);
}

std::uint64_t SweepStream::bars() const { return window_.bars(); }

const std::vector<std::int32_t>& SweepStream::periods() const { return periods_; }

Missing SweepStream::missing() const { return window_.missing(); }

}  // namespace kestrafin
