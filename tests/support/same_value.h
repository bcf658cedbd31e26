#pragma once

// The project's one rule for "the same value", shared by the tests, the fuzzers and the
// benchmarks; it needs no test framework.
//
// - sameValue: the same bits, except that any NaN matches any NaN. Used wherever two different
//   paths compute the same oscillator (the block path against the bar-by-bar walk, a stream
//   against the batch, the program against the routine): which NaN an invalid operation gives
//   depends on the order of its operands, and the contract leaves the payload open.
// - identicalBits: every bit, NaN payloads included. Used where the very same code runs on the
//   same input (a repeated call, calls from several threads, the DLL against the same sources
//   linked in), which must give the very same bits.
// Where a test also demands a quiet NaN ("no value"), it says so with isQuietNaN.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestrafin::test {

inline std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatFromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A signalling-NaN pattern that no computation produces: a slot that still holds it after a
// call was not written.
const float SENTINEL = floatFromBits(0x7fa5a5a5u);

inline bool isSentinel(float value) { return bitsOf(value) == bitsOf(SENTINEL); }
inline bool isQuietNaN(float value)
{
    return std::isnan(value) && (bitsOf(value) & 0x00400000u) != 0;
}

template <typename Real>
bool sameValue(Real a, Real b)
{
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// sameValue slot by slot over count values.
template <typename Real>
bool sameValues(const Real* a, const Real* b, std::size_t count)
{
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (!sameValue(a[slot], b[slot])) {
            return false;
        }
    }
    return true;
}

template <typename Real>
bool identicalBits(const Real* a, const Real* b, std::size_t count)
{
    return count == 0 || std::memcmp(a, b, count * sizeof(Real)) == 0;
}

inline std::string describe(double value)
{
    char text[96];
    std::snprintf(text, sizeof text, "%a (%.17g, bits 0x%016llx)", value, value,
                  static_cast<unsigned long long>(bitsOf(value)));
    return text;
}

inline std::string describe(float value)
{
    char text[96];
    std::snprintf(text, sizeof text, "%a (%.9g, bits 0x%08lx)", static_cast<double>(value),
                  static_cast<double>(value), static_cast<unsigned long>(bitsOf(value)));
    return text;
}

// Distance in units in the last place between two finite doubles of the same sign.
inline std::uint64_t ulpDistance(double a, double b)
{
    const std::uint64_t x = bitsOf(a);
    const std::uint64_t y = bitsOf(b);
    return x > y ? x - y : y - x;
}

}  // namespace kestrafin::test
