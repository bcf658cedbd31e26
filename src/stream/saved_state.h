#pragma once

// A stream's state as bytes, the same on every platform: docs/stream-state-format.md gives the
// layout. Only what cannot be derived is kept: the filter's coefficients follow from the period,
// and the window's sum is formed afresh from its differences when the state is restored.

#include <cstddef>
#include <cstdint>

#include "stream/stream_state.h"

namespace kestrafin {

constexpr std::size_t SAVED_STATE_BYTES = 460;

// Writes SAVED_STATE_BYTES bytes.
void encodeState(const StreamState& state, std::uint8_t* bytes);

// The state in bytes[0 .. size - 1]; throws std::invalid_argument, saying what is wrong, for
// anything encodeState did not write.
StreamState decodeState(const std::uint8_t* bytes, std::size_t size);

}  // namespace kestrafin
