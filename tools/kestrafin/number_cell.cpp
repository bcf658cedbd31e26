/*
 * Turns a cell's text into a number, a missing value or a described problem. readShortDecimal
 * settles the common cell; what it declines is trimmed, compared with the missing markers,
 * respelled with a point as decimal mark and given to std::from_chars. A range error there leads
 * to a second parse as double, which only chooses the wording. Problems come back in the Cell
 * instead of being thrown, so the caller can add the line and column.
 */
#include "number_cell.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "ascii_text.h"
#include "failure.h"
#include "short_decimal.h"

namespace kestrafin::cli {

namespace {

// Spellings of "no value" in exports: pandas and R write NA or an empty cell, databases null,
// spreadsheets #N/A or a dash.
constexpr std::string_view MISSING_MARKERS[] = {"null", "na", "n/a", "#n/a", "-", "nan"};

// Numbers up to this long are respelled on the stack; a longer one (a valid decimal may have
// any number of digits) on the heap.
constexpr std::size_t SHORT_NUMBER = 128;

Cell malformed(std::string_view text, const char* hint)
{
    Cell cell;
    cell.kind = CellKind::malformed;
    cell.problem = "malformed number " + quotedForMessage(text) + hint;
    return cell;
}

}  // namespace

Cell readCell(std::string_view text, bool decimalComma)
{
    Cell cell;
    ShortDecimal decimal;
    if (readShortDecimal(text, decimalComma ? ',' : '.', decimal)) {
        cell.kind = CellKind::number;
        cell.value = nearestFloat(decimal);
        return cell;
    }
    const std::string_view number = trimmed(text);
    if (number.empty()) {
        cell.kind = CellKind::missing;
        return cell;
    }
    // No marker begins with a digit, so a cell that does can skip the comparisons.
    const bool startsWithDigit = number[0] >= '0' && number[0] <= '9';
    for (const std::string_view marker : MISSING_MARKERS) {
        if (!startsWithDigit && equalIgnoringAsciiCase(number, marker)) {
            cell.kind = CellKind::missing;
            return cell;
        }
    }
    char onStack[SHORT_NUMBER];
    std::string onHeap;
    if (number.size() > SHORT_NUMBER) {
        onHeap.resize(number.size());
    }
    // Each character of the number yields at most one here, so a buffer of number.size() cannot
    // overflow.
    char* const spelled = number.size() > SHORT_NUMBER ? onHeap.data() : onStack;
    std::size_t length = 0;
    // from_chars accepts no leading plus, so it is dropped: with decimalComma, "+1,5" is respelled
    // "1.5".
    for (std::size_t at = number[0] == '+' ? 1 : 0; at < number.size(); ++at) {
        const char c = number[at];
        if (c == ',') {
            if (!decimalComma) {
                return malformed(text,
                                 " (a decimal comma needs --decimal-comma; digit grouping "
                                 "such as 5,000.00 is not read)");
            }
            spelled[length++] = '.';
        } else if (c == '.' && decimalComma) {
            return malformed(text,
                             " (with --decimal-comma the decimal mark is a comma; digit "
                             "grouping such as 5.000,00 is not read)");
        } else {
            spelled[length++] = c;
        }
    }
    // A lone "+" leaves nothing to parse. The second test stops "+-5", which would otherwise lose
    // its plus and be read as -5.
    if (length == 0 || (number[0] == '+' && (spelled[0] == '-' || spelled[0] == '+'))) {
        return malformed(text, "");
    }
    float value = 0.0f;
    const std::from_chars_result parsed = std::from_chars(spelled, spelled + length, value);
    // from_chars stops at the first character it cannot use, so a pointer short of the end means
    // trailing text: "12abc" stops at the a, and "1,2,3", respelled "1.2.3", at the second point.
    if (parsed.ec == std::errc::invalid_argument || parsed.ptr != spelled + length) {
        return malformed(text, "");
    }
    if (parsed.ec == std::errc::result_out_of_range) {
        // from_chars leaves value alone; a double tells an overflow from an underflow.
        double wide = 0.0;
        const std::from_chars_result widened = std::from_chars(spelled, spelled + length, wide);
        const std::string_view spelling(spelled, length);
        bool tiny = false;
        if (widened.ec == std::errc()) {
            // 1e-50 and 1e50 both fit a double, and comparing with 1 separates them.
            tiny = std::fabs(wide) < 1.0;
        } else {
            // Outside a double's range as well, the exponent's sign decides: 1e-400 is tiny, 1e400
            // is not.
            tiny = spelling.find("e-") != std::string_view::npos ||
                   spelling.find("E-") != std::string_view::npos;
        }
        cell.kind = CellKind::outOfRange;
        cell.problem = "number " + quotedForMessage(text) +
                       (tiny ? " is too small for a 32-bit float: it would read as 0"
                             : " is beyond the 32-bit float range");
        return cell;
    }
    if (std::isnan(value)) {
        cell.kind = CellKind::missing;  // nan(...) and -nan are NaN written otherwise
        return cell;
    }
    cell.kind = CellKind::number;
    cell.value = value;
    return cell;
}

}  // namespace kestrafin::cli
