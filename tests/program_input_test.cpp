// The kestrafin program reading what users give it: numbers, CSV exports, files that are not
// text, missing and non-finite values, each checked against one call.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "program_run.h"
#include "support/expect_bits.h"

namespace kestrafin::test {
namespace {

// The printed cells are turned back into floats and compared bit for bit, the values with the
// sample's close column and the oscillator with a direct Kestrafin call. A number printed with too
// few digits would come back as a neighbouring float and fail.
TEST_F(CommandLine, PrintsTheSampleSoThatEveryNumberReadsBack)
{
    const ProgramRun result = run("--period 20 '" KESTRAFIN_SAMPLE_PATH "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> rows = lines(result.out);
    // One header and 300 bars, so line row holds bar row - 1.
    ASSERT_EQ(rows.size(), 301u);
    EXPECT_EQ(rows[0], "bar,value,oscillator");

    std::vector<float> values;
    std::vector<std::string> printed;
    for (std::size_t row = 1; row < rows.size(); ++row) {
        const std::vector<std::string> parts = fields(rows[row]);
        ASSERT_EQ(parts.size(), 3u) << rows[row];
        EXPECT_EQ(parts[0], std::to_string(row - 1));
        values.push_back(std::strtof(parts[1].c_str(), nullptr));
        printed.push_back(parts[2]);
    }
    // The value column is the sample's close column, read back to the same floats.
    const std::vector<std::string> sample = lines(slurp(KESTRAFIN_SAMPLE_PATH));
    for (std::size_t bar = 0; bar < values.size(); ++bar) {
        // The sample still has its header, hence bar + 1; field 4, counted from 0, is its close.
        // Both sides go through strtof, so the floats are compared and not their spelling: 100.50
        // and 100.5 would agree.
        EXPECT_SAME_BITS(values[bar], std::strtof(fields(sample[bar + 1])[4].c_str(), nullptr));
    }
    // The call is fed the values as the program printed them. The loop above has already held them
    // against the sample, so if only the oscillator comparison below fails, the fault lies in the
    // calculation or in how its results are printed.
    std::vector<float> expected(values.size(), 0.0f);
    Kestrafin(values.data(), 20, static_cast<std::int32_t>(values.size()), expected.data());
    for (std::size_t bar = 0; bar < printed.size(); ++bar) {
        // A warm-up cell must be empty, neither 0 nor nan, and what expected holds there is not
        // looked at. The warm-up is 51 bars, so bars 0 to 50 are empty and 51 to 299 carry a
        // result.
        if (bar < KESTRAFIN_FIRST_OUTPUT_BAR) {
            EXPECT_EQ(printed[bar], "") << "bar " << bar;
        } else {
            EXPECT_SAME_BITS(std::strtof(printed[bar].c_str(), nullptr), expected[bar]);
        }
    }
}

TEST_F(CommandLine, ReadsPlainNumbersOrANamedColumnFromStandardInput)
{
    std::string plain;
    std::string csv = "Day,Open,Close\n";
    for (int bar = 0; bar < 60; ++bar) {
        // The remainder is taken before the sum: bar 3 gives 100 + 9 % 7 = 102.
        plain += std::to_string(100 + bar * bar % 7) + "\n";
        // Open runs from 50.5 to 54.5 while Close stays at 1, so a program that read the default
        // column instead of the named one would be caught by the last check. These rows end in
        // CRLF although the header ends in a bare line feed.
        csv += std::to_string(bar) + "," + std::to_string(50 + bar % 5) + ".5,1\r\n";
    }
    // Without a file name the program reads standard input; the - of the second run asks for the
    // same. The added newline leaves a blank line at the end, which must not count as a bar: the
    // 61 lines are the header and 60 numbers.
    const ProgramRun fromPlain = run("--period=5", plain + "\n");
    ASSERT_EQ(fromPlain.status, 0) << fromPlain.err;
    EXPECT_EQ(lines(fromPlain.out).size(), 61u);

    // The header says Open and the option says open, so this also needs names to match whatever
    // their case.
    const ProgramRun fromColumn = run("--column open --period 5 -", csv);
    ASSERT_EQ(fromColumn.status, 0) << fromColumn.err;
    const std::vector<std::string> rows = lines(fromColumn.out);
    ASSERT_EQ(rows.size(), 61u);
    EXPECT_EQ(fields(rows[4])[1], "53.5");
}

TEST_F(CommandLine, PrintsNaNAsNan)
{
    std::string series;
    for (int bar = 0; bar < 55; ++bar) {
        // Bar 53 lies past the warm-up of 51 bars, where the oscillator column is filled; a nan
        // further forward could not be seen in that column at its own bar.
        series += bar == 53 ? "nan\n" : std::to_string(bar % 3) + "\n";
    }
    const ProgramRun result = run("--period 3 --missing=keep", series);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> rows = lines(result.out);
    // The header shifts lines by one, so rows[54] is bar 53. Bar 54 has an ordinary value again,
    // 54 % 3 = 0, and its oscillator is still nan: a NaN that has entered the calculation stays in
    // it.
    EXPECT_EQ(rows[54], "53,nan,nan");
    EXPECT_EQ(rows[55], "54,0,nan");
}

// Standard output must stay empty even where the fault is on the third line, so the good rows
// before it are held back and not printed first. A caller who pipes the output then gets the whole
// result or nothing.
TEST_F(CommandLine, RejectsBadInputWithOneMessageAndNothingOnStandardOutput)
{
    // Each entry is the arguments, the contents of in.csv and a piece of the message, which may
    // stop short of the message's end. The odd numbers lie just outside what the types hold: 1e39
    // and 1e40 are above the largest float, about 3.4e38, 1e-50 is below the smallest, about
    // 1.4e-45, and 2147483648 is one more than the largest int32_t.
    const BadCase cases[] = {
        {"--period 5 FILE", "1\n2\nabc\n", "in.csv:3: malformed number 'abc'"},
        {"--period 5 FILE", "1\n2\n1e40\n",
         "in.csv:3: number '1e40' is beyond the 32-bit float range"},
        {"--period 5 FILE", "1\n2,3\n", "in.csv:2: expected one number, found '2,3'"},
        {"--period 5 FILE", "", "in.csv: the input is empty"},
        {"--period 5 FILE", "\n  \r\n\n", "in.csv: the input is empty"},
        {"--period 5", "", "<stdin>: the input is empty"},
        {"--period 5 FILE", "day,open\n1,2\n", "in.csv:1: the header has no column 'close'"},
        {"--period 5 FILE", "day,close\n1,2\n2\n",
         "in.csv:3: the row has 1 field, the header has 2"},
        {"--period 5 FILE", "day,close\n1,\n", "in.csv:2: column 'close': an empty cell"},
        {"--period 5 FILE", "close\n49,81\n",
         "in.csv:2: the row has 2 fields, the header has 1 (a value containing the separator "
         "must be quoted; for numbers written with a decimal comma use --decimal-comma)"},
        {"--period 5 --column open FILE", "1\n2\n", "in.csv:1: no header row"},
        {"--period 5 --column-number 2 FILE", "2005-01-03,NA\n2005-01-04,1\n",
         "in.csv:1: the header's column 2 is 'NA', a missing value, not a name: for a file "
         "without a header, give --no-header"},
        {"--period 5 --column-number 2 FILE", "2005-01-03,\n2005-01-04,1\n",
         "in.csv:1: the header's column 2 is empty, not a name: for a file without a header, "
         "give --no-header"},
        {"--period 5 --column-number 2 FILE", "2005-01-03,#N/A\n2005-01-04,1\n",
         "in.csv:1: the header's column 2 is '#N/A', a missing value"},
        {"--period 5 --column-number 2 FILE", "2005-01-03,1e39\n2005-01-04,1\n",
         "in.csv:1: the header's column 2 is '1e39', a number, not a name"},
        {"--period 5 --column-number 2 FILE", "2005-01-03,1e-50\n2005-01-04,1\n",
         "in.csv:1: the header's column 2 is '1e-50', a number, not a name"},
        {"--period 5 --decimal-comma --separator , FILE", "49,81\n",
         "in.csv:1: the first row is 2 numbers, not a header: for a file without one, give "
         "--no-header and --column-number (or, for one number a line written with a decimal "
         "comma, leave out --separator ,"},
        {"--period 5 --decimal-comma --separator , FILE", "close\n49,81\n",
         "in.csv:2: the row has 2 fields, the header has 1 (a value containing the separator "
         "must be quoted; a decimal comma in a file separated by commas is read only in quotes)"},
        {"FILE", "1\n", "--period is required"},
        {"--period abc FILE", "1\n", "--period takes a positive whole number, not 'abc'"},
        {"--period 0 FILE", "1\n", "--period takes a positive whole number, not '0'"},
        {"--period -3 FILE", "1\n", "not '-3'"},
        {"--period 2.5 FILE", "1\n", "not '2.5'"},
        {"--period 2147483648 FILE", "1\n", "not '2147483648'"},
        {"--period", "", "--period needs a value"},
        {"--period 5 --colour red FILE", "1\n", "unknown option '--colour'"},
        {"--period 5 FILE FILE", "1\n", "more than one input file"},
        {"--period 5 /nonexistent/series.csv", "",
         "cannot read /nonexistent/series.csv: No such file"},
    };
    for (const BadCase& row : cases) {
        SCOPED_TRACE(row.arguments + " with " + row.contents);
        // Written for every case, even where the arguments never name it, as for the empty
        // standard input or the path that does not exist.
        const std::string path = file("in.csv", row.contents);
        std::string arguments = row.arguments;
        // Replaces every FILE, since one case gives it twice to ask for two input files. Each
        // search starts again from the front, so the path put in must not hold the word FILE
        // itself.
        for (std::size_t at = arguments.find("FILE"); at != std::string::npos;
             at = arguments.find("FILE")) {
            arguments.replace(at, 4, "'" + path + "'");
        }
        const ProgramRun result = run(arguments);
        // EXPECT and not ASSERT, so that a failing case still shows its other checks and the cases
        // after it run.
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        // A position of 0 means that the text begins with the program's name, while the message
        // looked for above may stand anywhere. The line count then rules out a second complaint
        // following the first.
        EXPECT_EQ(result.err.find("kestrafin: "), 0u) << result.err;
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    }
}

// One run of the program on a file of tests/cli/.
struct FixtureCase {
    // Empty in the row that passes a directory, whose arguments hold the path itself and no FILE.
    const char* file;       // in tests/cli/; FILE in the arguments stands for its path
    const char* arguments;  // after --period 5
    // Also selects the checks: 0 has the output compared with a direct Kestrafin call, anything
    // else asks for one line on standard error that begins with the program's name. A refused
    // input gives 2.
    int status;
    // nullptr goes with the long series, whose rows would swamp the table; their numbers are still
    // checked against the direct call. For a failed run this is "", except where --line-buffered
    // had let rows out before the bad line.
    const char* out;  // the whole of standard output; nullptr: any output that passes the check
    // An empty piece would be found in any text, so "" needs a rule of its own. The row with
    // exactly 52 bars uses it: one bar fewer brings a notice, and at 52 there is nothing to say.
    const char* err;  // a part of standard error; "" when nothing may be written there
    // Shown in the trace of a failure; no check reads it.
    const char* why;
};

// Every successful run is also held against one Kestrafin call over its value column; every
// failed one must leave standard output empty and say one line on standard error.
const FixtureCase FIXTURE_CASES[] = {
    {"quoted_comma_before_close.csv", "FILE", 0,
     "Date,value,oscillator\n\"Jan 03, 2005\",5004.75,\n\"Jan 04, 2005\",5015.5,\n"
     "\"Jan 05, 2005\",4980,\n",
     "the series has 3 bars; the oscillator's first value needs 52",
     "quoted commas before the close column do not shift it; the date passes through quoted"},
    {"quoted_comma_before_close.csv", "--column-number 5 FILE", 0,
     "Date,value,oscillator\n\"Jan 03, 2005\",5004.75,\n\"Jan 04, 2005\",5015.5,\n"
     "\"Jan 05, 2005\",4980,\n",
     "the series has 3 bars", "the fifth column by position is the close column"},
    {"quoted_comma_before_close.csv", "--column low FILE", 2, "",
     "quoted_comma_before_close.csv:2: column 'Low': malformed number '4,990.50' (a decimal comma "
     "needs --decimal-comma; digit grouping such as 5,000.00 is not read)",
     "digit grouping is refused, never read as 4"},
    {"short_row.csv", "FILE", 2, "", "short_row.csv:3: the row has 6 fields, the header has 7",
     "a row missing a field before the close column is refused, not read from the next column"},
    {"bom_before_close.csv", "FILE", 0, "bar,value,oscillator\n0,100.5,\n1,101.25,\n",
     "the series has 2 bars", "a byte-order mark does not hide the first column; CRLF ends rows"},
    {"semicolons.csv", "FILE", 2, "",
     "semicolons.csv:1: the header has no column 'close'; the header is one field holding "
     "semicolons: use --separator ';' (and --decimal-comma if its numbers are written 49,81)",
     "a semicolon export read with commas says which options read it"},
    {"semicolons.csv", "--decimal-comma FILE", 0,
     "Date,value,oscillator\n2005-01-03,100.7,\n2005-01-04,100.95,\n", "the series has 2 bars",
     "--decimal-comma reads it, separated by semicolons"},
    {"semicolons.csv", "--separator ';' FILE", 2, "",
     "semicolons.csv:2: column 'Close': malformed number '100,70' (a decimal comma needs "
     "--decimal-comma",
     "a decimal comma without --decimal-comma is refused"},
    {"tabs.tsv", "FILE", 2, "",
     "tabs.tsv:1: the header has no column 'close'; the header is one "
     "field holding tabs: use --separator tab",
     "a tab-separated export read with commas says which option reads it"},
    {"tabs.tsv", "--separator tab FILE", 0,
     "Date,value,oscillator\n2005-01-03,100.7,\n2005-01-04,100.95,\n", "the series has 2 bars",
     "--separator tab"},
    {"decimal_commas.txt", "FILE", 2, "",
     "decimal_commas.txt:1: the first row is 2 numbers, not a header",
     "one number a line with decimal commas is not read as 49 on every row"},
    {"decimal_commas.txt", "--decimal-comma FILE", 0,
     "bar,value,oscillator\n0,49.81,\n1,50.02,\n2,49.95,\n", "the series has 3 bars",
     "--decimal-comma reads one number a line"},
    {"decimal_comma_later.txt", "FILE", 2, "",
     "decimal_comma_later.txt:2: expected one number, found '49,81' (2 fields; for numbers "
     "written with a decimal comma use --decimal-comma)",
     "a decimal comma after the first line of one number a line"},
    {"missing_cells.csv", "FILE", 2, "",
     "missing_cells.csv:3: column 'close': an empty cell "
     "(--missing=carry, propagate or skip accepts missing values)",
     "a missing value stops the program by default, naming file, line and cell"},
    {"missing_na.csv", "FILE", 2, "", "missing_na.csv:3: column 'close': a missing value 'NA'",
     "a missing-value marker is named as written"},
    {"missing_cells.csv", "--missing=carry FILE", 0,
     "date,value,oscillator\nd1,1.5,\nd2,1.5,\nd3,1.5,\nd4,1.5,\nd5,1.5,\nd6,1.5,\nd7,1.5,\n"
     "d8,1.5,\nd9,1.5,\nd10,1.5,\nd11,2.5,\n",
     "kestrafin: 9 missing values in column 'close' (the first at ",
     "every spelling of a missing value, in any case, carries the previous bar"},
    {"missing_cells.csv", "--missing=keep FILE", 0,
     "date,value,oscillator\nd1,1.5,\nd2,nan,\nd3,nan,\nd4,nan,\nd5,nan,\nd6,nan,\nd7,nan,\n"
     "d8,nan,\nd9,nan,\nd10,nan,\nd11,2.5,\n",
     "missing_cells.csv:3: a missing value kept as NaN enters the series at bar 1: every "
     "oscillator value from bar 51 on is NaN",
     "kept missing values enter as NaN, with a warning of what follows"},
    {"missing_cells.csv", "--missing=propagate FILE", 0,
     "date,value,oscillator\nd1,1.5,\nd2,nan,\nd3,nan,\nd4,nan,\nd5,nan,\nd6,nan,\nd7,nan,\n"
     "d8,nan,\nd9,nan,\nd10,nan,\nd11,2.5,\n",
     "kestrafin: 9 missing values in column 'close' (the first at ",
     "propagate, as every door calls it; keep is its other name"},
    {"order_midnight.csv", "--order timestamp FILE", 2, "",
     "order_midnight.csv:4: the series has a second row at '2024-01-03T00:00:00Z' (the first on "
     "line 3)",
     "24:00 is the next day's midnight: the same instant written twice"},
    {"order_epoch_seconds.csv", "--no-header --column-number 1 --order-number 3 FILE", 2, "",
     "order_epoch_seconds.csv:1: column 3 holds '100', not a date or time this program reads",
     "a column of small numbers is no time"},
    {"order_midnight.csv", "--order close FILE", 2, "",
     "order_midnight.csv:1: column 'close' of --order is the series column itself",
     "the series column is no time"},
    {"bom_mid_file.csv", "FILE", 2, "",
     "bom_mid_file.csv:3: column 'Close': malformed number 'Close' (the row holds a byte-order "
     "mark, \\ufeff, as where one file was joined onto another)",
     "a second file's header and mark in mid-file are said, not left invisible"},
    {"invalid_utf8.csv", "FILE", 2, "",
     "invalid_utf8.csv:3: column 'Close': malformed number "
     "'10\\xe9'",
     "a byte of no UTF-8 character is shown escaped"},
    {"ctrl_z_at_end.csv", "FILE", 2, "",
     "ctrl_z_at_end.csv:4: holds a Ctrl-Z byte (\\x1a), the end-of-file mark of old DOS programs",
     "a trailing Ctrl-Z is named"},
    {"missing_first.csv", "--missing=carry FILE", 2, "",
     "missing_first.csv:2: column 'close': a missing value 'NA' at the first bar: there is no "
     "earlier value to carry",
     "nothing to carry at the first bar"},
    {"infinity_enters.txt", "FILE", 0, nullptr,
     "infinity_enters.txt:54: infinity enters the series at bar 53: every "
     "oscillator value from bar 53 on is NaN",
     "an infinity is read, and its effect is said once with its line"},
    {"overflowing_difference.txt", "FILE", 0, nullptr,
     "overflowing_difference.txt:53: the two-bar difference at bar 52 is beyond the 32-bit "
     "float range: every oscillator value from bar 52 on is NaN",
     "finite values whose difference overflows turn the oscillator NaN: said with the line"},
    {"infinity_at_bar_50.txt", "FILE", 0, nullptr,
     "infinity_at_bar_50.txt:51: infinity enters the series at bar 50: every oscillator value "
     "from bar 52 on is NaN",
     "an infinity late in the warm-up turns the oscillator NaN where its second difference falls"},
    {"infinity_in_warm_up.txt", "FILE", 0, nullptr,
     "infinity_in_warm_up.txt:11: infinity enters the series at bar 10, inside the warm-up: each "
     "bar whose window holds its differences has a normalised difference of 0, and no "
     "oscillator value is NaN for it",
     "an infinity early in the warm-up is taken in, and the notice says so"},
    {"overflow_in_warm_up.txt", "FILE", 0, nullptr,
     "overflow_in_warm_up.txt:31: the two-bar difference at bar 30 is beyond the 32-bit float "
     "range, inside the warm-up: each bar whose window holds it has a normalised difference of 0",
     "an overflowing difference inside the warm-up is said too"},
    {"blank_lines.txt", "--missing=keep --key-number 1 FILE", 0,
     "column1,value,oscillator\n1.5,1.5,\n,nan,\n2.5,2.5,\n,nan,\n3.5,3.5,\n",
     "kestrafin: 2 missing values in the series",
     "the empty key of a blank line is written as an empty field"},
    {"doubled_bom.csv", "FILE", 0, "Date,value,oscillator\n2005-01-03,100.5,\n2005-01-04,101,\n",
     "the series has 2 bars", "a second byte-order mark does not hide the date column either"},
    {"long_number.txt", "FILE", 0, "bar,value,oscillator\n0,100,\n1,1.5,\n",
     "the series has 2 bars", "a valid number of 129 characters is read"},
    {"too_short.txt", "FILE", 0, nullptr,
     "kestrafin: the series has 51 bars; the oscillator's first value needs 52 (a warm-up of 51 "
     "bars)",
     "51 bars: the header, empty oscillator cells and one line saying what is needed"},
    {"just_long_enough.txt", "FILE", 0, nullptr, "", "52 bars: one value, nothing to say"},
    {"rfc4180.csv", "FILE", 0,
     "date,value,oscillator\n\"2005-01-03 \"\"open\"\"\",100,\n\"multi\r\nline\",101,\n"
     "\"with, comma\",102,\nplain,103,\nspaced,104,\n,105,\n",
     "the series has 6 bars",
     "quotes, doubled quotes, line breaks in quotes, no final line end; keys written back as CSV"},
    {"unclosed_quote.csv", "FILE", 2, "",
     "unclosed_quote.csv:3: field 1 opens a quote that is never closed",
     "an unclosed quote is named at its line"},
    {"stray_quote.csv", "FILE", 2, "", "stray_quote.csv:2: field 1 has a quote inside it",
     "a quote inside an unquoted field"},
    {"text_after_quote.csv", "FILE", 2, "",
     "text_after_quote.csv:2: field 1 has text after its closing quote",
     "text after a closing quote"},
    {"two_close_columns.csv", "FILE", 2, "",
     "two_close_columns.csv:1: the header has 2 columns named 'close' (columns 2 and 3): choose "
     "one with --column-number",
     "a name that two columns answer to is refused"},
    {"two_close_columns.csv", "--column-number 3 FILE", 0,
     "Date,value,oscillator\n2005-01-03,200.5,\n2005-01-04,201,\n", "the series has 2 bars",
     "a position chooses between them"},
    {"no_header.csv", "--no-header --column-number 2 --key-number 1 FILE", 0,
     "column1,value,oscillator\n2005-01-03,100.5,\n2005-01-04,101,\n", "the series has 2 bars",
     "without a header, columns by position"},
    {"no_header.csv", "--column-number 2 FILE", 2, "",
     "no_header.csv:1: the header's column 2 is '100.5', a number, not a name: for a file "
     "without a header, give --no-header",
     "a first row of data is not taken for a header, losing its bar"},
    {"no_header.csv", "--no-header FILE", 2, "",
     "no_header.csv:1: the first row has 2 fields: choose the series column with --column-number",
     "without a header, several columns and no choice"},
    {"no_header.csv", "--no-header --column close FILE", 2, "",
     "no_header.csv:1: --column 'close' needs a header; with --no-header choose by number",
     "without a header, no names"},
    {"date_time_keys.csv", "FILE", 0,
     "Date,Time,value,oscillator\n2005-01-03,09:30,100.5,\n2005-01-03,09:31,100.75,\n",
     "the series has 2 bars", "date and time columns pass through by default"},
    {"date_time_keys.csv", "--no-key FILE", 0, "bar,value,oscillator\n0,100.5,\n1,100.75,\n",
     "the series has 2 bars", "--no-key"},
    {"date_time_keys.csv", "--key open FILE", 0,
     "Open,value,oscillator\n100.25,100.5,\n100.5,100.75,\n", "the series has 2 bars",
     "--key chooses the column passed through, text unchanged"},
    {"date_time_keys.csv", "--key volume FILE", 2, "",
     "date_time_keys.csv:1: the header has no column 'volume' (its columns: 'Date', 'Time', "
     "'Open', 'Close')",
     "a key that is not there"},
    {"blank_lines.csv", "FILE", 0, "date,value,oscillator\nd1,1.5,\nd2,2.5,\n",
     "kestrafin: 2 blank lines skipped (the first at ",
     "blank lines between rows of several fields are skipped, and said"},
    {"blank_lines.txt", "FILE", 2, "",
     "blank_lines.txt:2: an empty cell (--missing=carry, propagate or skip accepts missing values)",
     "a blank line between numbers a line is a bar without a value, never skipped"},
    {"blank_lines.txt", "--missing=carry FILE", 0,
     "bar,value,oscillator\n0,1.5,\n1,1.5,\n2,2.5,\n3,2.5,\n4,3.5,\n",
     "kestrafin: 2 missing values in the series (the first at ",
     "blank lines between numbers are carried; the one at the end is padding, not a bar"},
    {"blank_line_in_column.csv", "FILE", 2, "",
     "blank_line_in_column.csv:3: column 'Close': an empty cell",
     "a blank line under a header of one column is an empty cell too"},
    {"tiny_number.txt", "FILE", 2, "",
     "tiny_number.txt:2: number '1e-50' is too small for a 32-bit float: it would read as 0",
     "a number that would read as zero"},
    {"tiny_number.txt", "--line-buffered FILE", 2, "bar,value,oscillator\n0,1.5,\n",
     "tiny_number.txt:2: number '1e-50' is too small for a 32-bit float: it would read as 0 "
     "(standard output holds the 1 row before it)",
     "rows written before a bad one are counted, in words that fit one"},
    {"nul_byte.csv", "FILE", 2, "", "nul_byte.csv:3: does not look like text",
     "a NUL byte: binary, not text"},
    {"utf16.csv", "FILE", 2, "", "utf16.csv: is UTF-16 text: convert it to UTF-8",
     "UTF-16 is named"},
    {"prices.csv.gz", "FILE", 2, "", "prices.csv.gz: is gzip-compressed data, not text",
     "a compressed file is named, not read as a missing column"},
    {"workbook.xlsx", "FILE", 2, "", "workbook.xlsx: is a zip archive, not text",
     "a workbook is named"},
    {"", KESTRAFIN_CLI_FIXTURES, 2, "", "is a directory", "a directory is named"},
    {"quoted_comma_before_close.csv", "--line-buffered FILE", 0,
     "Date,value,oscillator\n\"Jan 03, 2005\",5004.75,\n\"Jan 04, 2005\",5015.5,\n"
     "\"Jan 05, 2005\",4980,\n",
     "the series has 3 bars", "--line-buffered changes only when rows are written"},
};

TEST_F(CommandLine, ReadsEachFixtureAsItsTableSays)
{
    for (const FixtureCase& row : FIXTURE_CASES) {
        SCOPED_TRACE(std::string(row.file) + " " + row.arguments + ": " + row.why);
        std::string arguments = row.arguments;
        // One replacement is enough, as no row of this table names FILE twice.
        const std::size_t at = arguments.find("FILE");
        if (at != std::string::npos) {
            arguments.replace(at, 4, "'" + fixture(row.file) + "'");
        }
        // The period is fixed here for the whole table, and the 5 given to expectTheWholeCallsBits
        // below must change with it.
        const ProgramRun result = run("--period 5 " + arguments);
        EXPECT_EQ(result.status, row.status) << result.err;
        if (row.out != nullptr) {
            EXPECT_EQ(result.out, row.out);
        }
        if (std::string(row.err).empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
        }
        // The table's text shows that the short series come out with empty oscillator cells. This
        // check is what covers the results themselves in the rows with nullptr, among them those
        // where an infinity or an overflow turns the oscillator NaN.
        if (row.status == 0) {
            expectTheWholeCallsBits(result.out, 5);
        } else {
            // A successful run is not held to one line, since it may have several things to
            // report, such as missing values and a series too short for a result.
            EXPECT_EQ(result.err.find("kestrafin: "), 0u) << result.err;
            EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
        }
    }
}

// Compares the whole text with a file kept for each period, so a change in digits, line ends or
// header fails here even if every number still reads back to the same float. A wanted change of
// format needs both recorded files renewed.
TEST_F(CommandLine, WritesTheRecordedOutputOfTheSample)
{
    for (const char* period : {"5", "20"}) {
        SCOPED_TRACE(period);
        const ProgramRun result =
            run(std::string("--period ") + period + " '" KESTRAFIN_SAMPLE_PATH "'");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out,
                  slurp(std::string(KESTRAFIN_DATA_DIR) + "/sample-period-" + period + ".csv"));
    }
}

// Where the notice says the oscillator turns NaN, against where one Kestrafin call over the
// same values does: an infinity at every bar of the warm-up and past it, and finite values whose
// difference overflows, before and after the first output bar.
TEST_F(CommandLine, TheNoticeOfANonFiniteValueNamesTheFirstNaNBarOfTheWholeCall)
{
    // The last case puts its value at bar 60, and the warm-up ends at bar 50, so 70 bars leave
    // results after every case.
    constexpr int BARS = 70;
    struct Case {
        int bar;
        // Kept as text because the same characters go to the program and, through strtof, to the
        // direct call, which gives both the same float.
        const char* text;    // written at bar
        const char* before;  // written two bars earlier, or nullptr
    };
    std::vector<Case> cases;
    for (int bar = 0; bar < 60; ++bar) {
        // The sign alternates with the bar, so that both spellings are read and both directions
        // occur inside the warm-up and after it.
        cases.push_back({bar, bar % 2 == 0 ? "inf" : "-inf", nullptr});
    }
    for (const int bar : {20, 49, 50, 51, 52, 60}) {
        // Both numbers are finite floats, but 3.4e38 - (-3.4e38) is 6.8e38, past the largest
        // float. For bar 52 they stand at bars 50 and 52, and the two-bar difference at 52 is the
        // one that overflows. The smallest bar here is 20, so there is room for the earlier value.
        cases.push_back({bar, "3.4e38", "-3.4e38"});
    }
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.text) + " at bar " + std::to_string(row.bar));
        std::vector<float> values;
        std::string input;
        for (int bar = 0; bar < BARS; ++bar) {
            // 37 leaves 4 on division by 11, so the series begins 100, 104, 108, 101. Two bars
            // apart the numbers differ by 8 or -3 and never by 0, which keeps the undisturbed part
            // of the series moving.
            std::string text = std::to_string(100 + (bar * 37) % 11);
            if (bar == row.bar) {
                text = row.text;
            } else if (row.before != nullptr && bar + 2 == row.bar) {
                text = row.before;
            }
            values.push_back(std::strtof(text.c_str(), nullptr));
            input += text + "\n";
        }
        std::vector<float> expected(values.size(), 0.0f);
        Kestrafin(values.data(), 5, BARS, expected.data());
        // Stays -1 when the direct call gives no NaN at all. The loop's second condition stops it
        // at the first one found, which would otherwise be overwritten by the bars that follow.
        // Bars before the first output bar have no result and are left out.
        int firstNaN = -1;
        for (int bar = KESTRAFIN_FIRST_OUTPUT_BAR; bar < BARS && firstNaN < 0; ++bar) {
            firstNaN = std::isnan(expected[bar]) ? bar : -1;
        }
        const ProgramRun result = run("--period 5", input);
        ASSERT_EQ(result.status, 0) << result.err;
        expectTheWholeCallsBits(result.out, 5);
        // The direct call decides which notice is due, so no bar number is written into the test.
        // As in the fixtures, an infinity at bar 50 gives NaN only from bar 52, where it enters a
        // second difference, and one at bar 10 gives none.
        if (firstNaN >= 0) {
            EXPECT_NE(result.err.find("every oscillator value from bar " +
                                      std::to_string(firstNaN) + " on is NaN"),
                      std::string::npos)
                << result.err;
        } else {
            // An early infinity or overflow still has to be reported, though no result turns NaN:
            // the notice must place it in the warm-up and say that the oscillator has no NaN for
            // it.
            EXPECT_NE(result.err.find("inside the warm-up"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("no oscillator value is NaN for it"), std::string::npos);
        }
        // An infinity enters two differences, its own bar's and the one two bars later, and must
        // still bring just one notice.
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    }
}

}  // namespace
}  // namespace kestrafin::test
