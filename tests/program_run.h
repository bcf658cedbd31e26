// The kestrafin program run as a user runs it, for the program's tests: a run's status and
// streams, and checks of its output against the library's calls.
#pragma once

#include <sys/wait.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrafin::test {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A run the program must refuse: its arguments, its input and a part of its one-line message.
struct BadCase {
    std::string arguments;
    std::string contents;  // of in.csv; the arguments name it as FILE
    std::string message;
};

// The whole of a file.
std::string slurp(const std::string& path);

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

    // Runs the program with arguments (already quoted for the shell) and standard input, in
    // the test's own folder.
    ProgramRun run(const std::string& arguments, const std::string& input = "") const
    {
        const std::string in = file("stdin.txt", input);
        return runShell(std::string(KESTRAFIN_TOOL_COMMAND) + " " + arguments + " < '" + in + "'");
    }

    // Runs a shell command in the test's own folder, its output and errors captured.
    ProgramRun runShell(const std::string& command) const
    {
        const std::string whole = "cd '" + directory + "' && ( " + command + " ) > '" + directory +
                                  "/out' 2> '" + directory + "/err'";
        ProgramRun result;
        const int status = std::system(whole.c_str());
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(directory + "/out");
        result.err = slurp(directory + "/err");
        return result;
    }

    std::string directory;
};

// A text's lines, without their line ends.
std::vector<std::string> lines(const std::string& text);

// A row's fields between commas (a final comma ends an empty field).
std::vector<std::string> fields(const std::string& row);

// The rows of a CSV text, fields unquoted (a quoted field may hold commas and line breaks).
std::vector<std::vector<std::string>> csvRows(const std::string& text);

// Checks an output of the program against one Kestrafin call over its value column: the last
// two columns are value and oscillator, the oscillator empty for the warm-up bars and then
// exactly the call's bits. Returns the values.
std::vector<float> expectTheWholeCallsBits(const std::string& out, std::int32_t period);

// The path of a file of tests/cli/.
std::string fixture(const std::string& name);

// A long export: dates, seven columns, a walk in cents with flat stretches and jumps.
std::string longExport(int bars, std::vector<std::string>& dates);

// An output column number that stands for "one series, no key".
constexpr std::size_t ONE_SERIES = static_cast<std::size_t>(-1);

// Checks an output of --by against one Kestrafin call per key over that key's bars: rows in
// the input's order, with the key in column keyColumn (ONE_SERIES: every row is of one series);
// a row whose value is nan and whose oscillator is empty under skip is no bar. Returns the
// number of keys.
std::size_t expectEachKeysCallsBits(const std::string& out, std::size_t keyColumn,
                                    std::int32_t period, bool skip);

}  // namespace kestrafin::test
