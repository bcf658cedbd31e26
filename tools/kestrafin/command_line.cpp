#include "command_line.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "kestrafin.h"

// A number in the usage text, spelt by the preprocessor from its macro.
#define KESTRAFIN_TEXT_OF(number) #number
#define KESTRAFIN_TEXT(number) KESTRAFIN_TEXT_OF(number)

#ifndef KESTRAFIN_VERSION
#error "KESTRAFIN_VERSION, the project version, is set by tools/kestrafin/CMakeLists.txt"
#endif

namespace kestrafin::cli {

const char* const VERSION_LINE = "kestrafin " KESTRAFIN_VERSION "\n";

const char* const USAGE =
    "Usage: kestrafin --period N [options] [--] [FILE]\n"
    "\n"
    "Computes the Kestrafin oscillator of a series and writes it as CSV, each row as soon as\n"
    "the input row it comes from has been read.\n"
    "\n"
    "FILE holds the series, oldest bar first; without FILE, or with -, standard input is read.\n"
    "It is either one number a line, or CSV as RFC 4180 has it (fields in double quotes may\n"
    "hold separators, line breaks and quotes written twice; CRLF or LF line ends; a UTF-8\n"
    "byte-order mark is skipped) whose first row is a header. Every row must have as many\n"
    "fields as the header. Blank lines are skipped, except in an input of one column (one\n"
    "number a line, or a header of one field): there a blank line between two rows is an\n"
    "empty cell, a missing value (see --missing). Blank lines at the end are skipped.\n"
    "\n"
    "Options:\n"
    "  --period N          length of the smoothing filter in bars, a positive whole number\n"
    "                      (required)\n"
    "  --column NAME       the column holding the series, by its header name, matched without\n"
    "                      regard to case (default: close)\n"
    "  --column-number N   the column holding the series by position, 1 for the first; always\n"
    "                      a position, never a name\n"
    "  --key NAME          a column passed through, text unchanged, as the first output column\n"
    "                      (a date, say); may be given more than once\n"
    "  --key-number N      the same, by position\n"
    "  --no-key            pass no column through. By default every column named date, time,\n"
    "                      datetime or timestamp (in any case) is passed through\n"
    "  --no-header         the first row is data, not a header: choose columns by number\n"
    "  --separator SEP     the field separator: , (the default), ; or tab\n"
    "  --decimal-comma     numbers are written with a decimal comma (49,81); the separator is\n"
    "                      then ; unless --separator says otherwise\n"
    "  --missing=WHAT      what a missing value in the series column is: an empty cell, null,\n"
    "                      NA, N/A, #N/A, - or NaN, in any case. error (the default): stop with\n"
    "                      an error; carry: use the previous bar's value; keep: a NaN enters\n"
    "                      the series, and every oscillator value from there on is NaN\n"
    "  --line-buffered     write each output row at once (the default when standard output is\n"
    "                      a terminal)\n"
    "  --version           print the program's version\n"
    "  -h, --help          show this text\n"
    "  --                  end of options: what follows is FILE, even if it starts with -\n"
    "\n"
    "Output: the header bar,value,oscillator, with the key columns' names in place of bar\n"
    "when columns are passed through, and a row per bar. value is the number read (or\n"
    "carried); the oscillator is empty for the first " KESTRAFIN_TEXT(KESTRAFIN_FIRST_OUTPUT_BAR)
    " bars (the warm-up). Numbers are\n"
    "written in the shortest form that reads back to the same 32-bit float (100, 0.1, 1e+10,\n"
    "-0), with a point for a decimal mark; NaN as nan, the infinities as inf and -inf.\n"
    "Fields are separated by commas and quoted where they need it.\n"
    "\n"
    "Standard error gets one line for each of: missing values accepted (how many), a NaN or\n"
    "infinity entering the series (where), a series too short for a first value, blank lines\n"
    "skipped.\n"
    "\n"
    "Errors: a bad argument, an input that is empty or not text, and a header without the\n"
    "columns asked for are reported before anything is written. A bad data row (a wrong\n"
    "number of fields, a malformed number, a missing value) stops the program at once with a\n"
    "message naming the file, the line and what is wrong. Rows are written in large blocks,\n"
    "and those not yet written are then dropped: standard output holds nothing, or only whole\n"
    "rows from before the bad one (the message then says how many), never part of a row.\n"
    "\n"
    "Exit status: 0 on success, 2 on any error.\n"
    "\n"
    "Examples:\n"
    "  kestrafin --period 20 prices.csv > oscillator.csv\n"
    "  kestrafin --period 20 --column 'Adj Close' --missing=carry export.csv\n"
    "  kestrafin --period 14 --decimal-comma prices-eu.csv\n"
    "  kestrafin --period 20 --no-header --column-number 2 --key-number 1 ticks.csv\n"
    "  tail -n +1 -f live.csv | kestrafin --period 20 --line-buffered\n";

namespace {

bool parsePositive(const std::string& text, long long largest, long long& parsed)
{
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    parsed = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && parsed > 0 && parsed <= largest;
}

// The column an option chooses: by name (--column, --key) or by position from 1 (--column-number,
// --key-number). false, with error set, for an empty name or a position that is none.
bool parseColumnChoice(const std::string& option, const std::string& value, bool byName,
                       ColumnChoice& choice, std::string& error)
{
    if (byName) {
        if (value.empty()) {
            error = option + " needs a column name";
            return false;
        }
        choice.name = value;
        return true;
    }
    long long number = 0;
    if (!parsePositive(value, std::numeric_limits<std::int32_t>::max(), number)) {
        error = option + " takes a position from 1, not '" + value + "'";
        return false;
    }
    choice.number = static_cast<std::size_t>(number);
    return true;
}

// Splits "--name=value" into name and value; a bare "--name" leaves value unset.
void splitOption(const std::string& argument, std::string& name, std::optional<std::string>& value)
{
    const std::size_t equals = argument.find('=');
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
        name = argument.substr(0, equals);
        value = argument.substr(equals + 1);
    } else {
        name = argument;
        value.reset();
    }
}

bool takesValue(const std::string& name)
{
    return name == "--period" || name == "--column" || name == "--column-number" ||
           name == "--key" || name == "--key-number" || name == "--separator" ||
           name == "--missing";
}

bool takesNoValue(const std::string& name)
{
    return name == "--help" || name == "--version" || name == "--no-key" || name == "--no-header" ||
           name == "--decimal-comma" || name == "--line-buffered";
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                      std::string& error)
{
    bool havePeriod = false;
    bool haveInput = false;
    bool haveSeparator = false;
    bool optionsEnded = false;
    std::string columnOption;  // the option that chose the series column
    const auto takeInput = [&](const std::string& path) {
        if (haveInput) {
            error = "more than one input file ('" + options.input + "' and '" + path + "')";
            return false;
        }
        options.input = path;
        haveInput = true;
        return true;
    };
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (optionsEnded) {
            if (!takeInput(arguments[index])) {
                return false;
            }
            continue;
        }
        std::string name;
        std::optional<std::string> value;
        splitOption(arguments[index], name, value);
        if (takesValue(name) && !value) {
            if (index + 1 == arguments.size()) {
                error = name + " needs a value";
                return false;
            }
            value = arguments[++index];
        }
        if (takesNoValue(name) && value) {
            error = name + " takes no value";
            return false;
        }
        long long number = 0;
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--period") {
            if (!parsePositive(*value, std::numeric_limits<std::int32_t>::max(), number)) {
                error = "--period takes a positive whole number, not '" + *value + "'";
                return false;
            }
            options.period = static_cast<std::int32_t>(number);
            havePeriod = true;
        } else if (name == "--column" || name == "--column-number") {
            if (options.column) {
                error = columnOption == name
                            ? name + " is given twice (the series is one column)"
                            : "the series column is chosen twice (--column and --column-number "
                              "choose the same thing)";
                return false;
            }
            columnOption = name;
            ColumnChoice choice;
            if (!parseColumnChoice(name, *value, name == "--column", choice, error)) {
                return false;
            }
            options.column = choice;
        } else if (name == "--key" || name == "--key-number") {
            ColumnChoice choice;
            if (!parseColumnChoice(name, *value, name == "--key", choice, error)) {
                return false;
            }
            options.keys.push_back(choice);
        } else if (name == "--no-key") {
            options.noKey = true;
        } else if (name == "--no-header") {
            options.noHeader = true;
        } else if (name == "--separator") {
            if (*value == ",") {
                options.separator = ',';
            } else if (*value == ";") {
                options.separator = ';';
            } else if (*value == "tab" || *value == "\t" || *value == "\\t") {
                options.separator = '\t';
            } else {
                error = "--separator takes , or ; or tab, not '" + *value + "'";
                return false;
            }
            haveSeparator = true;
        } else if (name == "--decimal-comma") {
            options.decimalComma = true;
        } else if (name == "--missing") {
            if (*value == "error") {
                options.missing = MissingValues::error;
            } else if (*value == "carry") {
                options.missing = MissingValues::carry;
            } else if (*value == "keep") {
                options.missing = MissingValues::keep;
            } else {
                error = "--missing takes error, carry or keep, not '" + *value + "'";
                return false;
            }
        } else if (name == "--line-buffered") {
            options.lineBuffered = true;
        } else if (name == "--") {
            optionsEnded = true;
        } else if (name.size() > 1 && name[0] == '-') {
            error = "unknown option '" + name + "'";
            return false;
        } else if (!takeInput(arguments[index])) {
            return false;
        }
    }
    if (options.help || options.version) {
        return true;
    }
    if (!havePeriod) {
        error = "--period is required";
        return false;
    }
    if (options.noKey && !options.keys.empty()) {
        error = "--no-key and --key contradict each other";
        return false;
    }
    if (options.decimalComma && !haveSeparator) {
        options.separator = ';';
    }
    return true;
}

}  // namespace kestrafin::cli
