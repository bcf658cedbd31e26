#include "stream_differential.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "kestrafin.h"
#include "kestrafin/stream.hpp"
#include "support/same_value.h"

namespace kestrafin::fuzz {

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

void compareStream(const std::vector<float>& series, std::int32_t period, std::size_t restoreAt)
{
    if (period <= 0) {
        try {
            Stream refused(period);
            require(false);
        } catch (const std::invalid_argument&) {
        }
        return;
    }
    const std::size_t size = series.size();
    std::vector<float> results(size, test::SENTINEL);
    Kestrafin(series.data(), period, static_cast<std::int32_t>(size), results.data());
    const auto expected = [&](std::size_t bar) {
        return bar < KESTRAFIN_FIRST_OUTPUT_BAR ? std::numeric_limits<float>::quiet_NaN()
                                                : results[bar];
    };

    Stream stream(period);
    const std::size_t warmedAt = size / 2;
    std::vector<float> warmResults(warmedAt, test::SENTINEL);
    Stream warmed = Stream::fromHistory(series.data(), warmedAt, period, warmResults.data());
    // Written as the whole call writes them: the warm-up slots keep their sentinel.
    require(test::sameValues(warmResults.data(), results.data(), warmedAt));
    for (std::size_t bar = 0; bar < size; ++bar) {
        if (bar == restoreAt) {
            const std::vector<std::uint8_t> saved = stream.save();
            stream = Stream::restore(saved.data(), saved.size());
            require(stream.save() == saved);
        }
        const float peeked = stream.peek(series[bar]);
        const float output = stream.update(series[bar]);
        require(test::sameValue(peeked, output));
        require(test::sameValue(output, expected(bar)));
        if (bar >= warmedAt) {
            require(test::sameValue(warmed.update(series[bar]), output));
        }
    }
    require(stream.bars() == size);
}

}  // namespace kestrafin::fuzz
