#pragma once

// GoogleTest's form of the rule in same_value.h: failures show both values in hex and decimal.

#include <gtest/gtest.h>

#include "support/same_value.h"

namespace kestrafin::test {

template <typename Real>
::testing::AssertionResult sameBits(const char* actualText, const char* expectedText, Real actual,
                                    Real expected)
{
    if (sameValue(actual, expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actualText << " is " << describe(actual) << ",\n"
                                         << expectedText << " is " << describe(expected);
}

}  // namespace kestrafin::test

// The same bits, or both NaN (sameValue).
#define EXPECT_SAME_BITS(actual, expected) \
    EXPECT_PRED_FORMAT2(::kestrafin::test::sameBits, actual, expected)
