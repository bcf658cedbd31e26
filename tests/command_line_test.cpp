// The kestrafin program run as a user runs it: arguments, files, standard streams, exit status.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "oscillator_rows.h"
#include "support/expect_bits.h"

namespace kestrafin::test {
namespace {

// What one run left behind. The status -1 marks a run that did not end by a normal exit; exit
// statuses lie between 0 and 255, so it cannot be mistaken for the 0 or 2 that the tests expect.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads the file through its stream buffer in one go, so line ends, NUL bytes and trailing blank
// lines arrive unchanged. A file that cannot be opened gives an empty string and no failure, so a
// test that depends on the contents must notice the emptiness itself.
std::string slurp(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Gives each test a fresh folder, since GoogleTest builds a new fixture object for each TEST_F and
// calls SetUp before its body. Tests place their inputs there with file(), then call run() for the
// plain case or runShell() when they need a pipe, a limit or a redirection of their own.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's final name over the six X characters, so this must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/kestrafin-cli-XXXXXX";
        // A fatal failure here makes GoogleTest leave out the test body, so no test runs without
        // its folder.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

    // Writes contents under name and returns the absolute path. The temporary stream is closed at
    // the end of its statement, so the bytes are on file before a program is started on them. A
    // second call with the same name replaces the earlier contents, which the table tests use to
    // write in.csv again for each case.
    std::string file(const std::string& name, const std::string& contents) const
    {
        const std::string path = directory + "/" + name;
        std::ofstream(path) << contents;
        return path;
    }

    // Runs the program with arguments (already quoted for the shell) and standard input, in
    // the test's own folder.
    ProgramRun run(const std::string& arguments, const std::string& input = "") const
    {
        // Standard input is redirected from a file even when input is empty, so a run without a
        // file argument meets the end of input at once instead of waiting on the terminal of
        // whoever runs the tests.
        const std::string in = file("stdin.txt", input);
        return runShell(std::string(KESTRAFIN_TOOL_COMMAND) + " " + arguments + " < '" + in + "'");
    }

    // Runs a shell command in the test's own folder, its output and errors captured.
    ProgramRun runShell(const std::string& command) const
    {
        // The parentheses make both redirections cover the whole command, be it a pipeline or a
        // ulimit followed by the program. A redirection written inside the command still wins for
        // that part, as with "> capped.csv". Changing folder first lets commands use relative
        // names. Since out and err are files in the same folder, a test must not use those names
        // for its own.
        const std::string whole = "cd '" + directory + "' && ( " + command + " ) > '" + directory +
                                  "/out' 2> '" + directory + "/err'";
        ProgramRun result;
        const int status = std::system(whole.c_str());
        // std::system returns a wait status, not an exit status, and the two macros take it apart.
        // It is the status of the shell, which passes on that of its last command: in "cat file |
        // program" that is the program's.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(directory + "/out");
        result.err = slurp(directory + "/err");
        return result;
    }

    // Absolute path of the test's folder. It is put between single quotes in shell commands, so it
    // must not contain one; the pattern in SetUp has none.
    std::string directory;
};

// Splits at line feeds, which are dropped, while a carriage return stays in its row. A final line
// feed adds no empty row, and a last line without one still counts: "a\nb\n" and "a\nb" both give
// 2 rows. The checks for a single message on standard error rest on this count.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> rows;
    std::stringstream stream(text);
    for (std::string row; std::getline(stream, row);) {
        rows.push_back(row);
    }
    return rows;
}

// Splits at each comma and knows nothing of quotes, so it suits rows whose cells hold neither
// quotes nor commas; csvRows reads the others. An empty row gives no parts at all.
std::vector<std::string> fields(const std::string& row)
{
    std::vector<std::string> parts;
    std::stringstream stream(row);
    for (std::string part; std::getline(stream, part, ',');) {
        parts.push_back(part);
    }
    // std::getline reports no field after a final comma, yet a warm-up row ends in one. For
    // "0,100.5," the loop yields "0" and "100.5", and this adds the empty oscillator cell, making
    // the 3 parts the tests ask for.
    if (!row.empty() && row.back() == ',') {
        parts.emplace_back();
    }
    return parts;
}

// Works from the printed text alone: the numbers read back from the value column are given to the
// library, and its results are compared with the oscillator column. If either column were printed
// with too few digits, the bits would differ.
TEST_F(CommandLine, PrintsTheSampleSoThatEveryNumberReadsBack)
{
    const ProgramRun result = run("--period 20 '" KESTRAFIN_SAMPLE_PATH "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> rows = lines(result.out);
    // One header and 300 bars. This is an ASSERT because the next line indexes rows[0], which an
    // empty output would not have.
    ASSERT_EQ(rows.size(), 301u);
    EXPECT_EQ(rows[0], "bar,value,oscillator");

    std::vector<float> values;
    std::vector<std::string> printed;
    for (std::size_t row = 1; row < rows.size(); ++row) {
        const std::vector<std::string> parts = fields(rows[row]);
        ASSERT_EQ(parts.size(), 3u) << rows[row];
        // Row 0 is the header, so the bar number printed in row 1 is 0.
        EXPECT_EQ(parts[0], std::to_string(row - 1));
        values.push_back(std::strtof(parts[1].c_str(), nullptr));
        printed.push_back(parts[2]);
    }
    // The value column is the sample's close column, read back to the same floats.
    const std::vector<std::string> sample = lines(slurp(KESTRAFIN_SAMPLE_PATH));
    for (std::size_t bar = 0; bar < values.size(); ++bar) {
        // The +1 steps over the sample's header, and index 4 is its fifth column.
        EXPECT_SAME_BITS(values[bar], std::strtof(fields(sample[bar + 1])[4].c_str(), nullptr));
    }
    // The zeros are placeholders of the right length for the library to write into. Entries before
    // the first output bar are not compared below, because the program prints an empty cell there
    // and not a number.
    std::vector<float> expected(values.size(), 0.0f);
    Kestrafin(values.data(), 20, static_cast<std::int32_t>(values.size()), expected.data());
    for (std::size_t bar = 0; bar < printed.size(); ++bar) {
        if (bar < KESTRAFIN_FIRST_OUTPUT_BAR) {
            EXPECT_EQ(printed[bar], "") << "bar " << bar;
        } else {
            // Comparing bits asks more than comparing within a tolerance: the decimal text must
            // lead strtof back to exactly the float that the library computed.
            EXPECT_SAME_BITS(std::strtof(printed[bar].c_str(), nullptr), expected[bar]);
        }
    }
}

// Covers two ways of reading standard input: without a file argument, and with "-". The column is
// asked for as "open" while the header says "Open", so the name has to match regardless of case.
TEST_F(CommandLine, ReadsPlainNumbersOrANamedColumnFromStandardInput)
{
    std::string plain;
    std::string csv = "Day,Open,Close\n";
    for (int bar = 0; bar < 60; ++bar) {
        // Multiplication and remainder bind before the addition, so this is 100 + ((bar * bar) %
        // 7), a whole number from 100 to 106.
        plain += std::to_string(100 + bar * bar % 7) + "\n";
        // The header ends in a bare line feed and the rows in a carriage return and line feed, so
        // both line ends occur in one input. The Close cell is 1 throughout, which tells a value
        // taken from the wrong column apart from an Open value.
        csv += std::to_string(bar) + "," + std::to_string(50 + bar % 5) + ".5,1\r\n";
    }
    // The extra line feed leaves a blank line at the end. The 61 lines expected below are the
    // header and 60 bars, so that blank line must not become a bar.
    const ProgramRun fromPlain = run("--period=5", plain + "\n");
    ASSERT_EQ(fromPlain.status, 0) << fromPlain.err;
    EXPECT_EQ(lines(fromPlain.out).size(), 61u);

    const ProgramRun fromColumn = run("--column open --period 5 -", csv);
    ASSERT_EQ(fromColumn.status, 0) << fromColumn.err;
    const std::vector<std::string> rows = lines(fromColumn.out);
    ASSERT_EQ(rows.size(), 61u);
    // Row 4 is bar 3, whose Open cell was written as 50 + 3 % 5 = 53 followed by ".5".
    EXPECT_EQ(fields(rows[4])[1], "53.5");
}

// The series has 55 bars so that the NaN at bar 53 falls where oscillator values are already
// printed. Bar 54 then shows that it lasts: its own value is 54 % 3 = 0, yet its oscillator is
// still nan.
TEST_F(CommandLine, PrintsNaNAsNan)
{
    std::string series;
    for (int bar = 0; bar < 55; ++bar) {
        series += bar == 53 ? "nan\n" : std::to_string(bar % 3) + "\n";
    }
    const ProgramRun result = run("--period 3 --missing=keep", series);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> rows = lines(result.out);
    EXPECT_EQ(rows[54], "53,nan,nan");
    EXPECT_EQ(rows[55], "54,0,nan");
}

// One refused command line, shared by two tables. The message is a piece to be found in standard
// error, so a case may give just the telling part of it, such as "not '-3'".
struct BadCase {
    std::string arguments;
    std::string contents;  // of in.csv; the arguments name it as FILE
    std::string message;
};

TEST_F(CommandLine, RejectsBadInputWithOneMessageAndNothingOnStandardOutput)
{
    // Several inputs sit just past a limit. 2147483648 is one more than the largest std::int32_t,
    // the type in which Kestrafin takes its period. 1e40 and 1e39 exceed the largest float, about
    // 3.4e38, and 1e-50 is below the smallest one above zero; in a header cell the last two must
    // still be recognised as numbers. Lines holding nothing but blanks count as an empty input.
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
        // Names the case in a failure's output; the loop uses EXPECT, so one failing case does not
        // hide the ones after it.
        SCOPED_TRACE(row.arguments + " with " + row.contents);
        const std::string path = file("in.csv", row.contents);
        std::string arguments = row.arguments;
        // Replaces each FILE, because one case names the file twice to provoke the message about
        // more than one input. The search starts again from the front after each replacement, so
        // it ends only if the path put in does not itself contain FILE.
        for (std::size_t at = arguments.find("FILE"); at != std::string::npos;
             at = arguments.find("FILE")) {
            arguments.replace(at, 4, "'" + path + "'");
        }
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        // A position of 0 means that the message begins with the program's name, where the check
        // before it accepts its piece at any position. Together with the line count below, this
        // rules out a second message or stray text ahead of the first.
        EXPECT_EQ(result.err.find("kestrafin: "), 0u) << result.err;
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    }
}

TEST_F(CommandLine, HelpDescribesTheProgram)
{
    const ProgramRun result = run("--help");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Usage: kestrafin --period N"), std::string::npos);
    EXPECT_NE(result.out.find("--column NAME"), std::string::npos);
    // The short option has no expected text of its own; it is held to the same bytes as --help.
    EXPECT_EQ(run("-h").out, result.out);
}

// The rows of a CSV text, fields unquoted (a quoted field may hold commas and line breaks).
std::vector<std::vector<std::string>> csvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    // A row starts with one empty field and is reset to that state after each line feed, so
    // row.back() is valid wherever the loop appends. A blank line therefore comes out as a row of
    // one empty field, not as no row.
    std::vector<std::string> row(1);
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            // Inside quotes, two quotes stand for one, and the extra ++at steps over the second so
            // that it is not taken for the closing one. In "say ""hi""" the first pair adds a
            // quote before hi, the next pair adds one after it, and the last quote closes the
            // field.
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                row.back() += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Commas and line breaks land here while the field is quoted, which is how one
                // field can span several lines of the text.
                row.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.emplace_back();
        } else if (c == '\n') {
            // Rows are stored when their line feed is met, so text after the last line feed is not
            // returned. A carriage return before it is not removed and stays at the end of the
            // row's last field.
            rows.push_back(row);
            row.assign(1, "");
        } else {
            row.back() += c;
        }
    }
    return rows;
}

