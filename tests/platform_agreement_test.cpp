// Whole calls held against outputs recorded on Linux with glibc (the command-line program's
// output for the sample series, tests/data/sample-period-N.csv), so that a host on another
// platform is known to see the same oscillator.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "support/expect_bits.h"
#include "support/maths_band.h"

namespace kestrafin::test {
namespace {

// Both vectors are indexed by bar: each data row adds one entry to each.
struct Recorded {
    std::vector<float> values;
    std::vector<float> oscillator;  // NaN where the warm-up left it empty
};

// The first column is skipped, the second is the input value and the rest of the row is the
// oscillator. A file that cannot be opened yields two empty vectors, which the caller's size check
// turns into a failure.
Recorded readRecorded(const std::string& path)
{
    Recorded recorded;
    std::ifstream file(path);
    std::string row;
    std::getline(file, row);  // header
    while (std::getline(file, row)) {
        const std::size_t first = row.find(',');
        const std::size_t second = row.find(',', first + 1);
        recorded.values.push_back(std::strtof(row.c_str() + first + 1, nullptr));
        const std::string oscillator = row.substr(second + 1);
        // getline removes only the newline, so a row with CRLF ending leaves a lone "\r" in an
        // empty last column. Storing NaN rather than skipping the row keeps the bars aligned.
        recorded.oscillator.push_back(oscillator.empty() || oscillator == "\r"
                                          ? std::numeric_limits<float>::quiet_NaN()
                                          : std::strtof(oscillator.c_str(), nullptr));
    }
    return recorded;
}

TEST(PlatformAgreement, OutputsMatchThoseRecordedWithGlibc)
{
    for (const std::int32_t period : {5, 20}) {
        SCOPED_TRACE(period);
        const Recorded recorded = readRecorded(std::string(KESTRAFIN_DATA_DIR) + "/sample-period-" +
                                               std::to_string(period) + ".csv");
        // Stopping here on a wrong size also protects the call below, which is told to read 300
        // values.
        ASSERT_EQ(recorded.values.size(), 300u);
        std::vector<float> results(recorded.values.size(), 0.0f);
        Kestrafin(recorded.values.data(), period, 300, results.data());
        for (std::size_t bar = KESTRAFIN_FIRST_OUTPUT_BAR; bar < results.size(); ++bar) {
            const std::uint32_t actual = bitsOf(results[bar]);
            const std::uint32_t expected = bitsOf(recorded.oscillator[bar]);
            // For floats of the same sign, the gap between bit patterns counts the steps between
            // neighbouring floats: 1.0f is 0x3F800000 and the next float 0x3F800001, a distance of
            // 1. Subtracting the smaller from the larger avoids unsigned wrap-around. Values of
            // opposite sign come out very far apart.
            const std::uint32_t distance =
                actual > expected ? actual - expected : expected - actual;
            EXPECT_LE(distance, OUTPUT_ULPS_ACROSS_PLATFORMS)
                << "bar " << bar << ": " << describe(results[bar]) << ", recorded "
                << describe(recorded.oscillator[bar]);
        }
    }
}

}  // namespace
}  // namespace kestrafin::test
