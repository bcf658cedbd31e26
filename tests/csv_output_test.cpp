// The program's CSV output: counts written as std::to_chars writes them, on a table of edge
// values and the count after each, and every count to 100,000 counted up from 0, and plain
// fields written as they are, through a file as the program writes one.

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "csv_output.h"

namespace kestrafin::test {
namespace {

std::string generalText(std::uint64_t value)
{
    char text[32];
    const char* const end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
}

// What write puts through a CsvOutput into a file, read back after its flush.
template <typename Write>
std::string writtenThrough(const Write& write)
{
    std::FILE* const file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) {
        return {};
    }
    {
        cli::CsvOutput output(fileno(file), false);
        write(output);
        output.flush();
    }
    std::string written;
    char block[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fileno(file), block, sizeof block, at);
        if (got <= 0) {
            break;
        }
        written.append(block, static_cast<std::size_t>(got));
        at += got;
    }
    std::fclose(file);
    return written;
}

TEST(CsvOutput, WritesCountsAsToChars)
{
    std::vector<std::uint64_t> counts = {
        9,
        10,
        99,
        100,
        101,  // where a digit or a pair begins
        999999,
        1000000,
        4294967295u,
        4294967296u,                                // 10^6, 2^32 - 1 and 2^32
        std::numeric_limits<std::uint64_t>::max(),  // the widest
    };
    std::string expected;
    const std::string written = writtenThrough([&](cli::CsvOutput& output) {
        // As a row writes its bar number: through a reservation of the output.
        const auto writeCount = [&output](const cli::DecimalCount& count) {
            output.advance(count.write(output.reserve(cli::DecimalCount::WIDEST)));
        };
        for (const std::uint64_t count : counts) {
            cli::DecimalCount decimal(count);
            writeCount(decimal);
            output.endRow();
            expected += generalText(count) + "\n";
            if (count < std::numeric_limits<std::uint64_t>::max()) {
                writeCount(++decimal);
                output.endRow();
                expected += generalText(count + 1) + "\n";
            }
        }
        cli::DecimalCount counted;
        for (std::uint64_t count = 0; count <= 100000; ++count, ++counted) {
            writeCount(counted);
            output.endRow();
            expected += generalText(count) + "\n";
        }
    });
    EXPECT_EQ(written, expected);
}

TEST(CsvOutput, WritesPlainTextAsIs)
{
    // Fields shorter, as long as and longer than one fixed copy, with and without that copy's
    // bytes inside the record that holds them.
    const std::string record = "2020-01-02,SYM,a much longer field than one copy,1234567890123456";
    const std::vector<std::pair<std::size_t, std::size_t>> fields = {
        {0, 0}, {0, 10}, {11, 3}, {15, 1}, {15, 32}, {48, 16}, {48, 15}, {63, 1}, {64, 0},
    };
    std::string expected;
    const std::string written = writtenThrough([&](cli::CsvOutput& output) {
        for (const auto& [begin, size] : fields) {
            output.plainText(std::string_view(record).substr(begin, size), record);
            output.comma();
            expected += record.substr(begin, size) + ",";
        }
        output.endRow();
        expected += "\n";
    });
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace kestrafin::test
