/*
 * Holds many streams of one period and one missing-value policy and advances them together, one
 * value in and one result out per stream. Both update and peek check their arrays, then pass
 * through advanceAll, which hands the step function batches of pointers to the streams' records.
 * Saving writes one header for the set and then each stream's fields, and restoring rebuilds the
 * set from the decoded records. Since the period and policy are stored once for the set, adding a
 * stream and saving both compare each stream with them.
 */
#include "kestrafin/streams.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "stream/saved_state.h"
#include "stream/saved_streams.h"
#include "stream/set_bar.h"
#include "stream/stream_state.h"
#include "walk/series_overlap.h"

namespace kestrafin {

namespace {

// Gives a verb stem to which add's message appends an s, as in "that skips them" or "that
// propagates NaN values".
const char* policyName(Missing missing) { return missing == Missing::skip ? "skip" : "propagate"; }

// values and results for size streams: both given, and one array or apart.
void checkArrays(const char* member, const float* values, const float* results, std::size_t size)
{
    // An empty set may be given null arrays, as nothing is read or written.
    if (size > 0 && (values == nullptr || results == nullptr)) {
        throw std::invalid_argument(std::string("kestrafin::Streams::") + member + ": " +
                                    (values == nullptr ? "values" : "results") + " is null");
    }
    // Results equal to values pass, since stream i then reads and writes the same element. With a
    // shifted overlap, one stage's results could replace values that a later stage has yet to
    // read.
    if (results != values && seriesOverlap(values, results, size)) {
        throw std::invalid_argument(std::string("kestrafin::Streams::") + member +
                                    ": results must be values itself or not overlap it");
    }
}

}  // namespace

// As Stream::state, here where it can be inlined.
StreamState& Streams::stateOf(Stream& stream)
{
    return *std::launder(reinterpret_cast<StreamState*>(stream.state_));
}

const StreamState& Streams::stateOf(const Stream& stream)
{
    return *std::launder(reinterpret_cast<const StreamState*>(stream.state_));
}

// Runs step (advanceStreams or peekStreams) over streams a stage at a time, each stage
// fetching the rings of the next and the records of the one after.
template <typename Set, typename Step>
void Streams::advanceAll(Set& streams, const float* values, float* results, Step step)
{
    using State = std::remove_reference_t<decltype(stateOf(streams[0]))>;
    constexpr std::size_t AHEAD = 3;  // this stage, the next and the one after
    // Stage s keeps its pointers in row s % 3, so moving on a stage copies no pointers.
    State* stages[AHEAD][SET_STAGE_STREAMS];
    // Past the last stream the count is 0, so the final stages have nothing further to fetch.
    const auto gather = [&](State** states, std::size_t first) {
        if (first >= streams.size()) {
            return std::size_t{0};
        }
        const std::size_t count = std::min(SET_STAGE_STREAMS, streams.size() - first);
        for (std::size_t k = 0; k < count; ++k) {
            states[k] = &stateOf(streams[first + k]);
        }
        return count;
    };
    // The loop gathers only the stage two ahead, so the first two are gathered before it.
    std::size_t count = gather(stages[0], 0);
    std::size_t upcomingCount = gather(stages[1], SET_STAGE_STREAMS);
    for (std::size_t first = 0; first < streams.size(); first += SET_STAGE_STREAMS) {
        const std::size_t stageIndex = first / SET_STAGE_STREAMS;
        State** states = stages[stageIndex % AHEAD];
        State** upcoming = stages[(stageIndex + 1) % AHEAD];
        State** later = stages[(stageIndex + 2) % AHEAD];
        // This reuses the row of the stage just finished: at stage 1 the rows are 1, 2 and 0, and
        // row 0 was stage 0's.
        const std::size_t laterCount = gather(later, first + 2 * SET_STAGE_STREAMS);
        step(states, values + first, results + first, count, upcoming, upcomingCount, later,
             laterCount);
        count = upcomingCount;
        upcomingCount = laterCount;
    }
}

// The period comes from a temporary Stream, so one that Stream's constructor throws on also stops
// the set. Both members must be set before add, which reads them.
Streams::Streams(std::size_t count, std::int32_t period, Missing missing)
    : period_(Stream(period, missing).period()), missing_(missing)
{
    add(count);
}

std::size_t Streams::size() const { return streams_.size(); }

std::int32_t Streams::period() const { return period_; }

Missing Streams::missing() const { return missing_; }

void Streams::update(const float* values, float* results)
{
    checkArrays("update", values, results, streams_.size());
    advanceAll(streams_, values, results, advanceStreams);
}

// The set is const here, so stateOf yields pointers to const records.
void Streams::peek(const float* values, float* results) const
{
    checkArrays("peek", values, results, streams_.size());
    advanceAll(streams_, values, results, peekStreams);
}

// The caller can assign a stream of another period through this reference, which is why save
// checks again.
Stream& Streams::operator[](std::size_t i) { return streams_[i]; }

const Stream& Streams::operator[](std::size_t i) const { return streams_[i]; }

void Streams::add(std::size_t count)
{
    const Stream fresh(period_, missing_);
    // Reserving first means a failed allocation throws before any stream is added.
    streams_.reserve(streams_.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        streams_.push_back(fresh);
    }
}

void Streams::add(const Stream& stream)
{
    if (stream.period() != period_ || stream.missing() != missing_) {
        throw std::invalid_argument(
            "kestrafin::Streams::add: a stream of period " + std::to_string(stream.period()) +
            " that " + policyName(stream.missing()) + "s NaN values, in a set of period " +
            std::to_string(period_) + " that " + policyName(missing_) + "s them");
    }
    streams_.push_back(stream);
}

std::vector<std::uint8_t> Streams::save() const
{
    std::vector<std::uint8_t> bytes(savedSetBytes(streams_.size()));
    encodeSetHeader(period_, missing_, streams_.size(), bytes.data());
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        const StreamState& state = stateOf(streams_[i]);
        if (state.period != period_ || state.missing != missing_) {
            throw std::logic_error("kestrafin::Streams::save: stream " + std::to_string(i) +
                                   " has another period or policy than its set");
        }
        encodeFields(state, bytes.data() + setFieldsAt(i));
    }
    // Sealing takes the whole buffer, so it must follow the header and every stream's fields.
    sealSet(bytes.data(), bytes.size());
    return bytes;
}

Streams Streams::restore(const std::uint8_t* data, std::size_t size)
{
    DecodedSet decoded = decodeSet(data, size);
    Streams set(0, decoded.period, decoded.missing);
    set.streams_.reserve(decoded.states.size());
    for (const StreamState& state : decoded.states) {
        set.streams_.push_back(Stream(state));
    }
    return set;
}

// Two empty sets still differ if their periods or policies do.
bool operator==(const Streams& a, const Streams& b)
{
    return a.period_ == b.period_ && a.missing_ == b.missing_ && a.streams_ == b.streams_;
}

}  // namespace kestrafin
