// A C++ program as a user builds it against Kestrafin: the C routine, the streaming API (one
// stream, and a set of them) and the batch calls in one program, each giving the known bits; the
// version header agreeing with the package's version where the build says what that is
// (KESTRAFIN_CONSUMER_EXPECTED_VERSION).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kestrafin.h"
#include "kestrafin/batch.hpp"
#include "kestrafin/stream.hpp"
#include "kestrafin/streams.hpp"
#include "kestrafin/version.h"
#include "known_output.h"

namespace {

int failures = 0;

void expectBits(const char* what, float value, std::uint32_t expected)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (bits != expected) {
        std::fprintf(stderr, "%s: 0x%08x (%.9g), expected 0x%08x\n", what, bits,
                     static_cast<double>(value), expected);
        ++failures;
    }
}

}  // namespace

int main()
{
    std::vector<float> values(KNOWN_BARS);
    for (int bar = 0; bar < KNOWN_BARS; ++bar) {
        values[static_cast<std::size_t>(bar)] = knownValue(bar);
    }

    std::vector<float> results(KNOWN_BARS, 0.0f);
    Kestrafin(values.data(), KNOWN_PERIOD, KNOWN_BARS, results.data());
    expectBits("Kestrafin, first output bar", results[KESTRAFIN_FIRST_OUTPUT_BAR],
               KNOWN_FIRST_OUTPUT_BITS);
    expectBits("Kestrafin, last bar", results[KNOWN_LAST_BAR], KNOWN_LAST_OUTPUT_BITS);

    kestrafin::Stream stream(KNOWN_PERIOD);
    for (int bar = 0; bar < KNOWN_BARS; ++bar) {
        const float output = stream.update(values[static_cast<std::size_t>(bar)]);
        if (bar < KESTRAFIN_FIRST_OUTPUT_BAR && !std::isnan(output)) {
            std::fprintf(stderr, "Stream: bar %d of the warm-up has a value\n", bar);
            ++failures;
        }
        if (bar == KESTRAFIN_FIRST_OUTPUT_BAR) {
            expectBits("Stream, first output bar", output, KNOWN_FIRST_OUTPUT_BITS);
        }
        if (bar == KNOWN_LAST_BAR) {
            expectBits("Stream, last bar", output, KNOWN_LAST_OUTPUT_BITS);
        }
    }
    kestrafin::Stream warmed =
        kestrafin::Stream::fromHistory(values.data(), KNOWN_LAST_BAR, KNOWN_PERIOD);
    expectBits("Stream from history, last bar", warmed.update(values[KNOWN_LAST_BAR]),
               KNOWN_LAST_OUTPUT_BITS);

    // A set of two that skips NaN, given each bar in two calls: first to one stream, with a NaN
    // for the other, then the other way round. Each stream sees every value once, so both end
    // on the known bits.
    kestrafin::Streams set(2, KNOWN_PERIOD, kestrafin::Missing::skip);
    float first[2] = {};
    float second[2] = {};
    for (int bar = 0; bar < KNOWN_BARS; ++bar) {
        const float value = values[static_cast<std::size_t>(bar)];
        const float toFirst[2] = {value, std::nanf("")};
        const float toSecond[2] = {std::nanf(""), value};
        set.update(toFirst, first);
        set.update(toSecond, second);
    }
    expectBits("Streams, last bar of the first stream", first[0], KNOWN_LAST_OUTPUT_BITS);
    expectBits("Streams, last bar of the second stream", second[1], KNOWN_LAST_OUTPUT_BITS);

    // Two copies of the series as the columns of a row-major array, on the library's threads.
    std::vector<float> rows(2 * KNOWN_BARS);
    for (int bar = 0; bar < KNOWN_BARS; ++bar) {
        rows[2 * static_cast<std::size_t>(bar)] = values[static_cast<std::size_t>(bar)];
        rows[2 * static_cast<std::size_t>(bar) + 1] = values[static_cast<std::size_t>(bar)];
    }
    std::vector<float> columns(2 * KNOWN_BARS);
    const kestrafin::BatchOutcome done = kestrafin::oscillatorColumns(
        kestrafin::SeriesView::rowMajor(rows.data(), kestrafin::Element::float32, KNOWN_BARS, 2),
        KNOWN_PERIOD,
        kestrafin::ResultsView::rowMajor(columns.data(), kestrafin::ResultElement::float32, 2),
        kestrafin::BatchOptions{});
    if (done.status != kestrafin::BatchStatus::done) {
        std::fprintf(stderr, "oscillatorColumns: %s\n", kestrafin::describe(done).c_str());
        ++failures;
    }
    expectBits("oscillatorColumns, last bar of the second series", columns[2 * KNOWN_LAST_BAR + 1],
               KNOWN_LAST_OUTPUT_BITS);

#ifdef KESTRAFIN_CONSUMER_EXPECTED_VERSION
    if (std::strcmp(KESTRAFIN_VERSION_STRING, KESTRAFIN_CONSUMER_EXPECTED_VERSION) != 0) {
        std::fprintf(stderr, "kestrafin/version.h says %s, the package %s\n",
                     KESTRAFIN_VERSION_STRING, KESTRAFIN_CONSUMER_EXPECTED_VERSION);
        ++failures;
    }
#endif

    if (failures != 0) {
        return 1;
    }
    std::printf(
        "C++ consumer of Kestrafin %s: the routine, the stream, the set and the batch give 0x%08x "
        "at "
        "bar %d\n",
        KESTRAFIN_VERSION_STRING, KNOWN_LAST_OUTPUT_BITS, KNOWN_LAST_BAR);
    return 0;
}
