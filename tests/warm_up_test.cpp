// Where the library says a non-finite input first turns the outputs NaN, against where one
// Kestrafin call over such a series does.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "kestrafin/warm_up.hpp"

namespace kestrafin::test {
namespace {

constexpr std::int32_t BARS = 70;
constexpr std::int32_t PERIOD = 10;
constexpr float LARGEST = std::numeric_limits<float>::max();

// The first output bar of a call that is NaN, or NO_NAN_OUTPUT.
std::uint64_t firstNaNOfACall(const std::vector<float>& values)
{
    std::vector<float> results(values.size(), 0.0f);
    Kestrafin(values.data(), PERIOD, static_cast<std::int32_t>(values.size()), results.data());
    for (std::size_t bar = KESTRAFIN_FIRST_OUTPUT_BAR; bar < results.size(); ++bar) {
        if (std::isnan(results[bar])) {
            return bar;
        }
    }
    return NO_NAN_OUTPUT;
}

TEST(WarmUp, FirstNaNOutputIsWhereACallTurnsNaN)
{
    const struct {
        NonFinite what;
        const char* why;
    } events[] = {
        {NonFinite::nanValue, "a NaN value"},
        {NonFinite::infiniteValue, "an infinity: two infinite differences"},
        {NonFinite::infiniteDifference, "the largest float after its negative"},
    };
    for (const auto& event : events) {
        for (std::uint64_t bar = DIFFERENCE_BARS; bar < 60; ++bar) {
            SCOPED_TRACE(std::string(event.why) + " at bar " + std::to_string(bar));
            std::vector<float> values(BARS);
            for (std::size_t at = 0; at < values.size(); ++at) {
                values[at] = 100.0f + static_cast<float>(at % 7);
            }
            const auto slot = static_cast<std::size_t>(bar);
            if (event.what == NonFinite::nanValue) {
                values[slot] = std::numeric_limits<float>::quiet_NaN();
            } else if (event.what == NonFinite::infiniteValue) {
                values[slot] = std::numeric_limits<float>::infinity();
            } else {
                values[slot - DIFFERENCE_BARS] = -LARGEST;
                values[slot] = LARGEST;
            }
            EXPECT_EQ(firstNaNOutput(event.what, bar), firstNaNOfACall(values));
        }
    }
}

}  // namespace
}  // namespace kestrafin::test
