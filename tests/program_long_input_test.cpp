// The kestrafin program on long inputs: the whole call's bits from a file, a pipe and row by
// row, bad rows late and at a batch's edge, and memory that does not grow with a row.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "oscillator_rows.h"
#include "program_run.h"
#include "support/expect_bits.h"

namespace kestrafin::test {
namespace {

TEST_F(CommandLine, ALongFileGivesTheWholeCallsBitsFromAFileAPipeAndRowByRow)
{
    constexpr int BARS = 200000;
    std::vector<std::string> dates;
    const std::string path = file("long.csv", longExport(BARS, dates));
    const ProgramRun fromFile = run("--period 20 '" + path + "'");
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.err, "");
    const std::vector<std::vector<std::string>> rows = csvRows(fromFile.out);
    ASSERT_EQ(rows.size(), BARS + 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Date", "value", "oscillator"}));
    for (std::size_t bar = 0; bar < dates.size(); ++bar) {
        ASSERT_EQ(rows[bar + 1][0], dates[bar]);
    }
    const std::vector<float> values = expectTheWholeCallsBits(fromFile.out, 20);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(BARS));

    // Through a pipe the reads are short and the program waits between them; row by row every
    // row is its own write. The output is the same.
    const ProgramRun fromPipe =
        runShell("cat '" + path + "' | " KESTRAFIN_TOOL_COMMAND " --period 20 -");
    EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
    EXPECT_TRUE(fromPipe.out == fromFile.out);
    const ProgramRun lineBuffered = run("--period 20 --line-buffered '" + path + "'");
    EXPECT_TRUE(lineBuffered.out == fromFile.out);
}

TEST_F(CommandLine, ABadRowLateInALongFileStopsAtOnceAfterWholeRowsOnly)
{
    std::vector<std::string> dates;
    std::string csv = longExport(100000, dates);
    const ProgramRun good = run("--period 20 '" + file("good.csv", csv) + "'");
    ASSERT_EQ(good.status, 0) << good.err;
    csv += "2099-01-01 00:00,1,2,3,x4,4,5\r\n";
    const ProgramRun bad = run("--period 20 '" + file("bad.csv", csv) + "'");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad.csv:100002: column 'Close': malformed number 'x4'"),
              std::string::npos)
        << bad.err;
    // Rows went out in blocks before the error: whole rows, the first of the good output.
    ASSERT_FALSE(bad.out.empty());
    EXPECT_EQ(bad.out.back(), '\n');
    EXPECT_EQ(good.out.compare(0, bad.out.size(), bad.out), 0);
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
    constexpr std::size_t BATCH = cli::OscillatorRows::BATCH_ROWS;
    std::vector<std::string> dates;
    const std::string good = longExport(static_cast<int>(3 * BATCH), dates);
    const ProgramRun whole = run("--period 20 --line-buffered '" + file("good.csv", good) + "'");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> goodLines = lines(whole.out);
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
        for (std::size_t row = 0; row < bad.row; ++row) {
            begin = csv.find("\r\n", begin) + 2;
        }
        csv.replace(begin, csv.find("\r\n", begin) - begin, bad.text);
        const ProgramRun result = run("--period 20 --line-buffered '" + file("bad.csv", csv) + "'");
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("bad.csv:" + std::to_string(bad.row + 1) + ": " + bad.message),
                  std::string::npos)
            << result.err;
        const std::vector<std::string> written = lines(result.out);
        ASSERT_EQ(written.size(), bad.row);  // the header and every row before the bad one
        EXPECT_TRUE(std::equal(written.begin(), written.end(), goodLines.begin()));
    }
}

// A sanitizer, or an emulator running the program, reserves far more address space than any
// cap that shows the program's own use of memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ADDRESS_SPACE_CAPS_APPLY = false;
#else
constexpr bool ADDRESS_SPACE_CAPS_APPLY = !KESTRAFIN_TOOL_EMULATED;
#endif

TEST_F(CommandLine, ARowOfManyFieldsCostsItsBytesAndAFailedAllocationIsAnError)
{
    if (!ADDRESS_SPACE_CAPS_APPLY) {
        GTEST_SKIP() << "address-space caps do not apply under a sanitizer or an emulator";
    }
    // 20 million separators: 40 bytes a field kept would be 800 MB, beyond the cap.
    const std::string many = file("many.csv", "a,close\n1,2\n" + std::string(20000000, ',') + "\n");
    const std::string capped = "ulimit -v 400000; " KESTRAFIN_TOOL_COMMAND " --period 5 ";
    const ProgramRun result = runShell(capped + "'" + many + "'");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("many.csv:3: the row has 20000001 fields, the header has 2"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");

    // A header of a million names does need its memory: under a cap that it does not fit, the
    // program says so and exits as for any other error, where --version fits.
    std::string names;
    for (int column = 0; column < 1000000; ++column) {
        names += "c" + std::to_string(column) + ",";
    }
    const std::string wide = file("wide.csv", names + "close\n1,2\n");
    const std::string tight = "ulimit -v 45000; " KESTRAFIN_TOOL_COMMAND " ";
    ASSERT_EQ(runShell(tight + "--version").status, 0);
    const ProgramRun starved = runShell(tight + "--period 5 '" + wide + "'");
    EXPECT_EQ(starved.status, 2);
    EXPECT_EQ(starved.err, "kestrafin: out of memory\n");
}

}  // namespace
}  // namespace kestrafin::test
