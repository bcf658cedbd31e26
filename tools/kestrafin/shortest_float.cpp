// Precision: no floating-point operation. A float of the range is m * 2^e exactly (m < 2^24,
// e from -33 to -23); the reals that read back to it lie between the halfway points to its
// neighbours, (4m - 2) and (4m + 2) times 2^(e - 2) ((4m - 1) below a power of two), both
// included when m is even (ties round to even). A decimal d * 10^-k lies there iff
// low * 10^k <= d * 2^(2 - e) <= high * 10^k: whole numbers below 2^26 * 10^10 < 2^60, compared
// exactly in 64 bits.

#include "shortest_float.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrafin::cli {

namespace {

constexpr int SIGNIFICAND_BITS = 23;
constexpr std::uint32_t HIDDEN_BIT = std::uint32_t{1} << SIGNIFICAND_BITS;
constexpr std::uint32_t EXPONENT_MASK = 0xff;
constexpr std::uint32_t SIGN_BIT = std::uint32_t{1} << 31;
// The biased exponents of the range: 2^-10 (117) to [1, 2) (127).
constexpr std::uint32_t FIRST_EXPONENT = 117;
constexpr std::uint32_t LAST_EXPONENT = 127;
constexpr std::size_t EXPONENTS = LAST_EXPONENT - FIRST_EXPONENT + 1;
// A value is (4m) * 2^-shift with shift = SHIFT_BASE - biased exponent: 152 = 127 + 23 + 2.
constexpr int SHIFT_BASE = 152;
// The most fraction digits a float of the range needs: its grid of 2^-33 is finer than 10^-9
// but not 10^-10.
constexpr int MOST_FRACTION_DIGITS = 10;

constexpr std::uint64_t POWERS_OF_TEN[MOST_FRACTION_DIGITS + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};

// For each exponent of the range, the fraction digits at which a decimal surely lies within the
// bounds: the first whose step 10^-digits is no wider than they are (4 units of 2^-shift).
struct SureDigits {
    int digits[EXPONENTS];
};

constexpr SureDigits sureDigits()
{
    SureDigits sure{};
    for (std::size_t exponent = 0; exponent < EXPONENTS; ++exponent) {
        const int shift = SHIFT_BASE - static_cast<int>(FIRST_EXPONENT + exponent);
        int digits = 0;
        while ((POWERS_OF_TEN[digits] << 2) < (std::uint64_t{1} << shift)) {
            ++digits;
        }
        sure.digits[exponent] = digits;
    }
    return sure;
}

constexpr SureDigits SURE_DIGITS = sureDigits();
static_assert(SURE_DIGITS.digits[0] <= MOST_FRACTION_DIGITS);

// The bounds, in units of 2^-shift, and whether they are themselves read as the float.
struct Bounds {
    std::uint64_t low;
    std::uint64_t high;
    int shift;
    bool included;
};

// The least and greatest d with d * 10^-digits within the bounds; none when least > greatest.
struct Candidates {
    std::uint64_t least;
    std::uint64_t greatest;
};

Candidates candidatesAt(const Bounds& bounds, int digits)
{
    const std::uint64_t low = bounds.low * POWERS_OF_TEN[digits];
    const std::uint64_t high = bounds.high * POWERS_OF_TEN[digits];
    const std::uint64_t grid = (std::uint64_t{1} << bounds.shift) - 1;
    std::uint64_t least = low >> bounds.shift;
    std::uint64_t greatest = high >> bounds.shift;
    // Bitwise rather than || and &&: which way these go depends on the digits, and branches
    // on them would mispredict.
    const std::uint64_t excluded = bounds.included ? 0 : 1;
    least += static_cast<std::uint64_t>((low & grid) != 0) | excluded;
    // high is a positive multiple of the grid when on it, so greatest is at least 1 then.
    greatest -= static_cast<std::uint64_t>((high & grid) == 0) & excluded;
    return {least, greatest};
}

constexpr char PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight digits in the lanes of one 64-bit word: each step divides every lane at once by a
// multiply and a shift that is exact over the lane's range (v / 100 = v * 10486 >> 20 for
// v < 10^4, v / 10 = v * 103 >> 10 for v < 100), its products staying inside the lane.
constexpr std::uint64_t HALF_OF_EIGHT = 10000;
constexpr std::uint64_t BY_100_FACTOR = 10486;
constexpr int BY_100_SHIFT = 20;
constexpr std::uint64_t BY_10_FACTOR = 103;
constexpr int BY_10_SHIFT = 10;
constexpr std::uint64_t HUNDREDS_MASK = 0x0000007f0000007f;  // quotients below 100 in 32-bit lanes
constexpr std::uint64_t TENS_MASK = 0x000f000f000f000f;      // quotients below 10 in 16-bit lanes
constexpr std::uint64_t ASCII_ZEROS = 0x3030303030303030;    // '0' in every byte

// value (below 10^8) as eight digits, zero-padded, the first digit in the lowest byte.
std::uint64_t eightDigits(std::uint64_t value)
{
    // 32-bit lanes: the first four digits, then the last four.
    std::uint64_t lanes = (value / HALF_OF_EIGHT) | ((value % HALF_OF_EIGHT) << 32);
    const std::uint64_t hundreds = ((lanes * BY_100_FACTOR) >> BY_100_SHIFT) & HUNDREDS_MASK;
    // 16-bit lanes: each pair of digits below 100.
    lanes = ((lanes - hundreds * 100) << 16) | hundreds;
    const std::uint64_t tens = ((lanes * BY_10_FACTOR) >> BY_10_SHIFT) & TENS_MASK;
    // Bytes: each digit.
    lanes = ((lanes - tens * 10) << 8) | tens;
    return lanes | ASCII_ZEROS;
}

// value (below 10^10) as ten digits, zero-padded: a pair from the table, then eight in lanes.
void writeTenDigits(std::uint64_t value, char* into)
{
    constexpr std::uint64_t EIGHT = 100000000;
    const std::uint64_t pair = value / EIGHT * 2;
    into[0] = PAIRS[pair];
    into[1] = PAIRS[pair + 1];
    // Byte by byte from the lowest, whatever the machine's byte order: the compiler joins the
    // stores into one where the order allows.
    const std::uint64_t digits = eightDigits(value % EIGHT);
    for (std::size_t byte = 0; byte < sizeof digits; ++byte) {
        into[2 + byte] = static_cast<char>(digits >> (8 * byte));
    }
}

}  // namespace

