#pragma once

// Precision: one bar of many streams is, for each stream, the very steps of Stream::update in
// their order (stream_step.h, then the block path's normalising and transforming lanes, which
// give the scalar steps' bits, then smootherAdvance, or in the wide and widest lanes its two
// steps smootherInputOf and smootherFeedbackOf a stream to a lane). Only the streams are side
// by side: the steps of different streams never meet.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "block/block_stages.h"
#include "block/wide_lanes.h"
#include "signal/difference_normaliser.h"
#include "signal/smoother.h"
#include "stream/stream_state.h"
#include "stream/stream_step.h"

namespace kestrafin {

// Streams a stage takes at once. A stream's bar is one chain of dependent steps, too long for
// the processor to overlap with the next stream's; run stage by stage over this many, each
// stage's work for different streams is independent: their differences and sums, then their
// divisions and square roots four (in the widest lanes eight) to a register, then their
// exponentials four (eight) at a time, each step followed by its streams' filters (which
// measured faster than a stage of filters of their own).
// Any size from 32 to 256 serves alike; 64 keeps a stage's scratch to 2 KB of stack.
constexpr std::size_t SET_STAGE_STREAMS = 64;

// The streams of one stage that have an output at this bar, in order, with their values.
struct SetStage {
    std::size_t count;
    std::uint32_t stream[SET_STAGE_STREAMS];  // index within the stage's streams
    double differences[SET_STAGE_STREAMS];
    double sumsThenNormalised[SET_STAGE_STREAMS];
    double transformed[SET_STAGE_STREAMS];
};

// A state's own field to advance when committing, else a copy of it in copy. (A copy written
// back would cost more: a field stored in parts and loaded whole waits for the stores.)
template <bool Commit, typename Field, typename Own>
inline Field& ownOrCopy(Own& own, Field& copy)
{
    if constexpr (Commit) {
        return own;
    } else {
        copy = own;
        return copy;
    }
}

// The cache lines of a stream's record that its next bar touches: the first two, which hold all
// but its ring, then the ring's slot that its difference replaces.
inline void prefetchRecord(const StreamState* state)
{
    const char* record = reinterpret_cast<const char*>(state);
    __builtin_prefetch(record);
    __builtin_prefetch(record + 64);
}

inline void prefetchRing(const StreamState* state)
{
    __builtin_prefetch(&state->differences[state->nextSlot]);
}

// The smoothed output of the stage's output at, its transformed value given: the filter of its
// stream, advanced when committing.
template <bool Commit, typename State>
inline void smoothOutput(State* const* states, const SetStage& stage, std::size_t at,
                         float* results)
{
    const std::size_t k = stage.stream[at];
    State& state = *states[k];
    SmootherState copy;
    SmootherState& smoother = ownOrCopy<Commit>(state.smoother, copy);
    results[k] =
        static_cast<float>(smootherAdvance(state.coefficients, smoother, stage.transformed[at]));
}

// Stage one of one stream, the kth of its stage, whose bar is value: its difference and window
// sum appended to the stage's outputs (or "no value" in results[k] before its first output
// bar), and its bar committed.
template <bool Commit, typename State>
inline __attribute__((always_inline)) void startBar(State& state, float value, std::size_t k,
                                                    SetStage& stage, std::size_t& outputs,
                                                    float* results)
{
    constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();
    if (!isBar(state.missing, value)) {
        results[k] = NO_VALUE;
        return;
    }
    const BarStart at = barStartOf(state);
    WindowCarry copy;
    WindowCarry& carry = ownOrCopy<Commit>(state.carry, copy);
    double difference;
    double sum;
    // Committed in each branch, so that an output bar's commit knows its ring is in use.
    if (nextWindowSum(state, at, value, carry, difference, sum)) {
        if constexpr (Commit) {
            commitBar(state, at, value, difference);
        }
        stage.stream[outputs] = static_cast<std::uint32_t>(k);
        stage.differences[outputs] = difference;
        stage.sumsThenNormalised[outputs] = sum;
        ++outputs;
    } else {
        if constexpr (Commit) {
            commitBar(state, at, value, difference);
        }
        results[k] = NO_VALUE;
    }
}

// Stage one a stream at a time.
struct StartsOneByOne {
    static constexpr std::size_t STEP_STREAMS = 1;

    // Never declines a stream.
    template <bool Commit, typename State>
    static inline __attribute__((always_inline)) bool fullStep(State* const* /*states*/,
                                                               const float* /*values*/,
                                                               std::size_t /*k*/,
                                                               SetStage& /*stage*/,
                                                               std::size_t& /*outputs*/)
    {
        return false;
    }
};

// Stage three in Lanes' full steps of four bars: their transforms, then each stream's filter on
// its own.
template <typename Lanes>
struct FiltersOneByOne {
    static constexpr std::size_t STEP_BARS = FULL_STEP_BARS;

