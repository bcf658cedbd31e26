// Precision: the significand (at most 2^24) and 10^scale (scale at most 10, 5^10 < 2^24) are
// both exact in a float, so one float division rounds their quotient once, to nearest-even:
// the float std::from_chars gives for the same text. Printing relies on FLT_DIG = 6: distinct
// decimals of at most six significant digits read as distinct floats, so such a decimal, less
// its trailing zeros, is the only shortest text that reads back to its float.

#include "short_decimal.h"

namespace kestrafin::cli {

namespace {

// The largest significand read here: every whole number up to 2^24 is exact in a float.
constexpr std::uint32_t MAX_SIGNIFICAND = std::uint32_t{1} << 24;
// The largest scale: 10^10 is the largest power of ten exact in a float.
constexpr std::uint8_t MAX_SCALE = 10;
// Significant digits that always survive a float and back (FLT_DIG).
constexpr std::size_t FLOAT_DIGITS = 6;
// Digits before the mark that writeShortest writes: below 10^7 < 2^24, every whole part is
// exact, so the fixed form holds no digit the float does not.
constexpr std::size_t MAX_WHOLE_DIGITS = 7;
// What a scientific form adds to its digits: "e-dd" (every exponent here has two digits).
constexpr std::size_t EXPONENT_CHARS = 4;

constexpr float POWERS_OF_TEN[MAX_SCALE + 1] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

}  // namespace

bool readShortDecimal(std::string_view text, char mark, ShortDecimal& decimal)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    decimal.negative = at < end && *at == '-';
    at += decimal.negative ? 1 : 0;
    std::uint64_t significand = 0;
    const char* const wholeBegin = at;
    const char* firstDigit = nullptr;  // of the whole part, past its leading zeros
    while (at < end && static_cast<unsigned char>(*at - '0') < 10) {
        significand = significand * 10 + static_cast<unsigned>(*at - '0');
        if (significand > MAX_SIGNIFICAND) {
            return false;
        }
        firstDigit = firstDigit == nullptr && *at != '0' ? at : firstDigit;
        ++at;
    }
    if (at == wholeBegin) {
        return false;  // "", "-", ".5" and every non-number: the general reader says which
    }
    decimal.whole = firstDigit == nullptr
                        ? std::string_view()
                        : std::string_view(firstDigit, std::size_t(at - firstDigit));
    std::size_t scale = 0;
    const char* fractionBegin = at;
    const char* lastDigit = at;  // one past the fraction's last digit other than 0
    if (at < end && *at == mark) {
        fractionBegin = lastDigit = ++at;
        while (at < end && static_cast<unsigned char>(*at - '0') < 10) {
            significand = significand * 10 + static_cast<unsigned>(*at - '0');
            if (significand > MAX_SIGNIFICAND) {
                return false;
            }
            ++at;
            lastDigit = at[-1] != '0' ? at : lastDigit;
        }
        scale = static_cast<std::size_t>(at - fractionBegin);
        if (scale == 0 || scale > MAX_SCALE) {
            return false;
        }
    }
    if (at != end) {
        return false;
    }
    decimal.fraction = std::string_view(fractionBegin, std::size_t(lastDigit - fractionBegin));
    decimal.significand = static_cast<std::uint32_t>(significand);
    decimal.scale = static_cast<std::uint8_t>(scale);
    return true;
}

float nearestFloat(const ShortDecimal& decimal)
{
    const float magnitude = static_cast<float>(decimal.significand) / POWERS_OF_TEN[decimal.scale];
    return decimal.negative ? -magnitude : magnitude;
}

char* writeShortest(const ShortDecimal& decimal, char* into)
{
    const std::string_view whole = decimal.whole;
    const std::string_view fraction = decimal.fraction;
    if (decimal.significand == 0 || whole.size() > MAX_WHOLE_DIGITS) {
        return nullptr;
    }
    std::size_t significant = whole.size() + fraction.size();
    if (whole.empty()) {
        significant -= fraction.find_first_not_of('0');  // 0.05: one significant digit
    } else if (fraction.empty()) {
        significant -= whole.size() - 1 - whole.find_last_not_of('0');  // 500: one
    }
    if (significant > FLOAT_DIGITS) {
        return nullptr;
    }
    // std::to_chars takes the fixed form unless the scientific one is shorter.
    const std::size_t fixedChars =
        (whole.empty() ? 1 : whole.size()) + (fraction.empty() ? 0 : 1 + fraction.size());
    const std::size_t scientificChars = significant + (significant > 1 ? 1 : 0) + EXPONENT_CHARS;
    if (fixedChars > scientificChars) {
        return nullptr;
    }
    char* at = into;
    *at = '-';
    at += decimal.negative ? 1 : 0;
    // A few bytes each: copied here rather than by a call.
    const auto copy = [&at](std::string_view digits) {
        for (const char digit : digits) {
            *at++ = digit;
        }
    };
    if (whole.empty()) {
        *at++ = '0';
    } else {
        copy(whole);
    }
    if (!fraction.empty()) {
        *at++ = '.';
        copy(fraction);
    }
    return at;
}

}  // namespace kestrafin::cli