// Checks an output of the program against one Kestrafin call over its value column: the last
// two columns are value and oscillator, the oscillator empty for the warm-up bars and then
// exactly the call's bits. Returns the values.
std::vector<float> expectTheWholeCallsBits(const std::string& out, std::int32_t period)
{
    const std::vector<std::vector<std::string>> rows = csvRows(out);
    std::vector<float> values;
    std::vector<std::string> printed;
    // These checks are EXPECT because GoogleTest's ASSERT macros return without a value and so do
    // not compile in a function that returns one. The early return below does by hand what an
    // ASSERT would do.
    EXPECT_FALSE(rows.empty());
    for (std::size_t row = 1; row < rows.size(); ++row) {
        EXPECT_GE(rows[row].size(), 3u);
        // Without this return, size() - 2 on a row of one field would wrap round to a huge
        // unsigned index.
        if (rows[row].size() < 3) {
            return values;
        }
        // Counting from the end lets the same check serve outputs with one leading column, as in
        // "bar,value,oscillator", and with several, as in "Date,Time,value,oscillator".
        values.push_back(std::strtof(rows[row][rows[row].size() - 2].c_str(), nullptr));
        printed.push_back(rows[row].back());
    }
    std::vector<float> expected(values.size(), 0.0f);
    // The expected numbers come from the values as printed. Where missing values were carried or
    // kept as NaN, the value column shows what was put in their place, so it is the series that
    // the oscillator has to agree with.
    Kestrafin(values.data(), period, static_cast<std::int32_t>(values.size()), expected.data());
    for (std::size_t bar = 0; bar < printed.size(); ++bar) {
        if (bar < KESTRAFIN_FIRST_OUTPUT_BAR) {
            EXPECT_EQ(printed[bar], "") << "bar " << bar;
        } else {
            EXPECT_SAME_BITS(std::strtof(printed[bar].c_str(), nullptr), expected[bar])
                << "bar " << bar;
        }
    }
    return values;
}

// Builds the path of a named input in the fixture folder. It does not look whether the file
// exists; a wrong name shows up as the program's own message about a file it cannot read.
std::string fixture(const std::string& name)
{
    return std::string(KESTRAFIN_CLI_FIXTURES) + "/" + name;
}

