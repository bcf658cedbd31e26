// The kestrafin program's arguments: --help, --version, the end of options and every choice
// it refuses.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin/lanes.hpp"
#include "program_run.h"

namespace kestrafin::test {
namespace {

// The usage text goes to standard output with status 0. The short form -h must print the same
// bytes as --help, so a change to one has to reach both.
TEST_F(CommandLine, HelpDescribesTheProgram)
{
    const ProgramRun result = run("--help");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Usage: kestrafin --period N"), std::string::npos);
    EXPECT_NE(result.out.find("--column NAME"), std::string::npos);
    EXPECT_EQ(run("-h").out, result.out);
}

TEST_F(CommandLine, PrintsTheProjectVersion)
{
    const ProgramRun result = run("--version");
    EXPECT_EQ(result.status, 0);
    // The version macro has to be a string literal, since it is joined with its neighbours into
    // one. The whole output is compared, so the program may print nothing besides this line.
    EXPECT_EQ(result.out, "kestrafin " KESTRAFIN_PROJECT_VERSION "\n");
}

TEST_F(CommandLine, HelpGivesEachOptionALineAndPointsToTheReference)
{
    const ProgramRun result = run("--help");
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> rows = lines(result.out);
    // Each entry is the start of a line of the help text, up to a space after the option, so that
    // a line counts only when the option and its argument's name are spelled in full. The last
    // entry has two spaces after the dashes: it matches the line of the bare -- and no long
    // option's.
    for (const char* option :
         {"--period N ", "--column NAME ", "--column-number N ", "--key NAME ", "--key-number N ",
          "--no-key ", "--by NAME ", "--by-number N ", "--no-header ", "--separator SEP ",
          "--decimal-comma ", "--missing=WHAT ", "--line-buffered ", "--version ", "-h, --help ",
          "--  "}) {
        std::size_t found = 0;
        for (const std::string& row : rows) {
            // Searching backwards from position 0 can match only at the row's start. The two
            // spaces are the indentation of an option's line, so options mentioned inside a
            // description are not counted.
            found += row.rfind(std::string("  ") + option, 0) == 0 ? 1 : 0;
        }
        // Exactly one line: a missing option gives 0 and an option described twice gives 2, and
        // both fail.
        EXPECT_EQ(found, 1u) << option;
    }
    EXPECT_NE(result.out.find("docs/program.md"), std::string::npos);
    for (const std::string& row : rows) {
        EXPECT_LE(row.size(), 100u) << row;
    }
}

TEST_F(CommandLine, DoubleDashEndsTheOptions)
{
    // The path that file() returns is left unused. The program gets the bare name, dash first, so
    // this works only while run() starts it in the directory file() writes to.
    file("-series.csv", "close\n1.5\n");
    const ProgramRun named = run("--period 5 -- -series.csv");
    EXPECT_EQ(named.status, 0) << named.err;
    // No date column is there to pass through, so the row is numbered from bar 0. One bar is too
    // few for a value, so the oscillator's field is empty and the line ends in a comma.
    EXPECT_EQ(named.out, "bar,value,oscillator\n0,1.5,\n");
    const ProgramRun asOption = run("--period 5 -series.csv");
    EXPECT_EQ(asOption.status, 2);
    EXPECT_NE(asOption.err.find("unknown option '-series.csv'"), std::string::npos);
}

TEST_F(CommandLine, RejectsContradictoryOrUnknownChoices)
{
    // Messages that begin with in.csv:1: need the header to be read; the others come from the
    // arguments alone. The file's column names are chosen so that one fault is met: --by close on
    // the header a,close clashes only because close is the series column by default.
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
        // The --version=2 case names no file. Replacing at npos would throw std::out_of_range, so
        // the substitution is made only where FILE stands.
        if (at != std::string::npos) {
            arguments.replace(at, 4, "'" + file("in.csv", row.contents) + "'");
        }
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        // A refused choice leaves standard output empty, without even a header, and gives its
        // reason in a single line on standard error.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    }
}

// KESTRAFIN_LANES: each kind the processor has writes the same bytes; an unknown one, or one it
// lacks, is an error before anything is read.
TEST_F(CommandLine, EveryKindOfLanesWritesTheSameBytesAndAnUnknownOneIsAnError)
{
    // One command string serves every run, so that an assignment in front of it, which the shell
    // applies to that one command, is the only difference between them.
    const std::string command =
        std::string(KESTRAFIN_TOOL_COMMAND) + " --period 20 '" KESTRAFIN_SAMPLE_PATH "'";
    const ProgramRun chosen = runShell(command);
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    for (const Lanes lanes : {Lanes::pairs, Lanes::wide, Lanes::widest}) {
        SCOPED_TRACE(lanesName(lanes));
        const ProgramRun forced =
            runShell("KESTRAFIN_LANES=" + std::string(lanesName(lanes)) + " " + command);
        // The program runs natively even where this test does not (under valgrind, whose
        // processor has no AVX-512): a kind this process lacks may be the program's.
        if (lanesAvailable(lanes)) {
            EXPECT_EQ(forced.status, 0) << forced.err;
        }
        // A run that succeeds must give the same bytes as the run without the assignment. One that
        // fails must have status 2 and name the variable, so a crash or an unrelated error is not
        // taken for a kind the processor lacks.
        if (forced.status == 0) {
            EXPECT_EQ(forced.out, chosen.out);
        } else {
            EXPECT_EQ(forced.status, 2);
            EXPECT_NE(forced.err.find("KESTRAFIN_LANES"), std::string::npos) << forced.err;
        }
    }
    const ProgramRun unknown = runShell("KESTRAFIN_LANES=bogus " + command);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err,
              "kestrafin: KESTRAFIN_LANES=\"bogus\" names no kind of lanes (pairs, wide or "
              "widest)\n");
}

}  // namespace
}  // namespace kestrafin::test