char* writeShortestNearOne(float value, char* into)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t biased = (bits >> SIGNIFICAND_BITS) & EXPONENT_MASK;
    if (biased < FIRST_EXPONENT || biased > LAST_EXPONENT) {
        return nullptr;
    }
    const std::uint32_t m = (bits & (HIDDEN_BIT - 1)) | HIDDEN_BIT;
    const std::uint64_t middle = std::uint64_t{m} << 2;
    const Bounds bounds{middle - (m == HIDDEN_BIT ? 1 : 2), middle + 2,
                        SHIFT_BASE - static_cast<int>(biased), (m & 1) == 0};
    // At SURE_DIGITS (at least 7) a decimal surely lies within the bounds, which are then less
    // than ten steps of 10^-sure apart: so at most one decimal of any fewer digits does, a
    // multiple of ten steps at one digit fewer, of a hundred at two. One digit fewer is common
    // and taken without a branch (which its data-dependent outcome would mispredict); two fewer
    // is rare, and only then does the search walk on.
    const int sure = SURE_DIGITS.digits[biased - FIRST_EXPONENT];
    const Candidates candidates = candidatesAt(bounds, sure);
    // The candidate nearest the float itself (the one std::to_chars writes), ties to even.
    const std::uint64_t exact = middle * POWERS_OF_TEN[sure];
    std::uint64_t nearest = exact >> bounds.shift;
    const std::uint64_t rest = exact & ((std::uint64_t{1} << bounds.shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (bounds.shift - 1);
    nearest += static_cast<std::uint64_t>(rest > half) |
               (static_cast<std::uint64_t>(rest == half) & nearest & 1);
    nearest = std::clamp(nearest, candidates.least, candidates.greatest);
    const std::uint64_t tens = candidates.greatest / 10;
    const std::uint64_t tenFits = tens * 10 >= candidates.least ? 1 : 0;
    // Selected by masks, without a branch (see candidatesAt).
    const std::uint64_t tenMask = 0 - tenFits;
    int digits = sure - static_cast<int>(tenFits);
    std::uint64_t d = (tens & tenMask) | (nearest & ~tenMask);
    // A multiple of a hundred within the bounds is a multiple of ten there too.
    if (tens / 10 * 100 >= candidates.least) {
        std::uint64_t step = 100;
        while (digits > 0 && candidates.greatest / step * step >= candidates.least) {
            --digits;
            d = candidates.greatest / step;
            step *= 10;
        }
    }

    char* at = into;
    *at = '-';
    at += (bits & SIGN_BIT) != 0 ? 1 : 0;
    const auto fraction = static_cast<std::size_t>(digits);
    // Below 1 the decimal is 0.ddd; from 1 on (below 2) it is 1.ddd, or 1.
    const std::uint64_t whole = biased == LAST_EXPONENT ? 1 : 0;
    const std::uint64_t fractionDigits = d - whole * POWERS_OF_TEN[fraction];
    // std::to_chars takes the fixed form unless the scientific one is shorter. Below 1 with z
    // zeros after the point and n digits, they are z + n + 2 against n + 5 (n + 4 for n = 1):
    // only a single digit after three zeros or more (9e-04) is shorter in scientific form.
    const bool scientific = whole == 0 && d < 10 && fraction >= 4;
    if (!scientific) {
        *at++ = static_cast<char>('0' + whole);
        if (fraction == 0) {
            return at;
        }
        *at++ = '.';
        // The digits and zeros after them to ten places, written whole: the first are kept.
        writeTenDigits(fractionDigits * POWERS_OF_TEN[MOST_FRACTION_DIGITS - fraction], at);
        return at + fraction;
    }
    *at++ = static_cast<char>('0' + d);
    const std::size_t exponent = fraction;  // d * 10^-fraction, fraction at most 10
    *at++ = 'e';
    *at++ = '-';
    *at++ = static_cast<char>('0' + exponent / 10);
    *at++ = static_cast<char>('0' + exponent % 10);
    return at;
}

}  // namespace kestrafin::cli