// One run of the program on a file of tests/cli/.
struct FixtureCase {
    const char* file;       // in tests/cli/; FILE in the arguments stands for its path
    const char* arguments;  // after --period 5
    // Decides which checks follow: 0 has the output compared with the library, while any other
    // value demands a single message that begins with the program's name.
    int status;
    const char* out;  // the whole of standard output; nullptr: any output that passes the check
    const char* err;  // a part of standard error; "" when nothing may be written there
    // Put into the failure trace next to the file and arguments, so a failing row explains what it
    // was there to show.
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
     "order_midnight.csv:1: the time column column 'close' of --order is the series column itself",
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

// Takes each row of the table through one run: the path replaces FILE, the exit status and both
// streams are compared, and then the general check for success or failure is applied. The period
// is 5 for all of them, so the arguments in the table must not give another.
TEST_F(CommandLine, ReadsEachFixtureAsItsTableSays)
{
    for (const FixtureCase& row : FIXTURE_CASES) {
        SCOPED_TRACE(std::string(row.file) + " " + row.arguments + ": " + row.why);
        std::string arguments = row.arguments;
        const std::size_t at = arguments.find("FILE");
        // The row for a directory has no FILE in its arguments; it names the fixture folder
        // directly, so there is nothing to replace.
        if (at != std::string::npos) {
            arguments.replace(at, 4, "'" + fixture(row.file) + "'");
        }
        const ProgramRun result = run("--period 5 " + arguments);
        EXPECT_EQ(result.status, row.status) << result.err;
        // Rows with a null out are not left unchecked: the ones in the table succeed, so their
        // output still goes through the comparison with the library below.
        if (row.out != nullptr) {
            EXPECT_EQ(result.out, row.out);
        }
        // An empty string is found in any text, so searching for it would pass whatever was
        // written. An empty err therefore has to be compared as a whole.
        if (std::string(row.err).empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
        }
        if (row.status == 0) {
            expectTheWholeCallsBits(result.out, 5);
        } else {
            // Applied to the failed runs alone, since a successful run may put a notice on
            // standard error.
            EXPECT_EQ(result.err.find("kestrafin: "), 0u) << result.err;
            EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
        }
    }
}

// Compares whole outputs byte for byte with files kept beside the sample, so a change in number
// formatting shows even where the new text would read back to the same floats. Such a change, if
// intended, means renewing both files. If a recorded file cannot be read, slurp gives an empty
// string and the comparison fails, because a successful run prints at least a header.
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

// A long export: dates, seven columns, a walk in cents with flat stretches and jumps.
std::string longExport(int bars, std::vector<std::string>& dates)
{
    // The seed is fixed, so repeated runs of one build see the same walk. The standard fixes the
    // sequence of mt19937 but not the way uniform_int_distribution maps it, so another standard
    // library may give other prices. No test may therefore rely on particular ones; those here
    // compare the program with the library or with itself.
    std::mt19937 generator(20261223);
    std::uniform_int_distribution<int> step(-40, 40);
    std::string csv = "Date,Open,High,Low,Close,Adj Close,Volume\r\n";
    // Prices are kept as whole cents so that their two decimals can be written exactly, with no
    // rounding of floating-point numbers on the way into the file.
    long cents = 10000;
    for (int bar = 0; bar < bars; ++bar) {
        const long open = cents;
        // Within each 5000 bars the last 1000 take no step, which gives the flat stretches: bars
        // 4000 to 4999 are the first.
        if (bar % 5000 < 4000) {
            cents += step(generator);
        }
        // Bar 0 also satisfies this, so the first close is already about 50.00 above the first
        // open of 100.00.
        if (bar % 7919 == 0) {
            cents += 5000;
        }
        // Keeps the walk at 1.00 or more. The digit arithmetic in price needs a value that is not
        // negative, since a negative remainder would give a character that is no digit.
        cents = cents < 100 ? 100 : cents;
        // Splits cents into text. For 12345 the whole part is 123, then 12345 / 10 % 10 gives 4
        // and 12345 % 10 gives 5, so the result is "123.45". Taking the two digits one by one
        // keeps a leading zero: 10005 becomes "100.05".
        const auto price = [](long value) {
            std::string text = std::to_string(value / 100) + ".";
            text += char('0' + value / 10 % 10);
            text += char('0' + value % 10);
            return text;
        };
        char date[32];
        // The dates are labels to be passed through, not a clock, and they can repeat. Bar 16800
        // has the same text as bar 0, 2000-01-01 00:00: 16800 / 20000 leaves the month at 1, and
        // 16800 / 600 % 28 brings the day back to 1. A test that orders rows by time cannot use
        // this export.
        std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", 2000 + bar / 200000,
                      1 + bar / 20000 % 10, 1 + bar / 600 % 28, bar / 60 % 10, bar % 60);
        // Appends to the caller's vector without clearing it, so the caller passes an empty one to
        // have dates[bar] match the row of that bar.
        dates.emplace_back(date);
        csv += dates.back() + "," + price(open) + "," + price(cents + 12) + "," +
               price(cents - 9 < 1 ? 1 : cents - 9) + "," + price(cents) + "," + price(cents) +
               "," + std::to_string(1000 + bar % 977) + "\r\n";
    }
    return csv;
}

// The run on a file is checked in full against the library and the input's dates. The runs through
// a pipe and with --line-buffered are then compared with that first output.
TEST_F(CommandLine, ALongFileGivesTheWholeCallsBitsFromAFileAPipeAndRowByRow)
{
    constexpr int BARS = 200000;
    std::vector<std::string> dates;
    const std::string path = file("long.csv", longExport(BARS, dates));
    const ProgramRun fromFile = run("--period 20 '" + path + "'");
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    // An empty standard error also rules out notices, such as the ones about missing values or too
    // few bars.
    EXPECT_EQ(fromFile.err, "");
    const std::vector<std::vector<std::string>> rows = csvRows(fromFile.out);
    ASSERT_EQ(rows.size(), BARS + 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Date", "value", "oscillator"}));
    for (std::size_t bar = 0; bar < dates.size(); ++bar) {
        // ASSERT ends the test at the first wrong date; an EXPECT could print up to 200000
        // failures if the rows had shifted by one.
        ASSERT_EQ(rows[bar + 1][0], dates[bar]);
    }
    const std::vector<float> values = expectTheWholeCallsBits(fromFile.out, 20);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(BARS));

    // Through a pipe the reads are short and the program waits between them; row by row every
    // row is its own write. The output is the same.
    const ProgramRun fromPipe =
        runShell("cat '" + path + "' | " KESTRAFIN_TOOL_COMMAND " --period 20 -");
    EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
    // Wrapped in EXPECT_TRUE instead of EXPECT_EQ so that a mismatch does not print two outputs of
    // 200000 rows each.
    EXPECT_TRUE(fromPipe.out == fromFile.out);
    const ProgramRun lineBuffered = run("--period 20 --line-buffered '" + path + "'");
    EXPECT_TRUE(lineBuffered.out == fromFile.out);
}

// Runs the same export twice, once whole and once with a bad row appended, so the good run's
// output tells what the bad run should have written up to the point where it stopped.
TEST_F(CommandLine, ABadRowLateInALongFileStopsAtOnceAfterWholeRowsOnly)
{
    std::vector<std::string> dates;
    std::string csv = longExport(100000, dates);
    const ProgramRun good = run("--period 20 '" + file("good.csv", csv) + "'");
    ASSERT_EQ(good.status, 0) << good.err;
    // The fifth field is the Close cell. The row's line number in the message is 100002: one
    // header line, 100000 good rows, then this one.
    csv += "2099-01-01 00:00,1,2,3,x4,4,5\r\n";
    const ProgramRun bad = run("--period 20 '" + file("bad.csv", csv) + "'");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad.csv:100002: column 'Close': malformed number 'x4'"),
              std::string::npos)
        << bad.err;
    // Rows went out in blocks before the error: whole rows, the first of the good output.
    ASSERT_FALSE(bad.out.empty());
    // A line feed as the last byte shows that no row was cut in the middle.
    EXPECT_EQ(bad.out.back(), '\n');
    // Compares the whole of the bad run's output with an equally long beginning of the good one,
    // so a missing, doubled or altered row would show.
    EXPECT_EQ(good.out.compare(0, bad.out.size(), bad.out), 0);
    // Leaves out the header. The count in the message has to match the rows that really arrived,
    // so it is taken from the output instead of being a fixed number.
    const std::size_t rowsWritten = lines(bad.out).size() - 1;
    EXPECT_NE(bad.err.find("(standard output holds the " + std::to_string(rowsWritten) +
                           " rows before it)"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(lines(bad.err).size(), 1u);
}

// A bad row where the program's batches of rows begin and end: the rows before it are computed
// and written first, every one of them (each row is written at once with --line-buffered), and
// the message names its line, whether the row or the reader finds the fault.
TEST_F(CommandLine, ABadRowAtABatchsEdgeComesAfterEveryRowBeforeIt)
{
    // Taken from the class that does the batching, so the cases move along with the edges when the
    // batch size is changed.
    constexpr std::size_t BATCH = cli::OscillatorRows::BATCH_ROWS;
    std::vector<std::string> dates;
    // Three batches leave good rows behind the latest bad one, which is at 2 * BATCH + 1; the
    // program must stop there although more input follows.
    const std::string good = longExport(static_cast<int>(3 * BATCH), dates);
    const ProgramRun whole = run("--period 20 --line-buffered '" + file("good.csv", good) + "'");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> goodLines = lines(whole.out);
    // A replacement for one data row and the complaint it should cause. The message leaves out the
    // file name and line number, because the loop below works the line out from row.
    struct BadRow {
        std::size_t row;  // the data row replaced, from 1
        const char* text;
        const char* message;
        const char* why;
    };
    const BadRow cases[] = {
        {1, "2099-01-01 00:00,1,2,3,x4,4,5", "column 'Close': malformed number 'x4'",
         "the first row of the first batch"},
        {BATCH, "2099-01-01 00:00,1,2,3,x4,4,5", "column 'Close': malformed number 'x4'",
         "the last row of a full batch"},
        {BATCH + 1, "2099-01-01 00:00,1,2,3,4,4", "the row has 6 fields, the header has 7",
         "the first row after a full batch"},
        {2 * BATCH + 1, "2099-01-01 00:00,1,2,3,\"4,4,5",
         "field 5 opens a quote that is never closed",
         "the reader's error on the first row after two full batches"},
        {BATCH + 2, "2099-01-01 00:00,1,2,3,4\x01,4,5", "does not look like text (a byte 0x01",
         "the reader's error in the middle of a batch"},
    };
    for (const BadRow& bad : cases) {
        SCOPED_TRACE(bad.why);
        std::string csv = good;
        std::size_t begin = 0;
        // Moves begin to the start of the row to be replaced. The first pass steps over the
        // header, so one pass reaches data row 1, and each further pass goes one row on. The +2 is
        // the length of the carriage return and line feed.
        for (std::size_t row = 0; row < bad.row; ++row) {
            begin = csv.find("\r\n", begin) + 2;
        }
        // Replaces the row's text up to its line end but not the line end itself, so the rows
        // around it keep their line numbers.
        csv.replace(begin, csv.find("\r\n", begin) - begin, bad.text);
        const ProgramRun result = run("--period 20 --line-buffered '" + file("bad.csv", csv) + "'");
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("bad.csv:" + std::to_string(bad.row + 1) + ": " + bad.message),
                  std::string::npos)
            << result.err;
        const std::vector<std::string> written = lines(result.out);
        ASSERT_EQ(written.size(), bad.row);  // the header and every row before the bad one
        // The size check above comes first because std::equal reads as many elements from
        // goodLines as written has.
        EXPECT_TRUE(std::equal(written.begin(), written.end(), goodLines.begin()));
    }
}

