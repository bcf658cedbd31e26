// Kestrafin one bar at a time: the oscillator of a live series, bar for bar the bits that
// Kestrafin() writes for the whole series, at a constant cost per bar.
//
//   kestrafin::Stream stream = kestrafin::Stream::fromHistory(closes, count, 20);
//   float shown = stream.peek(lastTrade);     // the forming bar, on every tick; changes nothing
//   float value = stream.update(closedPrice); // commits the closed bar
//   std::vector<std::uint8_t> state = stream.save();   // ... a restarted process:
//   kestrafin::Stream resumed = kestrafin::Stream::restore(state.data(), state.size());
//
// Bar i of a stream (counting from 0, the first value given) returns exactly the bits that
// Kestrafin(values, period, count, results) writes to results[i], for every input: a flat
// window, NaN and infinity, huge periods. The warm-up bars 0 to KESTRAFIN_FIRST_OUTPUT_BAR - 1
// have no value and return a quiet NaN. NaN and infinity among the values reach the outputs
// exactly as in a whole call (kestrafin.h says which outputs they make NaN); a stream made with
// Missing::skip instead passes over NaN values (see Missing).
//
// Costs: update and peek take constant time and touch no heap; a stream is a plain value of
// a few hundred bytes (the 50 newest differences, two values of lag, the filter's state).
// Copying a stream forks it: the copy and the original go on independently. A stream is not
// shared between threads; const members may be called from several threads at once.
//
// Errors are reported with std::invalid_argument (the message says what was wrong); nothing here
// allocates but save, which returns a vector.

#ifndef KESTRAFIN_STREAM_HPP
#define KESTRAFIN_STREAM_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrafin.h"

namespace kestrafin {

struct StreamState;

// What a NaN value means. propagate: the host's rule, a NaN is a value like any other and makes
// every later output NaN. skip: a NaN value is not a bar: its output is a quiet NaN and the
// stream is not advanced, so each output is what Kestrafin() writes for the series of the valid
// values up to it. Only NaN is missing: an infinity is a value under either policy.
enum class Missing : std::uint8_t { propagate, skip };

class Stream {
public:
    // Bytes of a saved state (see save); docs/stream-state-format.md describes their layout.
    static constexpr std::size_t SAVED_BYTES = 460;

    // A stream before its first bar. A period of zero or less throws std::invalid_argument.
    explicit Stream(std::int32_t period, Missing missing = Missing::propagate);

    // Commits one closed bar and returns its output: a quiet NaN during the warm-up (and, under
    // Missing::skip, for a NaN value, which commits nothing).
    float update(float value);

    // What update(value) would return; changes nothing.
    float peek(float value) const;

    // Commits count bars in order, as count calls of update would, with their bits and the
    // state they leave, but a block at a time where the stream is past its warm-up and the
    // bars run long enough; results, when not null, receives each call's output. results may
    // be values itself, or not overlap it at all.
    void updateMany(const float* values, std::size_t count, float* results);

    // The number of bars committed so far.
    std::uint64_t bars() const;

    // The period the stream was made with.
    std::int32_t period() const;

    // What the stream makes of a NaN value.
    Missing missing() const;

    // The stream after the count bars of values (oldest first), as if each had been given to
    // update, computed a block at a time at the speed of a whole call. When results is given it
    // receives exactly what Kestrafin(values, period, count, results) writes: slots from
    // KESTRAFIN_FIRST_OUTPUT_BAR on, the warm-up slots left as they were. Under Missing::skip
    // that holds for the series of the valid values, scattered back to their slots, and every
    // NaN value's slot gets a quiet NaN. results must not overlap values. Throws
    // std::invalid_argument for a period of zero or less, a null values with count > 0, or
    // overlapping arrays.
    static Stream fromHistory(const float* values, std::size_t count, std::int32_t period,
                              float* results = nullptr, Missing missing = Missing::propagate);

    // The whole state as SAVED_BYTES bytes: a fixed little-endian layout with a tag, a format
    // version and a CRC-32, the same on every platform. A stream restored from them gives
    // exactly the outputs this one would (on the same platform: exp and cos may differ in the
    // last place between maths libraries). Equal streams save equal bytes.
    std::vector<std::uint8_t> save() const;

    // The stream saved in data[0 .. size - 1]. Throws std::invalid_argument, saying what is
    // wrong, for anything that is not a state this library saved: a wrong size, tag, version or
    // checksum, a period that is not positive, or fields that contradict each other. Reads
    // nothing outside data[0 .. size - 1].
    static Stream restore(const std::uint8_t* data, std::size_t size);

    Stream(const Stream& other);
    Stream& operator=(const Stream& other);
    ~Stream() = default;

    // The same state, bit for bit (period, policy, bars, values, window and filter): two equal
    // streams give the same outputs for every future bar. Which NaN a stream holds once a NaN
    // has reached it depends on the path (fromHistory or update), so such streams may differ.
    friend bool operator==(const Stream& a, const Stream& b);
    friend bool operator!=(const Stream& a, const Stream& b) { return !(a == b); }

private:
    friend class Streams;
    friend class SweepStream;
    friend struct StreamBlocks;

    explicit Stream(const StreamState& state);
    StreamState& state();
    const StreamState& state() const;

    // The library's own record of the stream (no pointers, no heap), held by value here so that
    // a copy is a fork and the header needs none of the library's internals.
    static constexpr std::size_t STATE_BYTES = 512;
    alignas(8) unsigned char state_[STATE_BYTES];
};

}  // namespace kestrafin

#endif
