/*
 * Turns the program's arguments into an Options and builds the help text, both from one table of
 * options. parseCommandLine walks the arguments from left to right, splits each into a name and
 * perhaps a value, finds its row in OPTIONS and calls that row's apply, which checks and stores
 * the value through small helpers. A failure travels as a false return with a message in error;
 * the first one ends the parse and can leave Options partly filled. Rules that span several
 * options wait until the loop is over, because options may come in any order.
 */
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#ifndef KESTRAFIN_VERSION
#error "KESTRAFIN_VERSION, the project version, is set by tools/kestrafin/CMakeLists.txt"
#endif

namespace kestrafin::cli {

// A const pointer at namespace scope would be local to this file; the extern declaration in the
// header is what lets other files link to it. The line end is part of the text.
const char* const VERSION_LINE = "kestrafin " KESTRAFIN_VERSION "\n";

namespace {

// Reads a whole decimal number from 1 to largest. parsed can be written even when the result is
// false: "0" fails but leaves 0 there.
bool parsePositive(const std::string& text, long long largest, long long& parsed)
{
    // strtoll itself would skip leading spaces and take a sign, so " 5" and "+5" have to be turned
    // away here.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    parsed = std::strtoll(text.c_str(), &end, 10);
    // The test of end rejects trailing characters, as in "10x", where strtoll stops at the x and
    // still returns 10.
    return errno == 0 && *end == '\0' && parsed > 0 && parsed <= largest;
}

}  // namespace

// Splits the text at commas, and each item at colons, into bounds, then expands each item into
// periods. On failure periods may hold the items read before the bad one.
bool parsePeriods(const std::string& text, std::vector<std::int32_t>& periods, std::string& error)
{
    constexpr long long LARGEST = std::numeric_limits<std::int32_t>::max();
    const bool several = text.find_first_of(",:") != std::string::npos;
    const std::string takes =
        several ? "--period takes a list of whole numbers from 1 (10,20,30) or ranges (5:100 or "
                  "5:100:5), not '" +
                      text + "'"
                : "--period takes a positive whole number, not '" + text + "'";
    // Emptied first, so that the count against MOST_PERIODS and the search for duplicates see this
    // text's periods alone.
    periods.clear();
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        // A leading, trailing or doubled comma yields an empty item, which parsePositive then
        // rejects: "10," fails on its second item.
        const std::string item =
            text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        std::vector<long long> bounds;
        for (std::size_t from = 0;;) {
            const std::size_t colon = item.find(':', from);
            long long bound = 0;
            const std::string part =
                item.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
            // A plain 0 is let through in third place only, so that 5:100:0 reaches the message
            // about its step instead of the general one. bound is 0 by then.
            if (!parsePositive(part, LARGEST, bound) && !(bounds.size() == 2 && part == "0")) {
                error = takes;
                return false;
            }
            bounds.push_back(bound);
            if (colon == std::string::npos) {
                break;
            }
            from = colon + 1;
        }
        if (bounds.size() > 3) {
            error = takes;
            return false;
        }
        // The third bound is the step; without one, 5:8 gives 5, 6, 7 and 8.
        const long long step = bounds.size() == 3 ? bounds[2] : 1;
        if (step == 0) {
            error = "--period's range '" + item + "' has a step of 0";
            return false;
        }
        // Equal bounds pass: 7:7 is the single period 7.
        if (bounds.size() > 1 && bounds[0] > bounds[1]) {
            error = "--period's range '" + item + "' is empty: it starts past its end";
            return false;
        }
        // A single number is treated as a range that ends where it starts, so the loop below runs
        // once for it.
        const long long last = bounds.size() > 1 ? bounds[1] : bounds[0];
        // The end is included only when a step lands on it: 5:12:5 gives 5 and 10. Counting in
        // long long matters, since the last addition may pass the largest int32 before the loop
        // test sees it.
        for (long long period = bounds[0]; period <= last; period += step) {
            // Tested before each addition, so exactly MOST_PERIODS are accepted, and a range such
            // as 1:2147483647 stops at the limit instead of filling memory.
            if (periods.size() == MOST_PERIODS) {
                error = "--period '" + text + "' gives more than " + std::to_string(MOST_PERIODS) +
                        " periods";
                return false;
            }
            periods.push_back(static_cast<std::int32_t>(period));
        }
        if (comma == std::string::npos) {
            break;
        }
        begin = comma + 1;
    }
    // Sorted in a copy, because the order of periods is the order of the output columns. Sorting
    // puts equal periods side by side: 5:15:5,10 becomes 5, 10, 10, 15, and 10 is reported.
    std::vector<std::int32_t> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice != sorted.end()) {
        error = "--period '" + text + "' gives the period " + std::to_string(*twice) + " twice";
        return false;
    }
    return true;
}

