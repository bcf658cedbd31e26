#include "kestrafin/streams.hpp"

#include <stdexcept>
#include <string>

#include "stream/saved_state.h"
#include "stream/saved_streams.h"
#include "stream/stream_state.h"
#include "walk/series_overlap.h"

namespace kestrafin {

namespace {

const char* policyName(Missing missing) { return missing == Missing::skip ? "skip" : "propagate"; }

// values and results for size streams: both given, and one array or apart.
void checkArrays(const char* member, const float* values, const float* results, std::size_t size)
{
    if (size > 0 && (values == nullptr || results == nullptr)) {
        throw std::invalid_argument(std::string("kestrafin::Streams::") + member + ": " +
                                    (values == nullptr ? "values" : "results") + " is null");
    }
    if (results != values && seriesOverlap(values, results, size)) {
        throw std::invalid_argument(std::string("kestrafin::Streams::") + member +
                                    ": results must be values itself or not overlap it");
    }
}

}  // namespace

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
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        results[i] = streams_[i].update(values[i]);
    }
}

void Streams::peek(const float* values, float* results) const
{
    checkArrays("peek", values, results, streams_.size());
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        results[i] = streams_[i].peek(values[i]);
    }
}

Stream& Streams::operator[](std::size_t i) { return streams_[i]; }

const Stream& Streams::operator[](std::size_t i) const { return streams_[i]; }

void Streams::add(std::size_t count)
{
    const Stream fresh(period_, missing_);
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
        const StreamState& state = streams_[i].state();
        if (state.period != period_ || state.missing != missing_) {
            throw std::logic_error("kestrafin::Streams::save: stream " + std::to_string(i) +
                                   " has another period or policy than its set");
        }
        encodeFields(state, bytes.data() + setFieldsAt(i));
    }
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

bool operator==(const Streams& a, const Streams& b)
{
    return a.period_ == b.period_ && a.missing_ == b.missing_ && a.streams_ == b.streams_;
}

}  // namespace kestrafin
