#pragma once

// A stream's state as bytes, the same on every platform: docs/stream-state-format.md gives the
// layout. Only what cannot be derived is kept: the filter's coefficients follow from the period,
// and the window's sum is formed afresh from its differences when the state is restored.

#include <cstddef>
#include <cstdint>

#include "kestrafin/stream.hpp"
#include "stream/stream_state.h"

namespace kestrafin {

constexpr std::size_t SAVED_STATE_BYTES = 460;
// A stream's own fields, from its bar count to its window: bytes 16 to 455 of a saved stream,
// and what a saved set holds for each of its streams.
constexpr std::size_t SAVED_FIELDS_BYTES = 440;

// The policy as the formats write it.
constexpr std::uint32_t PROPAGATE_CODE = 0;
constexpr std::uint32_t SKIP_CODE = 1;

inline std::uint32_t missingCode(Missing missing)
{
    return missing == Missing::skip ? SKIP_CODE : PROPAGATE_CODE;
}

// Writes SAVED_STATE_BYTES bytes.
void encodeState(const StreamState& state, std::uint8_t* bytes);

// The state in bytes[0 .. size - 1]; throws std::invalid_argument, saying what is wrong, for
// anything encodeState did not write.
StreamState decodeState(const std::uint8_t* bytes, std::size_t size);

// Writes SAVED_FIELDS_BYTES bytes: the state's fields but its period and policy.
void encodeFields(const StreamState& state, std::uint8_t* fields);

// Which stream of a saved set a stream's fields are, for the message that refuses them.
constexpr std::size_t NOT_IN_A_SET = static_cast<std::size_t>(-1);

// The state of period and missing whose fields encodeFields wrote to fields[0 ..
// SAVED_FIELDS_BYTES - 1]; period is positive. Throws std::invalid_argument naming the field
// that contradicts the others, and the stream of a set when setIndex is not NOT_IN_A_SET.
StreamState decodeFields(const std::uint8_t* fields, std::int32_t period, Missing missing,
                         std::size_t setIndex);

}  // namespace kestrafin