    template <bool Commit, typename State>
    static inline __attribute__((always_inline)) void fullStep(FastestExp exponential,
                                                               SetStage& stage, std::size_t at,
                                                               State* const* states, float* results)
    {
        Lanes::transformFullStep(exponential, stage.sumsThenNormalised + at,
                                 stage.transformed + at);
        for (std::size_t j = at; j < at + STEP_BARS; ++j) {
            smoothOutput<Commit>(states, stage, j, results);
        }
    }
};

// One bar of count streams (count <= SET_STAGE_STREAMS): values[k] is the bar of *states[k],
// results[k] gets its output. With Commit each state takes its bar, as Stream::update; without,
// nothing changes, as Stream::peek. The first steps are those of Starts (StartsOneByOne or the
// widest lanes' of set_bar.cpp, which leave to startBar every stream of a step it declines),
// the normalising steps those of Lanes (PairLanes,
// WideLanes or WidestLanes), the transforming and smoothing ones those of Filters
// (FiltersOneByOne or the widest lanes' of set_bar.cpp), which give the scalar steps' bits. The
// ring slots of upcoming[0 .. upcomingCount - 1], the next call's streams, whose records were
// fetched by the call before, and the records of later[0 .. laterCount - 1], the streams of the
// call after, are fetched meanwhile.
// Always inlined into the functions of set_bar.cpp, one for each kind of lanes, so that all of
// it is compiled for them.
template <typename Lanes, typename Starts, typename Filters, bool Commit, typename State>
inline __attribute__((always_inline)) void barOfStreams(State* const* states, const float* values,
                                                        float* results, std::size_t count,
                                                        State* const* upcoming,
                                                        std::size_t upcomingCount,
                                                        State* const* later, std::size_t laterCount)
{
    constexpr auto NORMALISE_BARS = static_cast<std::size_t>(Lanes::NORMALISE_STEP_BARS);
    static_assert(SET_STAGE_STREAMS % NORMALISE_BARS == 0, "stages are whole steps");
    static_assert(SET_STAGE_STREAMS % Filters::STEP_BARS == 0, "stages are whole steps");
    SetStage stage;
    std::size_t outputs = 0;
    // Stage one: each stream's difference and window sum, and its bar committed, a step of
    // Starts at a time where it takes them, else a stream at a time. Each value is read before
    // results[k] is written: they may be one array.
    std::size_t first = 0;
    for (; first + Starts::STEP_STREAMS <= count; first += Starts::STEP_STREAMS) {
        if (!Starts::template fullStep<Commit>(states, values, first, stage, outputs)) {
            for (std::size_t j = first; j < first + Starts::STEP_STREAMS; ++j) {
                startBar<Commit>(*states[j], values[j], j, stage, outputs, results);
            }
        }
    }
    for (std::size_t j = first; j < count; ++j) {
        startBar<Commit>(*states[j], values[j], j, stage, outputs, results);
    }
    stage.count = outputs;
    // Stage two: the normalised differences, a full step of the lanes at a time.
    const std::size_t normaliseFull = stage.count - stage.count % NORMALISE_BARS;
    for (std::size_t at = 0; at < normaliseFull; at += NORMALISE_BARS) {
        Lanes::normaliseFullStep(stage.differences + at, stage.sumsThenNormalised + at);
    }
    for (std::size_t at = normaliseFull; at < stage.count; ++at) {
        stage.sumsThenNormalised[at] =
            normaliseBySum(stage.differences[at], stage.sumsThenNormalised[at]);
    }
    // The rings of the next call's streams and the records of the call after's are fetched
    // while these exponentials and filters run, which do not touch them.
    for (std::size_t k = 0; k < upcomingCount; ++k) {
        prefetchRing(upcoming[k]);
    }
    for (std::size_t k = 0; k < laterCount; ++k) {
        prefetchRecord(later[k]);
    }
    // Stage three: the transformed values, each full step's then smoothed by their streams'
    // filters.
    const FastestExp exponential = resolvedFastestExp();
    const std::size_t full = stage.count - stage.count % Filters::STEP_BARS;
    for (std::size_t at = 0; at < full; at += Filters::STEP_BARS) {
        Filters::template fullStep<Commit>(exponential, stage, at, states, results);
    }
    for (std::size_t at = full; at < stage.count; ++at) {
        stage.transformed[at] = inverseFisher(stage.sumsThenNormalised[at]);
        smoothOutput<Commit>(states, stage, at, results);
    }
}

// barOfStreams committing (advance) or not (peek), in the lanes in use (lanesInUse).
// upcoming[0 .. upcomingCount - 1] are the streams of the next call, whose rings are fetched,
// later[0 .. laterCount - 1] those of the call after, whose records are fetched.
void advanceStreams(StreamState* const* states, const float* values, float* results,
                    std::size_t count, StreamState* const* upcoming, std::size_t upcomingCount,
                    StreamState* const* later, std::size_t laterCount);
void peekStreams(const StreamState* const* states, const float* values, float* results,
                 std::size_t count, const StreamState* const* upcoming, std::size_t upcomingCount,
                 const StreamState* const* later, std::size_t laterCount);

}  // namespace kestrafin
