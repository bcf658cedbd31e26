// The kestrafin program's sweeps of periods (--period 10,20,30 or 5:100:5): each period's column
// is what a run of that period alone writes, byte for byte, and a malformed list is refused.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace kestrafin::test {
namespace {

// The periods a --period text gives, as the test reads it (lists of single periods and ranges).
std::vector<std::string> periodsOf(const std::string& text)
{
    // Keeps the order of the text and checks nothing: it is only for well-formed lists, since
    // std::stoll throws on an empty bound and a step of 0 would never end the loop below.
    std::vector<std::string> periods;
    for (const std::string& item : fields(text)) {
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) {
            periods.push_back(item);
            continue;
        }
        // For 5:50:15 the colons are at 1 and 4, so the bounds are 5 and the two characters from
        // 2, 50, and the step is 15. Without a second colon the length passed to substr is huge,
        // and substr stops at the end of the item.
        const std::size_t second = item.find(':', colon + 1);
        const long long from = std::stoll(item.substr(0, colon));
        const long long to = std::stoll(item.substr(colon + 1, second - colon - 1));
        const long long step =
            second == std::string::npos ? 1 : std::stoll(item.substr(second + 1));
        // The end is included: 5:50:15 gives 5, 20, 35 and 50.
        for (long long period = from; period <= to; period += step) {
            periods.push_back(std::to_string(period));
        }
    }
    return periods;
}

struct SweepCase {
    const char* file;       // in tests/cli/, or the sample
    const char* arguments;  // before --period
    const char* periods;
    const char* why;
};

// Rows are told from fixtures by this pointer, not by its text, so a row on the sample must name
// SAMPLE itself.
const char* const SAMPLE = KESTRAFIN_SAMPLE_PATH;

const SweepCase SWEEP_CASES[] = {
    {SAMPLE, "", "20", "one period keeps the header oscillator"},
    {SAMPLE, "", "10,20", "two periods"},
    {SAMPLE, "", "5:100", "every period from 5 to 100"},
    {SAMPLE, "", "30,3,1,2",
     "unsorted, with 1, 2 and 3, where the coefficients change sign and gain"},
    {SAMPLE, "", "2147483647,5:50:15", "the largest period, whose gain is 0, and a stepped range"},
    {"by_date_then_symbol.csv", "--by symbol", "7,3:5", "each key's streams, rows interleaved"},
    {"missing_cells.csv", "--missing=propagate", "1,2,3", "a kept NaN in every period"},
    {"by_skip.csv", "--by symbol --missing=skip", "2,5,9", "the stream's skip in every period"},
    {"missing_cells.csv", "--missing=carry --line-buffered", "4,2", "carried, a row at a time"},
};

TEST_F(CommandLine, EachPeriodOfASweepIsItsOwnRunsColumn)
{
    for (const SweepCase& row : SWEEP_CASES) {
        SCOPED_TRACE(std::string(row.arguments) + " --period " + row.periods + ": " + row.why);
        const std::string path = row.file == SAMPLE ? SAMPLE : fixture(row.file);
        // Shared by the sweep and the single runs, so that they differ in nothing but the periods.
        const std::string before = std::string(row.arguments) + " '" + path + "' --period ";
        const ProgramRun sweep = run(before + row.periods);
        ASSERT_EQ(sweep.status, 0) << sweep.err;
        const std::vector<std::string> periods = periodsOf(row.periods);
        const std::vector<std::vector<std::string>> swept = csvRows(sweep.out);
        ASSERT_FALSE(swept.empty());
        // Counted from the right, because the number of columns before the oscillators depends on
        // the input and arguments: four columns and two periods give 4 - 2 = 2.
        const std::size_t first = swept[0].size() - periods.size();
        for (std::size_t column = 0; column < periods.size(); ++column) {
            SCOPED_TRACE("period " + periods[column]);
            // Each run overwrites the folder's out and err, but the sweep's text is already held
            // in its ProgramRun.
            const ProgramRun alone = run(before + periods[column]);
            ASSERT_EQ(alone.status, 0) << alone.err;
            const std::vector<std::vector<std::string>> single = csvRows(alone.out);
            // Must stop the test on a mismatch: the loop below indexes both by the same line.
            ASSERT_EQ(single.size(), swept.size());
            // Columns follow the order given, unsorted: 30,3,1,2 starts with oscillator_30.
            EXPECT_EQ(swept[0][first + column],
                      periods.size() == 1 ? "oscillator" : "oscillator_" + periods[column]);
            for (std::size_t line = 0; line < single.size(); ++line) {
                // The columns before the oscillators, then this period's oscillator.
                std::vector<std::string> mine(swept[line].begin(), swept[line].begin() + first);
                mine.push_back(swept[line][first + column]);
                // The header is left out, as a sweep's names carry the period. The other rows are
                // compared as text, so a NaN equals itself and a single changed digit shows.
                if (line > 0) {
                    ASSERT_EQ(mine, single[line]) << "line " << line + 1;
                }
            }
        }
    }
}

TEST_F(CommandLine, RejectsAMalformedListOfPeriodsNamingIt)
{
    // The first row pins the whole sentence, later ones just the part that varies. The message
    // quotes the full list, even when one item is at fault. Some rows sit just past a limit:
    // 1:10001 is 10001 periods, and 2147483648 is one more than a 32-bit signed integer holds.
    const BadCase cases[] = {
        {"--period 10,,20 FILE", "close\n1\n",
         "--period takes a list of whole numbers from 1 (10,20,30) or ranges (5:100 or 5:100:5), "
         "not '10,,20'"},
        {"--period 10,20, FILE", "close\n1\n", "not '10,20,'"},
        {"--period 5: FILE", "close\n1\n", "not '5:'"},
        {"--period :5 FILE", "close\n1\n", "not ':5'"},
        {"--period 5:10:2:1 FILE", "close\n1\n", "not '5:10:2:1'"},
        {"--period 0,5 FILE", "close\n1\n", "not '0,5'"},
        {"--period 5,-3 FILE", "close\n1\n", "not '5,-3'"},
        {"--period 5.5,6 FILE", "close\n1\n", "not '5.5,6'"},
        {"--period 100:5 FILE", "close\n1\n",
         "--period's range '100:5' is empty: it starts past its end"},
        {"--period 5:100:0 FILE", "close\n1\n", "--period's range '5:100:0' has a step of 0"},
        {"--period 10,20,10 FILE", "close\n1\n", "--period '10,20,10' gives the period 10 twice"},
        {"--period 5:10,7 FILE", "close\n1\n", "--period '5:10,7' gives the period 7 twice"},
        {"--period 1:10001 FILE", "close\n1\n", "--period '1:10001' gives more than 10000 periods"},
        {"--period 2147483648,5 FILE", "close\n1\n", "not '2147483648,5'"},
    };
    for (const BadCase& row : cases) {
        SCOPED_TRACE(row.arguments);
        std::string arguments = row.arguments;
        // Every row must contain FILE, or replace would throw. The path is quoted because the
        // arguments go through a shell.
        arguments.replace(arguments.find("FILE"), 4, "'" + file("in.csv", row.contents) + "'");
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        // Not even a header may be written before the list is refused.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    }
}

}  // namespace
}  // namespace kestrafin::test
