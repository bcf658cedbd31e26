#pragma once

// Exact comparison of floating-point values by their bits, with failures shown in hex and decimal.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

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

// The same bits, or both NaN: which NaN an invalid operation yields is the processor's choice.
template <typename Real>
::testing::AssertionResult sameBits(const char* actualText, const char* expectedText, Real actual,
                                    Real expected)
{
    if (bitsOf(actual) == bitsOf(expected) || (std::isnan(actual) && std::isnan(expected))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actualText << " is " << describe(actual) << ",\n"
                                         << expectedText << " is " << describe(expected);
}

// Distance in units in the last place between two finite doubles of the same sign.
inline std::uint64_t ulpDistance(double a, double b)
{
    const std::uint64_t x = bitsOf(a);
    const std::uint64_t y = bitsOf(b);
    return x > y ? x - y : y - x;
}

}  // namespace kestrafin::test

#define EXPECT_SAME_BITS(actual, expected) \
    EXPECT_PRED_FORMAT2(::kestrafin::test::sameBits, actual, expected)