namespace {

// What an option does with its value ("" for an option that takes none): false, with error
// set, for a value it does not take.
using Apply = bool (*)(const char* option, const std::string& value, Options& options,
                       std::string& error);

// Leaves number at the 0 of a fresh ColumnChoice, which is how byNumber() tells a name from a
// position.
bool byName(const char* option, const std::string& value, ColumnChoice& choice, std::string& error)
{
    if (value.empty()) {
        error = std::string(option) + " needs a column name";
        return false;
    }
    choice.name = value;
    return true;
}

// The range from 1 keeps 0 free to mean "chosen by name" in ColumnChoice.
bool byPosition(const char* option, const std::string& value, ColumnChoice& choice,
                std::string& error)
{
    long long number = 0;
    if (!parsePositive(value, std::numeric_limits<std::int32_t>::max(), number)) {
        error = std::string(option) + " takes a position from 1, not '" + value + "'";
        return false;
    }
    choice.number = static_cast<std::size_t>(number);
    return true;
}

// The meaning of value among an option's words, or false with error saying what it takes.
template <typename Value, std::size_t count>
bool oneOf(const char* option, const std::string& value, const char* const (&words)[count],
           const Value (&meanings)[count], const char* takes, Value& chosen, std::string& error)
{
    // One count for both arrays makes the compiler reject tables of different lengths; their order
    // still has to be kept in step by hand. The match is exact, case included, and chosen is left
    // alone when nothing matches.
    for (std::size_t word = 0; word < count; ++word) {
        if (value == words[word]) {
            chosen = meanings[word];
            return true;
        }
    }
    error = std::string(option) + " takes " + takes + ", not '" + value + "'";
    return false;
}

// The last word is a backslash and a t, as a shell passes on an unexpanded \t; the one before it
// is a real tab character.
const char* const SEPARATOR_WORDS[] = {",", ";", "tab", "\t", "\\t"};
const char SEPARATORS[] = {',', ';', '\t', '\t', '\t'};
// keep is the name of propagate before every door called it so.
const char* const MISSING_WORDS[] = {"error", "carry", "propagate", "keep", "skip"};
// Paired by index with MISSING_WORDS, so a word added there needs its meaning at the same place
// here.
const MissingValues MISSING_MEANINGS[] = {MissingValues::error, MissingValues::carry,
                                          MissingValues::propagate, MissingValues::propagate,
                                          MissingValues::skip};

// Whether value is nullptr decides more than the help: it tells the parser whether to expect a
// value or to refuse one.
struct OptionRow {
    const char* name;   // the long name, with its dashes
    const char* alias;  // a short name, or nullptr
    const char* value;  // the value's name in the help; nullptr for an option that takes none
    // Options that choose one thing share its name here, so that giving two of them is the
    // same mistake as giving one twice. nullptr: the option is its own choice. Every option is
    // given at most once, except those marked list, each of which adds one more.
    const char* chooses;
    bool list;
    Apply apply;
    const char* help;  // one line
};

// Every option, once, with its help: a table of the program's own, which the parser, the
// repeat rule and --help all read, rather than an options library, so that the program builds
// with a compiler and CMake alone.
const OptionRow OPTIONS[] = {
    {"--period", nullptr, "N", nullptr, false,
     [](const char*, const std::string& value, Options& options, std::string& error) {
         // The option's name is not passed on, as the messages of parsePeriods already begin with
         // --period.
         return parsePeriods(value, options.periods, error);
     },
     "the smoothing filter's length in bars (required); several: 10,20 or 5:100[:5]"},
    {"--column", nullptr, "NAME", "the series column", false,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         return byName(option, value, options.column.emplace(), error);
     },
     "the series column by header name, in any case (default: close)"},
    {"--column-number", nullptr, "N", "the series column", false,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         return byPosition(option, value, options.column.emplace(), error);
     },
     "the series column by position, 1 for the first"},
    {"--key", nullptr, "NAME", nullptr, true,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         // Appends an empty choice and fills it in place. --key-number appends to the same vector,
         // so names and positions keep the order in which they were given.
         return byName(option, value, options.keys.emplace_back(), error);
     },
     "a column passed through as the first output column; may be repeated"},
    {"--key-number", nullptr, "N", nullptr, true,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         return byPosition(option, value, options.keys.emplace_back(), error);
     },
     "the same, by position"},
    {"--no-key", nullptr, nullptr, nullptr, false,
     [](const char*, const std::string&, Options& options, std::string&) {
         options.noKey = true;
         return true;
     },
     "pass no column through (by default: date, time, datetime, timestamp)"},
    {"--by", nullptr, "NAME", "the column of series keys", false,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         return byName(option, value, options.by.emplace(), error);
     },
     "a column of keys (symbols): each row's oscillator is its key's series"},
    {"--by-number", nullptr, "N", "the column of series keys", false,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         return byPosition(option, value, options.by.emplace(), error);
     },
     "the same, by position"},
    {"--order", nullptr, "NAME", nullptr, true,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         return byName(option, value, options.order.emplace_back(), error);
     },
     "a column of each row's time, checked to go forward; may be repeated"},
    {"--order-number", nullptr, "N", nullptr, true,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         return byPosition(option, value, options.order.emplace_back(), error);
     },
     "the same, by position"},
    {"--no-header", nullptr, nullptr, nullptr, false,
     [](const char*, const std::string&, Options& options, std::string&) {
         options.noHeader = true;
         return true;
     },
     "the first row is data, not a header: choose columns by number"},
    {"--separator", nullptr, "SEP", nullptr, false,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         // The fifth argument completes a sentence: the value x gives "--separator takes , or ; or
         // tab, not 'x'".
         return oneOf(option, value, SEPARATOR_WORDS, SEPARATORS, ", or ; or tab",
                      options.separator, error);
     },
     "the field separator: , (the default), ; or tab"},
    {"--decimal-comma", nullptr, nullptr, nullptr, false,
     [](const char*, const std::string&, Options& options, std::string&) {
         // Just the flag is set here: a --separator may still follow, so the change of default
         // waits for the end of parseCommandLine.
         options.decimalComma = true;
         return true;
     },
     "numbers are written 49,81; the separator is then ; unless given"},
    {"--missing", nullptr, "WHAT", nullptr, false,
     [](const char* option, const std::string& value, Options& options, std::string& error) {
         return oneOf(option, value, MISSING_WORDS, MISSING_MEANINGS,
                      "error, carry, propagate or skip", options.missing, error);
     },
     "a missing value (empty, NA, ...): error (default), carry, propagate or skip"},
    {"--line-buffered", nullptr, nullptr, nullptr, false,
     [](const char*, const std::string&, Options& options, std::string&) {
         options.lineBuffered = true;
         return true;
     },
     "write each row at once (the default to a terminal)"},
    {"--version", nullptr, nullptr, nullptr, false,
     [](const char*, const std::string&, Options& options, std::string&) {
         options.version = true;
         return true;
     },
     "print the program's version"},
    {"--help", "-h", nullptr, nullptr, false,
     [](const char*, const std::string&, Options& options, std::string&) {
         options.help = true;
         return true;
     },
     "show this text"},
};