// The program reading a feed that it is given a row at a time, from a pipe, writing to a pipe.
class Feed {
public:
    // Starts the program with both ends on pipes and returns while it is running. From then on the
    // object holds two descriptors and a child process, which finish() closes and waits for, so a
    // test ends each Feed with one call to it.
    explicit Feed(const std::string& arguments)
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            // The pipe ends become the child's standard input and output, after which all four
            // originals are closed. If the child kept in[1], it would itself hold the input open
            // for writing and would never see it end.
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            const std::string command = std::string(KESTRAFIN_TOOL_COMMAND) + " " + arguments;
            // Going through a shell lets the arguments hold redirections such as "2>/dev/null".
            // execl returns only if it fails; _exit then ends the child without running the exit
            // handlers, or flushing the stream buffers, that it copied from the test process.
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent lets go of the child's ends. If it kept out[1], reading the output would not
        // report an end after the program has exited, and finish() would wait for ever.
        close(in[0]);
        close(out[1]);
        toProgram_ = in[1];
        fromProgram_ = out[0];
    }

    // Hands over exactly these bytes, which need not be a whole row, and checks that the pipe took
    // them all. It returns nothing because the ASSERT inside requires a void function.
    void give(const std::string& text) const
    {
        ASSERT_EQ(write(toProgram_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The next line the program writes, without the line end. The program is expected to write
    // it without more input; a program that never does fails here instead of hanging the suite.
    std::string nextLine()
    {
        // A deadline against a hang only, far beyond any run, even under an emulator.
        constexpr int GIVE_UP_MILLISECONDS = 120000;
        for (;;) {
            // A read may bring part of a line or many lines at once. Lines are therefore served
            // from pending_ first, and the pipe is read only when it holds no complete one.
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd ready{fromProgram_, POLLIN, 0};
            // A result of 0 is the deadline passing and -1 an error; both end the wait with a
            // failure. The deadline starts anew for each wait, so it bounds a silence and not the
            // whole line.
            if (poll(&ready, 1, GIVE_UP_MILLISECONDS) != 1) {
                ADD_FAILURE() << "the program wrote no line for a row it was given";
                return "";
            }
            char bytes[4096];
            const ssize_t got = read(fromProgram_, bytes, sizeof bytes);
            // poll also reports a pipe whose writer has gone, so an ended program shows up here as
            // a read of 0 bytes. Returning at this point keeps the loop from spinning on a closed
            // pipe.
            if (got <= 0) {
                ADD_FAILURE() << "the program's output ended";
                return "";
            }
            pending_.append(bytes, static_cast<std::size_t>(got));
        }
    }

    // Ends the input; the program's exit status.
    int finish()
    {
        // Closing the only writing end is what tells the program that its input is over. It has to
        // come before the loop below, which otherwise would wait for output from a program that is
        // itself waiting for input.
        close(toProgram_);
        char rest[4096];
        // Reads the remaining output and throws it away, so that a program with much left to write
        // is not stuck on a full pipe. The loop ends when the program has closed its output.
        while (read(fromProgram_, rest, sizeof rest) > 0) {
        }
        close(fromProgram_);
        int status = 0;
        // Collects the child so that it does not remain as a zombie, and gives its status. The
        // shell passes on the program's own exit status.
        waitpid(child_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t child_ = -1;
    int toProgram_ = -1;
    int fromProgram_ = -1;
    // Bytes read from the program but not yet returned by nextLine, possibly ending in an
    // unfinished line.
    std::string pending_;
};

// Waits for the answer to each row before giving the next, so a program that held rows back until
// a buffer was full would run into the deadline of nextLine. The run without --line-buffered is
// held to this as well.
TEST_F(CommandLine, AFeedGetsEachRowAsItsLineArrives)
{
    std::vector<float> values;
    for (int bar = 0; bar < 60; ++bar) {
        // Quarters are exact in binary and two decimals write them exactly, so the text sent to
        // the program reads back to the same float. Bar 3, for example, has 111 % 11 = 1 and
        // becomes 100.25.
        values.push_back(100.0f + static_cast<float>((bar * 37) % 11) * 0.25f);
    }
    std::vector<float> expected(values.size(), 0.0f);
    // Computed once over all 60 values, although the program sees them one at a time. Each row it
    // writes must thus equal the call's result without waiting for the rows after it.
    Kestrafin(values.data(), 7, static_cast<std::int32_t>(values.size()), expected.data());
    for (const char* arguments : {"--period 7", "--period 7 --line-buffered"}) {
        SCOPED_TRACE(arguments);
        Feed feed(arguments);
        feed.give("Date,Close\n");
        // The header is asked for before any data row has been given, so it has to be written as
        // soon as the input's header is known.
        EXPECT_EQ(feed.nextLine(), "Date,value,oscillator");
        for (std::size_t bar = 0; bar < values.size(); ++bar) {
            char value[32];
            std::snprintf(value, sizeof value, "%.2f", static_cast<double>(values[bar]));
            // Half a row first: nothing may come of it until its line ends.
            const std::string row = "2026-12-23 10:" + std::to_string(bar) + "," + value + "\n";
            feed.give(row.substr(0, 8));
            // The cut after 8 characters falls inside the date, for example "2026-12-" and then
            // "23 10:0,100.00" with its line end, so the program has to join two reads into one
            // row.
            feed.give(row.substr(8));
            const std::vector<std::string> parts = fields(feed.nextLine());
            ASSERT_EQ(parts.size(), 3u);
            EXPECT_EQ(parts[0], "2026-12-23 10:" + std::to_string(bar));
            EXPECT_SAME_BITS(std::strtof(parts[1].c_str(), nullptr), values[bar]);
            if (bar < KESTRAFIN_FIRST_OUTPUT_BAR) {
                EXPECT_EQ(parts[2], "");
            } else {
                EXPECT_SAME_BITS(std::strtof(parts[2].c_str(), nullptr), expected[bar]);
            }
        }
        EXPECT_EQ(feed.finish(), 0);
    }
}

// Rows that arrive together are written together, without waiting for the row whose line has
// not ended; a bad row among them comes after the rows before it, and ends the run.
TEST_F(CommandLine, AFeedsRowsThatArriveTogetherAreWrittenBeforeTheNextArrives)
{
    // The redirection is passed on to the shell and keeps the error message about the bad row,
    // which this test provokes, out of the test's own output.
    Feed feed("--period 3 --line-buffered 2>/dev/null");
    feed.give("close\n");
    EXPECT_EQ(feed.nextLine(), "bar,value,oscillator");
    std::string rows;
    for (int bar = 0; bar < 60; ++bar) {
        rows += std::to_string(100 + bar % 7) + ".5\n";
    }
    feed.give(rows + "10");  // 60 rows and the start of the next
    // These 60 rows are read back while the row that starts with "10" is still unfinished. A
    // program that waited for its line end before writing the others would fail here at the
    // deadline.
    for (int bar = 0; bar < 60; ++bar) {
        const std::vector<std::string> parts = fields(feed.nextLine());
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0], std::to_string(bar));
        EXPECT_EQ(parts[1], std::to_string(100 + bar % 7) + ".5");
    }
    // The first piece completes the "10" given earlier, so the row reads 101.5. The rest brings
    // one more good row, the bad one and a good one after it in a single write, so the program may
    // find all of them in one read.
    feed.give("1.5\n102.5\nx\n103.5\n");
    for (const char* value : {"101.5", "102.5"}) {
        const std::vector<std::string> parts = fields(feed.nextLine());
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[1], value);
    }
    EXPECT_EQ(feed.finish(), 2);  // at x, before the row after it
}

TEST_F(CommandLine, PrintsTheProjectVersion)
{
    const ProgramRun result = run("--version");
    EXPECT_EQ(result.status, 0);
    // Compares the whole output, so nothing besides this line may be printed. The version macro
    // must be a string literal for the three pieces to join.
    EXPECT_EQ(result.out, "kestrafin " KESTRAFIN_PROJECT_VERSION "\n");
}

// Ties the help text to the list of options below: an option added to the program should get its
// row here too, while one that is dropped from the help or listed twice makes the count differ
// from 1.
TEST_F(CommandLine, HelpGivesEachOptionALineAndPointsToTheReference)
{
    const ProgramRun result = run("--help");
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> rows = lines(result.out);
    for (const char* option :
         {"--period N ", "--column NAME ", "--column-number N ", "--key NAME ", "--key-number N ",
          "--no-key ", "--by NAME ", "--by-number N ", "--no-header ", "--separator SEP ",
          "--decimal-comma ", "--missing=WHAT ", "--line-buffered ", "--version ", "-h, --help ",
          "--  "}) {
        std::size_t found = 0;
        for (const std::string& row : rows) {
            // rfind with position 0 looks at the start of the row only, so this is a test for a
            // prefix. The blank at the end of each entry keeps "--key NAME " from also matching a
            // longer word, and the two leading blanks leave out mentions inside other
            // descriptions.
            found += row.rfind(std::string("  ") + option, 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(found, 1u) << option;
    }
    EXPECT_NE(result.out.find("docs/program.md"), std::string::npos);
    for (const std::string& row : rows) {
        // Holds the help to lines of at most 100 bytes.
        EXPECT_LE(row.size(), 100u) << row;
    }
}

TEST_F(CommandLine, DoubleDashEndsTheOptions)
{
    // The name has to begin with a dash for this test, so it is given as a relative name; run()
    // starts the program in the folder where file() puts it. An absolute path would begin with a
    // slash and could not be taken for an option.
    file("-series.csv", "close\n1.5\n");
    const ProgramRun named = run("--period 5 -- -series.csv");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "bar,value,oscillator\n0,1.5,\n");
    const ProgramRun asOption = run("--period 5 -series.csv");
    EXPECT_EQ(asOption.status, 2);
    EXPECT_NE(asOption.err.find("unknown option '-series.csv'"), std::string::npos);
}

// These command lines contradict themselves, repeat a choice or choose a column that cannot be
// used. Some can be refused from the arguments alone; others need the header first, and their
// messages begin with the file and line.
TEST_F(CommandLine, RejectsContradictoryOrUnknownChoices)
{
    const BadCase cases[] = {
        {"--period 5 --separator '|' FILE", "close\n1\n",
         "--separator takes , or ; or tab, not '|'"},
        {"--period 5 --missing=maybe FILE", "close\n1\n",
         "--missing takes error, carry, propagate or skip, not 'maybe'"},
        {"--period 5 --column close --column-number 2 FILE", "close\n1\n",
         "the series column is chosen twice"},
        {"--period 5 --column a --column b FILE", "close\n1\n", "--column is given twice"},
        {"--period 5 --column-number 1 --column-number 1 FILE", "close\n1\n",
         "--column-number is given twice"},
        {"--period 5 --no-key --key date FILE", "close\n1\n", "--no-key and --key contradict"},
        {"--period 5 --column-number 0 FILE", "close\n1\n",
         "--column-number takes a position from 1, not '0'"},
        {"--period 5 --column-number 3 FILE", "a,close\n1,2\n",
         "in.csv:1: --column-number 3: the header has only 2 columns"},
        {"--period 5 --period 5 FILE", "close\n1\n", "--period is given twice"},
        {"--period 5 --missing=keep --missing=carry FILE", "close\n1\n",
         "--missing is given twice"},
        {"--period 5 --by a --by-number 2 FILE", "a,close\n1,2\n",
         "the column of series keys is chosen twice"},
        {"--period 5 --by close FILE", "a,close\n1,2\n",
         "in.csv:1: the key column of --by is the series column itself"},
        {"--period 5 --by-number 2 FILE", "a,close\n1,2\n",
         "in.csv:1: the key column of --by-number is the series column itself"},
        {"--period 5 --no-header --column-number 2 --by s FILE", "a,2\n",
         "in.csv:1: --by 's' needs a header; with --no-header choose by number"},
        {"--period 5 --version=2", "", "--version takes no value"},
    };
    for (const BadCase& row : cases) {
        SCOPED_TRACE(row.arguments);
        std::string arguments = row.arguments;
        const std::size_t at = arguments.find("FILE");
        // The --version=2 case has no FILE, so no file is written for it and its contents go
        // unused.
        if (at != std::string::npos) {
            arguments.replace(at, 4, "'" + file("in.csv", row.contents) + "'");
        }
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    }
}

// An output column number that stands for "one series, no key".
constexpr std::size_t ONE_SERIES = static_cast<std::size_t>(-1);

// Checks an output of --by against one Kestrafin call per key over that key's bars: rows in
// the input's order, with the key in column keyColumn (ONE_SERIES: every row is of one series);
// a row whose value is nan and whose oscillator is empty under skip is no bar. Returns the
// number of keys.
std::size_t expectEachKeysCallsBits(const std::string& out, std::size_t keyColumn,
                                    std::int32_t period, bool skip)
{
    // The bars of one key: the number at an index of values and the oscillator text at the same
    // index of printed come from the same output row.
    struct Key {
        std::vector<float> values;
        std::vector<std::string> printed;
    };
    // Keys in the order of their first row. order[i] is the name of keys[i], so both vectors must
    // grow together; the search through them is linear, which is enough for the handful of keys in
    // the fixtures.
    std::vector<std::string> order;
    std::vector<Key> keys;
    const std::vector<std::vector<std::string>> rows = csvRows(out);
    for (std::size_t row = 1; row < rows.size(); ++row) {
        const std::vector<std::string>& fields = rows[row];
        // at() throws when the row has no such column, and GoogleTest reports the exception as a
        // failure. Under ONE_SERIES the empty name puts all rows into one series without looking
        // at a column.
        const std::string key = keyColumn == ONE_SERIES ? "" : fields.at(keyColumn);
        EXPECT_GE(fields.size(), 3u);
        if (fields.size() < 3) {
            return 0;
        }
        const std::string& value = fields[fields.size() - 2];
        // A skipped row must be left out before the library is called. Kept, it would put a NaN
        // into the key's series and push the key's later bars one place on. Without skip a nan is
        // an ordinary value and stays in.
        if (skip && value == "nan") {
            EXPECT_EQ(fields.back(), "") << "row " << row;
            continue;
        }
        if (std::find(order.begin(), order.end(), key) == order.end()) {
            order.push_back(key);
            keys.emplace_back();
        }
        // Finds the key again after it may just have been added, so new and known keys take the
        // same path. The reference is used within this pass only, since a later emplace_back may
        // move the elements.
        Key& series = keys[static_cast<std::size_t>(std::find(order.begin(), order.end(), key) -
                                                    order.begin())];
        series.values.push_back(std::strtof(value.c_str(), nullptr));
        series.printed.push_back(fields.back());
    }
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const Key& key = keys[index];
        std::vector<float> expected(key.values.size(), 0.0f);
        Kestrafin(key.values.data(), period, static_cast<std::int32_t>(key.values.size()),
                  expected.data());
        for (std::size_t bar = 0; bar < key.printed.size(); ++bar) {
            // The warm-up is counted within the key, not over the output's rows: a key that first
            // appears late in the file still starts with empty cells.
            if (bar < KESTRAFIN_FIRST_OUTPUT_BAR) {
                EXPECT_EQ(key.printed[bar], "") << order[index] << " bar " << bar;
            } else {
                EXPECT_SAME_BITS(std::strtof(key.printed[bar].c_str(), nullptr), expected[bar])
                    << order[index] << " bar " << bar;
            }
        }
    }
    // Returned so that the caller can compare it with the number of keys in the file, which would
    // catch two keys merged under one name or one split in two.
    return keys.size();
}

// One run with --by, --missing=skip or both, and the shape of its output. A keyColumn of
// ONE_SERIES marks a run without --by.
struct ByCase {
    const char* file;
    const char* arguments;  // after --period 5
    int status;
    // Counted from 0 and dependent on what is passed through: 1 in "Date,Symbol,value,oscillator",
    // 2 after a date and a time, and 0 when --key symbol makes the key the first column.
    std::size_t keyColumn;  // of the output
    std::size_t keys;
    const char* err;  // a part of standard error; "" when nothing may be written there
    const char* why;
};

// Rows with status 2 hold 0 for keyColumn and keys; neither is looked at, because the loop
// requires an empty output there and goes on. The successful rows with --by also rely on their
// input having the key in the last column but one, which the loop uses to find it.
const ByCase BY_CASES[] = {
    {"by_symbol_then_date.csv", "--by symbol FILE", 0, 1, 3,
     "each key's time is column 'Date': a row going back or repeating it is an error",
     "sorted by symbol then date: each key its own series"},
    {"by_date_then_symbol.csv", "--by symbol FILE", 0, 1, 3,
     "each key's time is column 'Date': a row going back or repeating it is an error",
     "sorted by date then symbol: the same series, rows interleaved"},
    {"by_shuffled.csv", "--by symbol FILE", 2, 0, 0,
     "by_shuffled.csv:6: key 'BBB' goes back in time: '2005-01-04' after '2005-01-05' on line 5 "
     "(sort the file by key then time, or by time then key)",
     "a shuffled file is refused at the first row that goes back, never misread"},
    {"by_duplicate.csv", "--by-number 2 FILE", 2, 0, 0,
     "by_duplicate.csv:5: key 'AAA' has a second row at '2005-01-04' (the first on line 4)",
     "two rows of a key at one time are refused"},
    {"by_two_zones.csv", "--by symbol FILE", 2, 0, 0,
     "by_two_zones.csv:4: key 'AAA' goes back in time: '2024-10-27T02:45+02:00' after "
     "'2024-10-27T02:30+01:00' on line 2",
     "02:45+02:00 is before 02:30+01:00 though it sorts after it as text: offsets are compared as "
     "instants"},
    {"by_interleaved.csv", "--by symbol FILE", 0, 1, 3,
     "each key's rows are taken in the order they come, unchecked: no column is named date, "
     "time, datetime or timestamp (--order NAME names the column of each row's time)",
     "keys coming in any order without a time column; bar counts each key's own bars"},
    {"by_short_keys.csv", "--by Symbol FILE", 0, 1, 4,
     "kestrafin: 2 of 4 keys have too few bars for a value (the first, 'BBB' from line 3, has 3 "
     "bars); the oscillator's first value needs 52 (a warm-up of 51 bars)\n",
     "one notice counts the keys too short for a value"},
    {"by_skip.csv", "--by symbol --missing=skip FILE", 0, 1, 2,
     "by_skip.csv:2) skipped: written with an empty oscillator, not bars",
     "a skipped row is written with an empty oscillator and is no bar of its key"},
    {"by_skip.csv", "--by symbol --missing=carry FILE", 2, 0, 0,
     "by_skip.csv:2: column 'Close': an empty cell at the first bar of key 'AAA': there is no "
     "earlier value to carry",
     "carry is per key: a key's first bar has nothing to carry"},
    {"by_symbol_then_date.csv", "--by symbol --key symbol FILE", 0, 0, 3,
     "each key's time is column 'Date': a row going back or repeating it is an error",
     "a key column also passed through is written once"},
    {"order_date_time.csv", "--by Symbol FILE", 0, 2, 2,
     "each key's time is column 'Date' and column 'Time': a row going back or repeating it is an "
     "error",
     "an intraday export with a one-digit hour: the date and the time form one instant"},
    {"order_date_time.csv", "--by Symbol --order Date FILE", 2, 0, 0,
     "order_date_time.csv:4: key 'AAA' has a second row at '2024-01-02' (the first on line 2)",
     "the date alone repeats within a day"},
    {"order_date_time.csv", "--by Symbol --order Date --order Time --no-key FILE", 0, 1, 2,
     "kestrafin: 2 of 2 keys have too few bars",
     "time columns that are not passed through are checked too; --order says nothing"},
    {"order_month_first.csv", "--by Symbol FILE", 0, 2, 1,
     "each key's rows are taken in the order they come, unchecked: not every column of their "
     "time reads as one; column 'Date' holds '01/02/2024', a date that reads as month/day/year "
     "or as day/month/year",
     "without --order an ambiguous date is said, and nothing is checked on half a clock"},
    {"order_month_first.csv", "--by Symbol --order Date --order Time FILE", 2, 0, 0,
     "order_month_first.csv:2: column 'Date' holds '01/02/2024', a date that reads as "
     "month/day/year or as day/month/year: write it year first (2024-01-02)\n",
     "--order refuses a date that two conventions read apart"},
    {"order_month_first.csv", "--by Symbol --order Time FILE", 2, 0, 0,
     "order_month_first.csv:4: key 'AAA' goes back in time: '09:30 AM' after '03:59 PM' on line 3",
     "a 12-hour clock is read as one"},
    {"order_basic_shuffled.csv", "--by Symbol FILE", 2, 0, 0,
     "order_basic_shuffled.csv:5: key 'AAA' goes back in time: '20240103' after '20240104' on "
     "line 4",
     "dates in basic form are checked"},
    {"order_equal_fractions.csv", "--by Symbol FILE", 2, 0, 0,
     "order_equal_fractions.csv:3: key 'AAA' has a second row at '09:30:00.50' (the first on line "
     "2)",
     "one instant written with fractions of two lengths"},
    {"order_impossible_date.csv", "--by Symbol FILE", 2, 0, 0,
     "order_impossible_date.csv:3: column 'Date' holds '2024-02-30', no such date or time (no "
     "day 30 in that month) (--order names the columns of the time)",
     "an impossible date is refused, naming line, column and text"},
    {"order_epoch_seconds.csv", "--no-header --column-number 3 --by-number 2 --order-number 1 FILE",
     2, 0, 0,
     "order_epoch_seconds.csv:4: key 'BBB' goes back in time: '1704187800' after '1704187860' on "
     "line 3",
     "epoch seconds, chosen by position"},
    {"by_shuffled.csv", "--by symbol --no-key FILE", 2, 0, 0,
     "by_shuffled.csv:6: key 'BBB' goes back in time: '2005-01-04' after '2005-01-05' on line 5",
     "the date column is checked though it is not passed through"},
    {"missing_cells.csv", "--missing=skip FILE", 0, ONE_SERIES, 1,
     "kestrafin: 9 missing values in column 'close' (the first at ",
     "skip without --by: the one series goes on from its last valid bar"},
    {"by_skip.csv", "--column close --missing=skip FILE", 0, ONE_SERIES, 1,
     "skipped: written with an empty oscillator, not bars",
     "skip at the head, in the middle and at the end of a long series"},
};

TEST_F(CommandLine, ByKeyGivesEachKeysOwnSeriesBitForBit)
{
    for (const ByCase& row : BY_CASES) {
        SCOPED_TRACE(std::string(row.file) + " " + row.arguments + ": " + row.why);
        std::string arguments = row.arguments;
        // Every row must contain FILE here: replace throws std::out_of_range when find gives no
        // position.
        arguments.replace(arguments.find("FILE"), 4, "'" + fixture(row.file) + "'");
        const ProgramRun result = run("--period 5 " + arguments);
        EXPECT_EQ(result.status, row.status) << result.err;
        if (std::string(row.err).empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
        }
        if (row.status != 0) {
            EXPECT_EQ(result.out, "");
            continue;
        }
        // The text searched already holds the file's path, so the name by_skip.csv matches as well
        // as the option. That agrees with the table, where the successful runs on that file do ask
        // for --missing=skip.
        const bool skip = arguments.find("skip") != std::string::npos;
        // Does two things at once: the function checks each key's bits, and its result is compared
        // with the number of keys.
        EXPECT_EQ(expectEachKeysCallsBits(result.out, row.keyColumn, 5, skip), row.keys);
        // Every input row is written, in the input's order, its passed-through text unchanged.
        const std::vector<std::vector<std::string>> in = csvRows(slurp(fixture(row.file)));
        const std::vector<std::vector<std::string>> out = csvRows(result.out);
        // Skipped rows are included in this count, since they are written out with an empty
        // oscillator. Equal sizes also make the indexing below valid.
        ASSERT_EQ(out.size(), in.size());
        for (std::size_t line = 1; line < in.size() && row.keyColumn != ONE_SERIES; ++line) {
            // The input's key is its last field but one. Comparing it row by row shows that rows
            // of different keys were not regrouped or exchanged on the way through.
            EXPECT_EQ(out[line][row.keyColumn], in[line][in[line].size() - 2]) << line;
        }
    }
}

TEST_F(CommandLine, ByKeyWritesTheHeaderOfItsColumns)
{
    const ProgramRun dated =
        run("--period 5 --by symbol '" + fixture("by_symbol_then_date.csv") + "'");
    // The option says symbol and the output says Symbol, so the header has to keep the file's own
    // spelling. at() throws on an empty output, which fails the test without reading past the end.
    EXPECT_EQ(lines(dated.out).at(0), "Date,Symbol,value,oscillator");
    const ProgramRun plain = run("--period 5 --by symbol '" + fixture("by_interleaved.csv") + "'");
    const std::vector<std::string> rows = lines(plain.out);
    EXPECT_EQ(rows.at(0), "bar,symbol,value,oscillator");
    // bar counts each key's own bars: the first rows are each key's bar 0.
    EXPECT_EQ(rows.at(1).rfind("0,CCC,", 0), 0u) << rows.at(1);
    EXPECT_EQ(rows.at(2).rfind("0,BBB,", 0), 0u) << rows.at(2);
}

// Where the notice says the oscillator turns NaN, against where one Kestrafin call over the
// same values does: an infinity at every bar of the warm-up and past it, and finite values whose
// difference overflows, before and after the first output bar.
TEST_F(CommandLine, TheNoticeOfANonFiniteValueNamesTheFirstNaNBarOfTheWholeCall)
{
    // Leaves ten bars from the latest case, at bar 60, to the end, so there is room for a NaN that
    // starts there or a little later.
    constexpr int BARS = 70;
    struct Case {
        int bar;
        const char* text;    // written at bar
        const char* before;  // written two bars earlier, or nullptr
    };
    std::vector<Case> cases;
    // Puts an infinity at each of the bars 0 to 59 in turn, with even bars positive and odd ones
    // negative, so both signs occur on either side of the first output bar.
    for (int bar = 0; bar < 60; ++bar) {
        cases.push_back({bar, bar % 2 == 0 ? "inf" : "-inf", nullptr});
    }
    // Both numbers fit a float, whose largest value is about 3.4028e38, but 3.4e38 - (-3.4e38) =
    // 6.8e38 does not. The bars are one well inside the warm-up, several around its end and one
    // far past it.
    for (const int bar : {20, 49, 50, 51, 52, 60}) {
        cases.push_back({bar, "3.4e38", "-3.4e38"});
    }
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.text) + " at bar " + std::to_string(row.bar));
        std::vector<float> values;
        std::string input;
        for (int bar = 0; bar < BARS; ++bar) {
            std::string text = std::to_string(100 + (bar * 37) % 11);
            if (bar == row.bar) {
                text = row.text;
            } else if (row.before != nullptr && bar + 2 == row.bar) {
                text = row.before;
            }
            // Parses the same text that is sent to the program, so the library call and the
            // program work on the same floats.
            values.push_back(std::strtof(text.c_str(), nullptr));
            input += text + "\n";
        }
        std::vector<float> expected(values.size(), 0.0f);
        Kestrafin(values.data(), 5, BARS, expected.data());
        // Stays -1 if no output bar is NaN. The search starts at the first output bar, because
        // earlier entries are not oscillator values, and the loop condition ends it at the first
        // hit.
        int firstNaN = -1;
        for (int bar = KESTRAFIN_FIRST_OUTPUT_BAR; bar < BARS && firstNaN < 0; ++bar) {
            firstNaN = std::isnan(expected[bar]) ? bar : -1;
        }
        const ProgramRun result = run("--period 5", input);
        ASSERT_EQ(result.status, 0) << result.err;
        expectTheWholeCallsBits(result.out, 5);
        // The library's result decides which notice is right, so no bar number is written into the
        // test. An infinity at bar 10 affects no printed value and must be reported as inside the
        // warm-up; one at bar 50 must be reported with bar 52.
        if (firstNaN >= 0) {
            EXPECT_NE(result.err.find("every oscillator value from bar " +
                                      std::to_string(firstNaN) + " on is NaN"),
                      std::string::npos)
                << result.err;
        } else {
            EXPECT_NE(result.err.find("inside the warm-up"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("no oscillator value is NaN for it"), std::string::npos);
        }
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    }
}

