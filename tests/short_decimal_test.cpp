// The program's short decimals against the general conversions they stand in for: the float
// std::from_chars reads and the text std::to_chars writes, on a table of edge cases and on
// every price in cents to 100,000.00 and every tick of 0.0001 to 10.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "short_decimal.h"
#include "support/same_value.h"

namespace kestrafin::test {
namespace {

using cli::ShortDecimal;

std::string generalText(float value)
{
    // to_chars writes no terminating zero, so the length comes from its end pointer. 64 characters
    // are far more than the shortest text of a float needs, so the error code is not looked at.
    char text[64];
    const char* const end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
}

// What the short path does with text: false where it leaves it to the general reader.
void expectAsGeneral(std::string_view text, char mark)
{
    SCOPED_TRACE(std::string(text));
    ShortDecimal decimal;
    // A failed ASSERT returns from this helper alone, so a caller's loop goes on to its next text.
    ASSERT_TRUE(cli::readShortDecimal(text, mark, decimal));
    std::string spelled(text);
    if (mark == ',') {
        // from_chars knows no mark but the point, so "49,81" becomes "49.81". Text passed with the
        // mark ',' has to contain a comma, since find's result is used as an index directly.
        spelled[spelled.find(',')] = '.';
    }
    float general = 0.0f;
    const std::from_chars_result parsed =
        std::from_chars(spelled.data(), spelled.data() + spelled.size(), general);
    ASSERT_EQ(parsed.ec, std::errc());
    const float value = cli::nearestFloat(decimal);
    ASSERT_TRUE(sameValue(value, general)) << std::hexfloat << value << " " << general;
    char written[cli::SHORT_DECIMAL_CHARS];
    const char* const end = cli::writeShortest(decimal, written);
    // Null means the writer leaves this value to to_chars, as for 0.0001, and is no failure; the
    // value read has already been compared by then.
    if (end != nullptr) {
        ASSERT_EQ(std::string(written, static_cast<std::size_t>(end - written)),
                  generalText(value));
    }
}

TEST(ShortDecimal, ReadsAndWritesAsTheGeneralConversions)
{
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"100.23", "a price"},
        {"100.00", "trailing zeros are dropped: 100"},
        {"-0", "minus zero (written by to_chars)"},
        {"0.000", "zero"},
        {"007.50", "leading zeros"},
        {"0.001", "fixed and scientific are as long: fixed"},
        {"0.0001", "scientific is shorter: left to to_chars"},
        {"1000000", "1e+06 is shorter"},
        {"123456", "six digits"},
        {"1234567", "seven digits: to_chars may find a shorter text"},
        {"16777216", "2^24, the largest significand"},
        {"0.0000012345", "ten digits after the mark"},
        {"9999999", "the largest whole part written"},
        {"-5.5", "negative"},
        {"3.402823", "seven significant digits: left to to_chars"},
        {"0.000123456", "as long as its scientific form: the longest text written"},
        {"-0.0123", "a sign and a zero before the point, eight characters"},
        {"-10", "three characters"},
        {"7", "one character"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        expectAsGeneral(row.text, '.');
    }
    expectAsGeneral("49,81", ',');
    expectAsGeneral("-00,50", ',');  // the point after the zero that stands for the whole part
}

TEST(ShortDecimal, LeavesEverythingElseToTheGeneralReader)
{
    // 16777217 is 2^24 + 1, one past the largest significand accepted above, and 0.12345678901 has
    // eleven digits after the mark, one more than the ten accepted there.
    for (const char* text : {"", "-", "+1", " 1", "1 ", ".5", "5.", "1e5", "1,5", "16777217",
                             "0.12345678901", "1.5.", "--1", "nan", "inf", "1_0"}) {
        ShortDecimal decimal;
        EXPECT_FALSE(cli::readShortDecimal(text, '.', decimal)) << text;
    }
    ShortDecimal decimal;
    EXPECT_FALSE(cli::readShortDecimal("1.5", ',', decimal)) << "a point under a decimal comma";
}

TEST(ShortDecimal, EveryCentAndTickAsTheGeneralConversions)
{
    char text[32];
    // Counting in whole cents keeps the texts exact, with no rounding carried along: 123456 prints
    // as 1234.56, 5 as 0.05 through the zero padding, and the last, 10000000, as 100000.00.
    for (int cents = 0; cents <= 10000000; ++cents) {
        std::snprintf(text, sizeof text, "%d.%02d", cents / 100, cents % 100);
        expectAsGeneral(text, '.');
    }
    // Four padded decimals: 5 prints as 0.0005, 12345 as 1.2345 and the last as 10.0000.
    for (int ticks = 0; ticks <= 100000; ++ticks) {
        std::snprintf(text, sizeof text, "%d.%04d", ticks / 10000, ticks % 10000);
        expectAsGeneral(text, '.');
    }
}

}  // namespace
}  // namespace kestrafin::test
