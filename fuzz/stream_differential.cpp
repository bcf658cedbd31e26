/*
 * Checks the one-bar-at-a-time streams against the whole call and aborts at the first mismatch.
 * The whole call's outputs come first and serve as the reference for a stepped stream and one
 * warmed from history. A second pass takes its references from skippedOutputs and runs a stream
 * and a set of two under Missing::skip. Values compare bit for bit, with any NaN matching any NaN.
 */
#include "stream_differential.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "kestrafin.h"
#include "kestrafin/stream.hpp"
#include "kestrafin/streams.hpp"
#include "support/same_value.h"
#include "support/skipped_outputs.h"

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
            // Reached only if the constructor accepted the period; abort does not throw, so the
            // catch below cannot hide it.
            require(false);
        } catch (const std::invalid_argument&) {
        }
        return;
    }
    const std::size_t size = series.size();
    std::vector<float> results(size, test::SENTINEL);
    Kestrafin(series.data(), period, static_cast<std::int32_t>(size), results.data());
    // The whole call leaves the warm-up slots at the sentinel while a stream returns NaN there, so
    // bars 0 to 50 are mapped to NaN.
    const auto expected = [&](std::size_t bar) {
        return bar < KESTRAFIN_FIRST_OUTPUT_BAR ? std::numeric_limits<float>::quiet_NaN()
                                                : results[bar];
    };

    Stream stream(period);
    // With 101 bars, history covers bars 0 to 49 and the first update of the warmed stream is bar
    // 50, still in the warm-up.
    const std::size_t warmedAt = size / 2;
    std::vector<float> warmResults(warmedAt, test::SENTINEL);
    Stream warmed = Stream::fromHistory(series.data(), warmedAt, period, warmResults.data());
    // Written as the whole call writes them: the warm-up slots keep their sentinel.
    require(test::sameValues(warmResults.data(), results.data(), warmedAt));
    for (std::size_t bar = 0; bar < size; ++bar) {
        // A restoreAt equal to size or above is never reached, so the stream then runs through
        // without a restore.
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

    // The same series skipping its NaN values: one stream by updateMany, saved and restored
    // half-way, and a set of two that also holds the series read backwards; each output is
    // the whole call's over the valid values up to it.
    const std::vector<float> skipped = test::skippedOutputs(series, period);
    // Reversing moves a NaN at bar 0 of three to bar 2, so the set's two streams can skip at
    // different bars.
    std::vector<float> reversed(series.rbegin(), series.rend());
    const std::vector<float> reversedSkipped = test::skippedOutputs(reversed, period);
    Stream skipping(period, Missing::skip);
    Streams set(2, period, Missing::skip);
    std::vector<float> outputs(size, test::SENTINEL);
    skipping.updateMany(series.data(), warmedAt, outputs.data());
    const std::vector<std::uint8_t> saved = skipping.save();
    skipping = Stream::restore(saved.data(), saved.size());
    skipping.updateMany(series.data() + warmedAt, size - warmedAt, outputs.data() + warmedAt);
    for (std::size_t bar = 0; bar < size; ++bar) {
        require(test::sameValue(outputs[bar], skipped[bar]));
        const float values[2] = {series[bar], reversed[bar]};
        float peeked[2];
        float setResults[2];
        set.peek(values, peeked);
        set.update(values, setResults);
        require(test::sameValue(peeked[0], setResults[0]) &&
                test::sameValue(peeked[1], setResults[1]));
        require(test::sameValue(setResults[0], skipped[bar]));
        require(test::sameValue(setResults[1], reversedSkipped[bar]));
    }
    // Block updates with a restore half-way must leave the same state as single updates in a set,
    // not just equal outputs.
    require(set[0] == skipping);
}

}  // namespace kestrafin::fuzz
