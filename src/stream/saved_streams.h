#pragma once

// A set of streams as one block of bytes, the same on every platform: docs/stream-state-format.md
// gives the layout. Each stream's fields are those of a saved stream (saved_state.h); the set
// holds its period and policy once, and one checksum covers everything.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrafin/stream.hpp"
#include "stream/saved_state.h"
#include "stream/stream_state.h"

namespace kestrafin {

// The tag, version, window length, period, policy and count before the streams' fields.
constexpr std::size_t SET_HEADER_BYTES = 24;
constexpr std::size_t SET_CHECKSUM_BYTES = 4;

// The bytes of a saved set of count streams.
constexpr std::size_t savedSetBytes(std::size_t count)
{
    return SET_HEADER_BYTES + count * SAVED_FIELDS_BYTES + SET_CHECKSUM_BYTES;
}

// Where stream i's fields go in a saved set.
constexpr std::size_t setFieldsAt(std::size_t i)
{
    return SET_HEADER_BYTES + i * SAVED_FIELDS_BYTES;
}

// Writes the set's header into bytes, whose size is savedSetBytes(count).
void encodeSetHeader(std::int32_t period, Missing missing, std::size_t count, std::uint8_t* bytes);

// Writes the checksum of a saved set whose header and fields are written.
void sealSet(std::uint8_t* bytes, std::size_t size);

// A set read back: its period, its policy and the states of its streams.
struct DecodedSet {
    std::int32_t period;
    Missing missing;
    std::vector<StreamState> states;
};

// The set in bytes[0 .. size - 1]; throws std::invalid_argument, saying what is wrong, for
// anything a set's save did not write.
DecodedSet decodeSet(const std::uint8_t* bytes, std::size_t size);

}  // namespace kestrafin