// Columns of the help before each option's line.
constexpr std::size_t HELP_INDENT = 22;

// Returns a pointer into OPTIONS, so a long name and its alias give the same row and count as the
// same option.
const OptionRow* findOption(const std::string& name)
{
    for (const OptionRow& option : OPTIONS) {
        if (name == option.name || (option.alias != nullptr && name == option.alias)) {
            return &option;
        }
    }
    return nullptr;
}

// Splits "--name=value" into name and value; a bare "--name" leaves value unset.
void splitOption(const std::string& argument, std::string& name, std::optional<std::string>& value)
{
    const std::size_t equals = argument.find('=');
    // Only the first = splits, so a value may hold more of them: --key=a=b gives the value a=b.
    // "--period=" gives an empty value, which differs from none, and an argument with a single
    // dash is not split.
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
        name = argument.substr(0, equals);
        value = argument.substr(equals + 1);
    } else {
        name = argument;
        value.reset();
    }
}

}  // namespace

std::string usage()
{
    std::string text =
        "Usage: kestrafin --period N [options] [--] [FILE]\n"
        "The Kestrafin oscillator of a series (FILE, or standard input) as CSV, a row per bar\n"
        "written as soon as its input row is read.\n"
        "\n";
    for (const OptionRow& option : OPTIONS) {
        std::string left = "  ";
        left += option.alias != nullptr ? std::string(option.alias) + ", " : "";
        left += option.name;
        if (option.value != nullptr) {
            // A matter of display: the parser accepts both the = and the separate form for every
            // option that has a value.
            left += (std::strcmp(option.name, "--missing") == 0 ? "=" : " ") +
                    std::string(option.value);
        }
        // Pads to the help column: "  --period N" has 12 characters and gets 10 spaces. A left
        // part of HELP_INDENT characters or more still gets one space before its help.
        left.resize(left.size() < HELP_INDENT ? HELP_INDENT : left.size() + 1, ' ');
        text += left + option.help + "\n";
    }
    // The line for -- has no row in the table and is aligned by hand, so a change of HELP_INDENT
    // must be made here too.
    text +=
        "  --                  end of options: what follows is FILE\n"
        "\n"
        "Exit status 0, or 2 with a message on any error. The whole reference: "
        "docs/program.md\n";
    return text;
}

