#pragma once

#include <cstddef>

namespace kestrafin::cli {

// Writes the text std::to_chars(into, end, value) gives, the shortest that reads back to value,
// for a value of magnitude from 2^-10 to just below 2 (the oscillator's own range, nearly all of
// it), and returns its end; returns nullptr, writing nothing, for any other value. into has room
// for SHORTEST_FLOAT_CHARS.
char* writeShortestNearOne(float value, char* into);

// The longest text writeShortestNearOne writes: "-0.000" and ten digits.
constexpr std::size_t SHORTEST_FLOAT_CHARS = 16;

}  // namespace kestrafin::cli
