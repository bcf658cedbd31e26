// The kestrafin program run as a user runs it: arguments, files, standard streams, exit status.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "support/expect_bits.h"

namespace kestrafin::test {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrafin-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

    std::string file(const std::string& name, const std::string& contents) const
    {
        const std::string path = directory + "/" + name;
        std::ofstream(path) << contents;
        return path;
    }

    // Runs the program with arguments (already quoted for the shell) and standard input.
    ProgramRun run(const std::string& arguments, const std::string& input = "") const
    {
        const std::string in = file("stdin.txt", input);
        const std::string command = std::string(KESTRAFIN_TOOL_COMMAND) + " " + arguments + " < '" +
                                    in + "' > '" + directory + "/out' 2> '" + directory + "/err'";
        ProgramRun result;
        const int status = std::system(command.c_str());
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(directory + "/out");
        result.err = slurp(directory + "/err");
        return result;
    }

    std::string directory;
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> rows;
    std::stringstream stream(text);
    for (std::string row; std::getline(stream, row);) {
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> fields(const std::string& row)
{
    std::vector<std::string> parts;
    std::stringstream stream(row);
    for (std::string part; std::getline(stream, part, ',');) {
        parts.push_back(part);
    }
    if (!row.empty() && row.back() == ',') {
        parts.emplace_back();
    }
    return parts;
}

TEST_F(CommandLine, PrintsTheSampleSoThatEveryNumberReadsBack)
{
    const ProgramRun result = run("--period 20 '" KESTRAFIN_SAMPLE_PATH "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> rows = lines(result.out);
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
        EXPECT_SAME_BITS(values[bar], std::strtof(fields(sample[bar + 1])[4].c_str(), nullptr));
    }
    std::vector<float> expected(values.size(), 0.0f);
    Kestrafin(values.data(), 20, static_cast<std::int32_t>(values.size()), expected.data());
    for (std::size_t bar = 0; bar < printed.size(); ++bar) {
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
        plain += std::to_string(100 + bar * bar % 7) + "\n";
        csv += std::to_string(bar) + "," + std::to_string(50 + bar % 5) + ".5,1\r\n";
    }
    const ProgramRun fromPlain = run("--period=5", plain + "\n");
    ASSERT_EQ(fromPlain.status, 0) << fromPlain.err;
    EXPECT_EQ(lines(fromPlain.out).size(), 61u);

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
        series += bar == 53 ? "nan\n" : std::to_string(bar % 3) + "\n";
    }
    const ProgramRun result = run("--period 3", series);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> rows = lines(result.out);
    EXPECT_EQ(rows[54], "53,nan,nan");
    EXPECT_EQ(rows[55], "54,0,nan");
}

struct BadCase {
    std::string arguments;
    std::string contents;  // of in.csv; the arguments name it as FILE
    std::string message;
};

TEST_F(CommandLine, RejectsBadInputWithOneMessageAndNothingOnStandardOutput)
{
    const BadCase cases[] = {
        {"--period 5 FILE", "1\n2\nabc\n", "in.csv:3: malformed number 'abc'"},
        {"--period 5 FILE", "1\n\n1e40\n",
         "in.csv:3: number '1e40' is beyond the 32-bit float range"},
        {"--period 5 FILE", "1\n2,3\n", "in.csv:2: expected one number, found '2,3'"},
        {"--period 5 FILE", "day,open\n1,2\n", "in.csv:1: the header has no column 'close'"},
        {"--period 5 FILE", "day,close\n1,2\n2\n",
         "in.csv:3: the row has 1 fields, no column 'close'"},
        {"--period 5 FILE", "day,close\n1,\n", "in.csv:2: malformed number ''"},
        {"--period 5 --column open FILE", "1\n2\n", "in.csv:1: no header row"},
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
        const std::string path = file("in.csv", row.contents);
        std::string arguments = row.arguments;
        for (std::size_t at = arguments.find("FILE"); at != std::string::npos;
             at = arguments.find("FILE")) {
            arguments.replace(at, 4, "'" + path + "'");
        }
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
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
}

}  // namespace
}  // namespace kestrafin::test