bool parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                      std::string& error)
{
    bool haveInput = false;
    bool optionsEnded = false;
    std::vector<const OptionRow*> given;
    // haveInput is kept apart because options.input starts as "-", which a user may also give
    // explicitly; the path alone could not show a second file.
    const auto takeInput = [&](const std::string& path) {
        if (haveInput) {
            error = "more than one input file ('" + options.input + "' and '" + path + "')";
            return false;
        }
        options.input = path;
        haveInput = true;
        return true;
    };
    // false, with error set, for an option given before, or another choosing the same thing.
    const auto firstTime = [&](const OptionRow& option) {
        for (const OptionRow* earlier : given) {
            if (earlier == &option && !option.list) {
                error = std::string(option.name) + " is given twice" +
                        (option.chooses != nullptr
                             ? " (" + std::string(option.chooses) + " is one column)"
                             : "");
                return false;
            }
            if (earlier != &option && option.chooses != nullptr &&
                earlier->chooses == option.chooses) {
                error = std::string(option.chooses) + " is chosen twice (" + earlier->name +
                        " and " + option.name + " choose the same thing)";
                return false;
            }
        }
        given.push_back(&option);
        return true;
    };
    // Looks for the long name from the table, and so tells an option that was given from one left
    // at its default.
    const auto wasGiven = [&](const char* name) {
        for (const OptionRow* option : given) {
            if (std::strcmp(option->name, name) == 0) {
                return true;
            }
        }
        return false;
    };
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        // After --, even an argument such as --help is taken as the input path.
        if (optionsEnded) {
            if (!takeInput(arguments[index])) {
                return false;
            }
            continue;
        }
        std::string name;
        std::optional<std::string> value;
        splitOption(arguments[index], name, value);
        if (name == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionRow* option = findOption(name);
        if (option == nullptr) {
            // A lone "-" falls through to takeInput as standard input, while "-5" is an unknown
            // option.
            if (name.size() > 1 && name[0] == '-') {
                error = "unknown option '" + name + "'";
                return false;
            }
            if (!takeInput(arguments[index])) {
                return false;
            }
            continue;
        }
        if (option->value != nullptr && !value) {
            if (index + 1 == arguments.size()) {
                error = name + " needs a value";
                return false;
            }
            // The next argument is the value whatever it looks like, a leading dash included, and
            // advancing index keeps it from being read again as an option.
            value = arguments[++index];
        }
        // Only the = form can have set a value here, so this refuses --no-key=x and also an empty
        // --no-key=.
        if (option->value == nullptr && value) {
            error = name + " takes no value";
            return false;
        }
        // The repeat check comes first, so a second --period is refused before it can overwrite
        // the first.
        if (!firstTime(*option) ||
            !option->apply(option->name, value.value_or(""), options, error)) {
            return false;
        }
    }
    // Help and version need no --period, so the checks below are passed over. The loop has still
    // read every argument, so an unknown option beside --help is an error.
    if (options.help || options.version) {
        return true;
    }
    if (!wasGiven("--period")) {
        error = "--period is required";
        return false;
    }
    if (options.noKey && !options.keys.empty()) {
        error = "--no-key and --key contradict each other";
        return false;
    }
    // Asks whether --separator was given rather than looking at its value, since an explicit comma
    // equals the default and must be kept.
    if (options.decimalComma && !wasGiven("--separator")) {
        options.separator = ';';
    }
    return true;
}

}  // namespace kestrafin::cli
