// The kestrafin program's panels (--by) and each key's time (--order): each key's series bit for
// bit, and rows that do not go forward refused.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace kestrafin::test {
namespace {

// One run of the program on a fixture. With a status other than 0 the two key fields are not
// looked at, so those rows hold 0 and 0. Otherwise keyColumn counts from 0 in the output, or is
// ONE_SERIES when there are no keys to tell apart, and keys is the number of different keys
// expected.
struct ByCase {
    const char* file;
    const char* arguments;  // after --period 5
    int status;
    std::size_t keyColumn;  // of the output
    std::size_t keys;
    const char* err;  // a part of standard error; "" when nothing may be written there
    const char* why;
};

// The key's column follows from what is written before it: Date,Symbol gives 1, Date,Time,Symbol
// gives 2, bar,symbol under --no-key gives 1, and a key that is itself passed through gives 0.
// Rows with status 0 can expect text on standard error too, as notices go there. In the case of
// two zones, 02:45+02:00 is 00:45 UTC and 02:30+01:00 is 01:30 UTC, so the second row lies 45
// minutes back although its text sorts later.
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

// Runs each row of the table, checks its status and messages, and for a run that succeeds
// recomputes each key's oscillator from the printed values. The output is then held against the
// input file, which shows rows lost, added or moved between keys.
TEST_F(CommandLine, ByKeyGivesEachKeysOwnSeriesBitForBit)
{
    for (const ByCase& row : BY_CASES) {
        SCOPED_TRACE(std::string(row.file) + " " + row.arguments + ": " + row.why);
        std::string arguments = row.arguments;
        // Each row's arguments must contain FILE: without it find() gives npos and replace()
        // throws. The quotes keep the path one word in the shell.
        arguments.replace(arguments.find("FILE"), 4, "'" + fixture(row.file) + "'");
        const ProgramRun result = run("--period 5 " + arguments);
        EXPECT_EQ(result.status, row.status) << result.err;
        // Finding an empty string succeeds in any text, so an empty expectation needs its own
        // comparison to mean that nothing was written.
        if (std::string(row.err).empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
        }
        // A refused file leaves no output at all, not even the rows before the bad one, so there
        // is nothing further to compare.
        if (row.status != 0) {
            EXPECT_EQ(result.out, "");
            continue;
        }
        // Tells the check below that a row with a nan value and an empty oscillator is no bar, and
        // must be left out of its key's series.
        const bool skip = arguments.find("skip") != std::string::npos;
        // The period has to be the one given to the program above. The count returned is that of
        // the different keys seen, so reading the wrong column or losing a key shows here even
        // when the bits agree.
        EXPECT_EQ(expectEachKeysCallsBits(result.out, row.keyColumn, 5, skip), row.keys);
        // Every input row is written, in the input's order, its passed-through text unchanged.
        const std::vector<std::vector<std::string>> in = csvRows(slurp(fixture(row.file)));
        const std::vector<std::vector<std::string>> out = csvRows(result.out);
        // The loop below indexes the output by the input's lines, so the test must stop here if
        // the sizes differ. Both counts include the header.
        ASSERT_EQ(out.size(), in.size());
        // Starts at 1 to pass over the two headers. A single series has no key column to compare,
        // so the loop does not run for it.
        for (std::size_t line = 1; line < in.size() && row.keyColumn != ONE_SERIES; ++line) {
            // The input's key is taken from its last field but one, so a fixture that succeeds
            // with --by must keep its key column just before its last column.
            EXPECT_EQ(out[line][row.keyColumn], in[line][in[line].size() - 2]) << line;
        }
    }
}

// The first column depends on the file: a date column is passed through under its own name, and
// without one the column is bar. The key follows, then value and oscillator.
TEST_F(CommandLine, ByKeyWritesTheHeaderOfItsColumns)
{
    const ProgramRun dated =
        run("--period 5 --by symbol '" + fixture("by_symbol_then_date.csv") + "'");
    // The option says symbol and the output says Symbol, so the header does not repeat the
    // option's spelling. Using at() makes an empty output fail the test with an exception instead
    // of reading past the end.
    EXPECT_EQ(lines(dated.out).at(0), "Date,Symbol,value,oscillator");
    const ProgramRun plain = run("--period 5 --by symbol '" + fixture("by_interleaved.csv") + "'");
    const std::vector<std::string> rows = lines(plain.out);
    EXPECT_EQ(rows.at(0), "bar,symbol,value,oscillator");
    // bar counts each key's own bars: the first rows are each key's bar 0.
    EXPECT_EQ(rows.at(1).rfind("0,CCC,", 0), 0u) << rows.at(1);
    // The file's second row is again numbered 0, as it is the first of another key. A count over
    // the whole file would give 1.
    EXPECT_EQ(rows.at(2).rfind("0,BBB,", 0), 0u) << rows.at(2);
}

}  // namespace
}  // namespace kestrafin::test
