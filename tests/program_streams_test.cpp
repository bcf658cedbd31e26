// The kestrafin program's standard streams: a feed a row at a time, writes that fail part-way,
// and streams left non-blocking.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The program reading a feed that it is given a row at a time, from a pipe, writing to a pipe.
class Feed {
public:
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
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            const std::string command = std::string(KESTRAFIN_TOOL_COMMAND) + " " + arguments;
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toProgram_ = in[1];
        fromProgram_ = out[0];
    }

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
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd ready{fromProgram_, POLLIN, 0};
            if (poll(&ready, 1, GIVE_UP_MILLISECONDS) != 1) {
                ADD_FAILURE() << "the program wrote no line for a row it was given";
                return "";
            }
            char bytes[4096];
            const ssize_t got = read(fromProgram_, bytes, sizeof bytes);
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
        close(toProgram_);
        char rest[4096];
        while (read(fromProgram_, rest, sizeof rest) > 0) {
        }
        close(fromProgram_);
        int status = 0;
        waitpid(child_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t child_ = -1;
    int toProgram_ = -1;
    int fromProgram_ = -1;
    std::string pending_;
};

TEST_F(CommandLine, AFeedGetsEachRowAsItsLineArrives)
{
    std::vector<float> values;
    for (int bar = 0; bar < 60; ++bar) {
        values.push_back(100.0f + static_cast<float>((bar * 37) % 11) * 0.25f);
    }
    std::vector<float> expected(values.size(), 0.0f);
    Kestrafin(values.data(), 7, static_cast<std::int32_t>(values.size()), expected.data());
    for (const char* arguments : {"--period 7", "--period 7 --line-buffered"}) {
        SCOPED_TRACE(arguments);
        Feed feed(arguments);
        feed.give("Date,Close\n");
        EXPECT_EQ(feed.nextLine(), "Date,value,oscillator");
        for (std::size_t bar = 0; bar < values.size(); ++bar) {
            char value[32];
            std::snprintf(value, sizeof value, "%.2f", static_cast<double>(values[bar]));
            // Half a row first: nothing may come of it until its line ends.
            const std::string row = "2026-12-23 10:" + std::to_string(bar) + "," + value + "\n";
            feed.give(row.substr(0, 8));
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
    Feed feed("--period 3 --line-buffered 2>/dev/null");
    feed.give("close\n");
    EXPECT_EQ(feed.nextLine(), "bar,value,oscillator");
    std::string rows;
    for (int bar = 0; bar < 60; ++bar) {
        rows += std::to_string(100 + bar % 7) + ".5\n";
    }
    feed.give(rows + "10");  // 60 rows and the start of the next
    for (int bar = 0; bar < 60; ++bar) {
        const std::vector<std::string> parts = fields(feed.nextLine());
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0], std::to_string(bar));
        EXPECT_EQ(parts[1], std::to_string(100 + bar % 7) + ".5");
    }
    feed.give("1.5\n102.5\nx\n103.5\n");
    for (const char* value : {"101.5", "102.5"}) {
        const std::vector<std::string> parts = fields(feed.nextLine());
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[1], value);
    }
    EXPECT_EQ(feed.finish(), 2);  // at x, before the row after it
}

TEST_F(CommandLine, AWriteThatFailsPartWayLeavesAFileOfWholeRowsAndSaysHowMany)
{
    std::string input = "close\n";
    for (int bar = 0; bar < 2000; ++bar) {
        input += std::to_string(100 + bar % 7) + ".25\n";
    }
    const std::string path = file("in.csv", input);
    // A file size cap stands in for a full disk: the write that crosses it is cut short.
    const ProgramRun result = runShell("trap '' XFSZ; ulimit -f 8; " KESTRAFIN_TOOL_COMMAND
                                       " --period 5 --line-buffered '" +
                                       path + "' > capped.csv");
    EXPECT_EQ(result.status, 2);
    const std::string written = slurp(directory + "/capped.csv");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), '\n');
    const std::size_t rows = lines(written).size();
    EXPECT_NE(result.err.find("kestrafin: cannot write the output: File too large (standard "
                              "output holds the header and " +
                              std::to_string(rows - 1) + " rows)"),
              std::string::npos)
        << result.err;
    const ProgramRun whole = run("--period 5 '" + path + "'");
    EXPECT_EQ(whole.out.compare(0, written.size(), written), 0);
}

TEST_F(CommandLine, HelpToAnOutputThatRefusesItIsAnError)
{
    for (const char* redirection : {">&-", "> /dev/full"}) {
        SCOPED_TRACE(redirection);
        const ProgramRun result =
            runShell(std::string(KESTRAFIN_TOOL_COMMAND) + " --help " + redirection);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.rfind("kestrafin: cannot write the output: ", 0), 0u) << result.err;
    }
}

TEST_F(CommandLine, NonBlockingStandardStreamsAreWaitedOn)
{
    // Standard input and output left non-blocking by whoever started the program: it waits
    // for a pipe that is empty, or full, instead of ending.
    std::vector<std::string> dates;
    const std::string path = file("long.csv", longExport(100000, dates));
    const ProgramRun expected = run("--period 20 '" + path + "'");
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
    fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    const pid_t child = fork();
    if (child == 0) {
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
    usleep(50000);
    std::size_t given = 0;
    bool reading = false;
    for (;;) {
        pollfd ready[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        ASSERT_GT(poll(ready, given < text.size() ? 2 : 1, 120000), 0) << "the program hangs";
        if ((ready[1].revents & POLLOUT) != 0) {
            const ssize_t wrote = write(in[1], text.data() + given, text.size() - given);
            given += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
            if (given == text.size()) {
                close(in[1]);
            }
        }
        if (!reading) {
            usleep(50000);  // the program's output pipe fills meanwhile
            reading = true;
        }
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
    EXPECT_TRUE(got == expected.out) << got.size() << " bytes, not " << expected.out.size();
}

}  // namespace
}  // namespace kestrafin::test
