#include "command_line.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "kestrafin.h"

// A number in the usage text, spelt by the preprocessor from its macro.
#define KESTRAFIN_TEXT_OF(number) #number
#define KESTRAFIN_TEXT(number) KESTRAFIN_TEXT_OF(number)

namespace kestrafin::cli {

const char* const USAGE =
    "Usage: kestrafin --period N [--column NAME] [FILE]\n"
    "\n"
    "Computes the Kestrafin oscillator of a series and writes it as CSV.\n"
    "\n"
    "FILE holds the series, oldest bar first: either one number per line, or CSV with a\n"
    "header row, from which the column NAME is taken. Without FILE, or with -, the series\n"
    "is read from standard input.\n"
    "\n"
    "Options:\n"
    "  --period N     length of the smoothing filter in bars, a positive whole number (required)\n"
    "  --column NAME  the CSV column to read (default: close; matched without regard to case)\n"
    "  --help         show this text\n"
    "\n"
    "Output: the header bar,value,oscillator and a row per bar. The oscillator is empty for\n"
    "the first " KESTRAFIN_TEXT(KESTRAFIN_FIRST_OUTPUT_BAR) " bars (the warm-up). Numbers are printed so that they read back to the same\n"
    "32-bit float; NaN prints as nan.\n"
    "\n"
    "Exit status: 0 on success, 2 on a bad argument or unreadable input (nothing is written\n"
    "to standard output then).\n";

namespace {

bool parsePeriod(const std::string& text, std::int32_t& period)
{
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed <= 0 ||
        parsed > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    period = static_cast<std::int32_t>(parsed);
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

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                      std::string& error)
{
    bool havePeriod = false;
    bool haveInput = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string name;
        std::optional<std::string> value;
        splitOption(arguments[index], name, value);
        const bool takesValue = name == "--period" || name == "--column";
        if (takesValue && !value) {
            if (index + 1 == arguments.size()) {
                error = name + " needs a value";
                return false;
            }
            value = arguments[++index];
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--period") {
            if (!parsePeriod(*value, options.period)) {
                error = "--period takes a positive whole number, not '" + *value + "'";
                return false;
            }
            havePeriod = true;
        } else if (name == "--column") {
            if (value->empty()) {
                error = "--column needs a column name";
                return false;
            }
            options.column = *value;
        } else if (name.size() > 1 && name[0] == '-') {
            error = "unknown option '" + name + "'";
            return false;
        } else if (haveInput) {
            error = "more than one input file ('" + options.input + "' and '" + name + "')";
            return false;
        } else {
            options.input = name;
            haveInput = true;
        }
    }
    if (!options.help && !havePeriod) {
        error = "--period is required";
        return false;
    }
    return true;
}

}  // namespace kestrafin::cli
