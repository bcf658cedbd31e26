// Where a non-finite input first shows in the outputs: the bar from which a NaN value, an
// infinity, or a two-bar difference beyond the float range makes every output NaN.
//
// The rule (the outputs Kestrafin() writes, and a Stream's, under Missing::propagate): a NaN
// value makes every output NaN from its own bar, or from KESTRAFIN_FIRST_OUTPUT_BAR when it comes
// in the warm-up. An infinity makes two differences infinite, its own and the one
// DIFFERENCE_LAG bars later; an infinite difference makes its bar's output NaN, and so every
// later one, when that bar has an output, and otherwise only sets to 0 the normalised difference
// of each bar whose window holds it, leaving no output NaN.
//
// Part of the stream library (the CMake target Kestrafin::Stream, pkg-config kestrafin-stream).
#ifndef KESTRAFIN_WARM_UP_HPP
#define KESTRAFIN_WARM_UP_HPP

#include <cstdint>

namespace kestrafin {

// Bars between the two values of a difference: bar i's difference is value[i] - value[i - 2].
extern const std::uint32_t DIFFERENCE_BARS;

// What enters a series at a bar.
enum class NonFinite : std::uint8_t {
    nanValue,            // a NaN value
    infiniteValue,       // an infinity, of either sign
    infiniteDifference,  // two finite values DIFFERENCE_BARS apart whose difference overflows
};

// The first output bar (counting from 0) that makes NaN, or NO_NAN_OUTPUT when the
// warm-up takes it in.
constexpr std::uint64_t NO_NAN_OUTPUT = ~std::uint64_t{0};
std::uint64_t firstNaNOutput(NonFinite what, std::uint64_t bar);

}  // namespace kestrafin

#endif
