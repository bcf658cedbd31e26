// Kestrafin for a universe of symbols: many independent streams of one period and one missing-
// value policy, given one bar each at a time, each bar for bar the bits of its own Stream.
//
//   kestrafin::Streams universe(5000, 20, kestrafin::Missing::skip);
//   universe.update(closes, oscillators);   // closes[i] is stream i's bar; NaN: no bar for it
//   universe.peek(lastTrades, forming);     // the forming bars; changes nothing
//   universe[17].bars();                    // one stream, as a kestrafin::Stream
//   universe.add(1);                        // a symbol listed today starts its warm-up
//   std::vector<std::uint8_t> state = universe.save();   // ... a restarted process:
//   kestrafin::Streams resumed = kestrafin::Streams::restore(state.data(), state.size());
//
// Stream i of a set gives exactly what a Stream of the same period and policy given the same
// values gives: update(values, results) writes results[i] = stream[i].update(values[i]). The set
// runs the bars of its streams side by side, so a bar of the whole set costs much less than as
// many single updates. update and peek touch no heap.
//
// A set is not shared between threads while it changes; const members may be called from
// several threads at once. Errors are reported with std::invalid_argument.

#ifndef KESTRAFIN_STREAMS_HPP
#define KESTRAFIN_STREAMS_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrafin/stream.hpp"

namespace kestrafin {

class Streams {
public:
    // count streams before their first bar. A period of zero or less throws
    // std::invalid_argument.
    Streams(std::size_t count, std::int32_t period, Missing missing = Missing::propagate);

    std::size_t size() const;
    std::int32_t period() const;
    Missing missing() const;

    // Commits values[i] as the next bar of stream i, for every i below size(), and writes its
    // output to results[i]: a quiet NaN during a stream's warm-up and, under Missing::skip, for
    // a NaN value, which commits nothing to that stream. results may be values itself, or not
    // overlap it at all. Throws std::invalid_argument for a null array when size() > 0, or
    // arrays that overlap in part.
    void update(const float* values, float* results);

    // What update(values, results) would write; changes nothing.
    void peek(const float* values, float* results) const;

    // Stream i (i below size()), to read, save, fork or update on its own. A stream assigned
    // through it must keep the set's period and policy: save refuses a set that mixes them.
    Stream& operator[](std::size_t i);
    const Stream& operator[](std::size_t i) const;

    // count new streams at the end, before their first bar.
    void add(std::size_t count);

    // A copy of stream at the end, as it stands. Throws std::invalid_argument if its period or
    // policy is not the set's.
    void add(const Stream& stream);

    // The whole set as one block of bytes: a fixed little-endian layout with a tag, a format
    // version and a CRC-32 (docs/stream-state-format.md), 28 bytes and 440 a stream. Throws
    // std::logic_error if a stream assigned through operator[] has another period or policy.
    std::vector<std::uint8_t> save() const;

    // The set saved in data[0 .. size - 1]. Throws std::invalid_argument, saying what is wrong
    // (and for a stream's fields, which stream), for anything that is not a set this library
    // saved. Reads nothing outside data[0 .. size - 1].
    static Streams restore(const std::uint8_t* data, std::size_t size);

    // The same period, policy and streams, each the same state (Stream's operator==).
    friend bool operator==(const Streams& a, const Streams& b);
    friend bool operator!=(const Streams& a, const Streams& b) { return !(a == b); }

private:
    // A stream's record, reached without a call for each of many streams.
    static StreamState& stateOf(Stream& stream);
    static const StreamState& stateOf(const Stream& stream);
    template <typename Set, typename Step>
    static void advanceAll(Set& streams, const float* values, float* results, Step step);

    std::int32_t period_;
    Missing missing_;
    std::vector<Stream> streams_;
};

}  // namespace kestrafin

#endif
