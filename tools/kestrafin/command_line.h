#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrafin::cli {

// A column chosen by its header name (matched without regard to case or surrounding spaces),
// or by its position when number is set (1 for the first).
struct ColumnChoice {
    std::string name;
    std::size_t number = 0;
    bool byNumber() const { return number > 0; }
};

enum class MissingValues {
    error,      // a missing cell stops the program
    carry,      // the previous bar's value stands in
    propagate,  // a NaN enters the series (the library's Missing::propagate)
    skip,       // the row is no bar: written with an empty oscillator, the series not advanced
};

struct Options {
    bool help = false;
    bool version = false;
    // --period: one period, or several (a list or ranges), each an output column in this order.
    std::vector<std::int32_t> periods;
    std::optional<ColumnChoice> column;  // set only when --column or --column-number was given
    std::vector<ColumnChoice> keys;      // --key and --key-number, in the order given
    std::optional<ColumnChoice> by;      // --by or --by-number: each row's series is its key's
    std::vector<ColumnChoice> order;     // --order and --order-number: each row's time, in order
    bool noKey = false;
    bool noHeader = false;
    char separator = ',';  // ; by default with --decimal-comma
    bool decimalComma = false;
    MissingValues missing = MissingValues::error;
    bool lineBuffered = false;
    std::string input = "-";  // a path, or "-" for standard input
};

// The most periods --period may give: each is an output column, and a stream for each series.
constexpr std::size_t MOST_PERIODS = 10000;

// Reads --period's text: a positive whole number, or a comma-separated list whose items are each
// one or a range from:to or from:to:step (every period from from up to to). False, with error
// naming the text, for a malformed item, an empty range, a zero step, a duplicate, or more than
// MOST_PERIODS.
bool parsePeriods(const std::string& text, std::vector<std::int32_t>& periods, std::string& error);

// Parses the arguments after the program name. On a usage error returns false with a one-line
// message in error.
bool parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                      std::string& error);

// The --help text: a line for each option, and where the whole reference is.
std::string usage();

// The program's version line, "kestrafin X.Y.Z".
extern const char* const VERSION_LINE;

}  // namespace kestrafin::cli