// A sanitizer, or an emulator running the program, reserves far more address space than any
// cap that shows the program's own use of memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ADDRESS_SPACE_CAPS_APPLY = false;
#else
// Also false when the program runs under an emulator, so the memory test below is skipped there
// instead of failing for the emulator's own memory.
constexpr bool ADDRESS_SPACE_CAPS_APPLY = !KESTRAFIN_TOOL_EMULATED;
#endif

TEST_F(CommandLine, ARowOfManyFieldsCostsItsBytesAndAFailedAllocationIsAnError)
{
    if (!ADDRESS_SPACE_CAPS_APPLY) {
        GTEST_SKIP() << "address-space caps do not apply under a sanitizer or an emulator";
    }
    // 20 million separators: 40 bytes a field kept would be 800 MB, beyond the cap.
    const std::string many = file("many.csv", "a,close\n1,2\n" + std::string(20000000, ',') + "\n");
    // ulimit -v counts in units of 1024 bytes, so this is about 410 MB. It is set inside the
    // subshell that runShell opens and ends with it, leaving the test process and later runs
    // without a cap.
    const std::string capped = "ulimit -v 400000; " KESTRAFIN_TOOL_COMMAND " --period 5 ";
    const ProgramRun result = runShell(capped + "'" + many + "'");
    EXPECT_EQ(result.status, 2);
    // 20000000 separators enclose one field more than their number. The count must be exact, so
    // the row has to be read to its end even though it is refused.
    EXPECT_NE(result.err.find("many.csv:3: the row has 20000001 fields, the header has 2"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");

    // A header of a million names does need its memory: under a cap that it does not fit, the
    // program says so and exits as for any other error, where --version fits.
    std::string names;
    // Writes the names c0 to c999999, each followed by a comma, so that "close" is the last of
    // 1000001 columns.
    for (int column = 0; column < 1000000; ++column) {
        names += "c" + std::to_string(column) + ",";
    }
    const std::string wide = file("wide.csv", names + "close\n1,2\n");
    const std::string tight = "ulimit -v 45000; " KESTRAFIN_TOOL_COMMAND " ";
    // Shows that the cap leaves the program enough room to start. Without this, a failure below
    // could come from the cap being too small for any run at all.
    ASSERT_EQ(runShell(tight + "--version").status, 0);
    const ProgramRun starved = runShell(tight + "--period 5 '" + wide + "'");
    EXPECT_EQ(starved.status, 2);
    // An exact comparison: the message has no file or line in it, and nothing else may have been
    // written to standard error.
    EXPECT_EQ(starved.err, "kestrafin: out of memory\n");
}

TEST_F(CommandLine, AWriteThatFailsPartWayLeavesAFileOfWholeRowsAndSaysHowMany)
{
    std::string input = "close\n";
    // 2000 rows make an output several times larger than the size cap set below, so the cap is
    // certain to be met in the middle.
    for (int bar = 0; bar < 2000; ++bar) {
        input += std::to_string(100 + bar % 7) + ".25\n";
    }
    const std::string path = file("in.csv", input);
    // A file size cap stands in for a full disk: the write that crosses it is cut short.
    const ProgramRun result = runShell("trap '' XFSZ; ulimit -f 8; " KESTRAFIN_TOOL_COMMAND
                                       " --period 5 --line-buffered '" +
                                       path + "' > capped.csv");
    // This status depends on the trap in the command. By default the signal XFSZ ends a process
    // that writes past its file size limit; ignored, and ignored signals stay so in programs the
    // shell starts, it lets the write fail with the error "File too large", which the program can
    // report.
    EXPECT_EQ(result.status, 2);
    // The command sends its standard output to capped.csv itself, so the rows are there and not in
    // result.out.
    const std::string written = slurp(directory + "/capped.csv");
    ASSERT_FALSE(written.empty());
    // The limit falls at a fixed number of bytes, not at a row's end, so a line feed in the last
    // place means that no part of a row was left behind.
    EXPECT_EQ(written.back(), '\n');
    const std::size_t rows = lines(written).size();
    // The number of rows is taken from the file, less its header, and must be the one that the
    // message claims.
    EXPECT_NE(result.err.find("kestrafin: cannot write the output: File too large (standard "
                              "output holds the header and " +
                              std::to_string(rows - 1) + " rows)"),
              std::string::npos)
        << result.err;
    // The comparison run has neither the cap nor --line-buffered. The capped file must be an exact
    // beginning of its output.
    const ProgramRun whole = run("--period 5 '" + path + "'");
    EXPECT_EQ(whole.out.compare(0, written.size(), written), 0);
}

TEST_F(CommandLine, HelpToAnOutputThatRefusesItIsAnError)
{
    // The first form closes standard output before the program starts; the second opens a Linux
    // device on which every write fails as if the disk were full. Both sit inside the command and
    // so take the place of the redirection that runShell adds.
    for (const char* redirection : {">&-", "> /dev/full"}) {
        SCOPED_TRACE(redirection);
        const ProgramRun result =
            runShell(std::string(KESTRAFIN_TOOL_COMMAND) + " --help " + redirection);
        EXPECT_EQ(result.status, 2);
        // Checks the beginning only, since the system's reason that follows differs between the
        // two cases.
        EXPECT_EQ(result.err.rfind("kestrafin: cannot write the output: ", 0), 0u) << result.err;
    }
}

TEST_F(CommandLine, NonBlockingStandardStreamsAreWaitedOn)
{
    // Standard input and output left non-blocking by whoever started the program: it waits
    // for a pipe that is empty, or full, instead of ending.
    std::vector<std::string> dates;
    const std::string path = file("long.csv", longExport(100000, dates));
    // An ordinary run on the same file gives the bytes that the run over the pipes has to
    // reproduce.
    const ProgramRun expected = run("--period 20 '" + path + "'");
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    // The old flags are read first so that O_NONBLOCK is added to them. The flag belongs to the
    // open pipe end and not to the descriptor number, so it survives dup2, fork and exec and
    // reaches the program's standard streams.
    fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
    fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    const pid_t child = fork();
    if (child == 0) {
        // As in Feed, the child must close the pipe ends it does not use; a copy of in[1] left
        // open would keep its own input from ever ending.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl("/bin/sh", "sh", "-c", KESTRAFIN_TOOL_COMMAND " --period 20",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // The input comes late, and the output is read only once the program has filled its pipe:
    // the program meets an empty input and a full output, and must wait on both.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    const std::string text = slurp(path);
    std::string got;
    char bytes[1 << 16];
    // Gives the program time to start and try to read while the pipe is still empty.
    usleep(50000);
    std::size_t given = 0;
    bool reading = false;
    // One loop both feeds and drains, because doing one after the other could lock up: the program
    // stops reading when its output pipe is full, and a test stuck in a write would then never
    // empty it. This is why the test's writing end is non-blocking as well.
    for (;;) {
        pollfd ready[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // Once all input is given, only the first entry is polled, since the second descriptor is
        // closed by then. Its revents stays at the 0 it was set to, so the branch below is not
        // taken again. A result of 0 is the deadline and a negative one an error.
        ASSERT_GT(poll(ready, given < text.size() ? 2 : 1, 120000), 0) << "the program hangs";
        if ((ready[1].revents & POLLOUT) != 0) {
            const ssize_t wrote = write(in[1], text.data() + given, text.size() - given);
            // A write may take part of the text, or nothing with -1. Counting just what was taken
            // lets the next pass go on from the right place.
            given += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
            if (given == text.size()) {
                // Reached once, when the last byte is in the pipe; it tells the program that its
                // input has ended.
                close(in[1]);
            }
        }
        if (!reading) {
            usleep(50000);  // the program's output pipe fills meanwhile
            reading = true;
        }
        // After the program has exited and its output is drained, poll may report POLLHUP without
        // POLLIN. Testing for both leads on to the read of 0 bytes that ends the loop; with POLLIN
        // alone it would turn for ever.
        if ((ready[0].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t count = read(out[0], bytes, sizeof bytes);
            if (count <= 0) {
                break;
            }
            got.append(bytes, static_cast<std::size_t>(count));
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Prints the two sizes on a mismatch in place of the outputs, which run to 100000 rows each.
    EXPECT_TRUE(got == expected.out) << got.size() << " bytes, not " << expected.out.size();
}

}  // namespace
}  // namespace kestrafin::test
