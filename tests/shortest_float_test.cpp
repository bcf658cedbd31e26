// The program's shortest text of a float near one against std::to_chars, which it stands in for:
// every float of its range, both signs, and the floats around the range, which it leaves alone.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shortest_float.h"

namespace kestrafin::test {
namespace {

// The range's bit patterns, positive: 2^-10 (0x3a800000) up to the largest float below 2.
constexpr std::uint32_t FIRST_BITS = 0x3a800000;
constexpr std::uint32_t END_BITS = 0x40000000;
constexpr std::uint32_t SIGN_BIT = 0x80000000;
// Under an emulator every float would take minutes: one in this many is checked there.
constexpr std::uint32_t EMULATED_STRIDE = 97;

float fromBits(std::uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The patterns from first to end (stepping by stride) whose text differs from std::to_chars':
// the first of them (0 for none) and how many.
struct Disagreement {
    std::uint32_t first = 0;
    std::uint64_t count = 0;
};

Disagreement disagreements(std::uint32_t first, std::uint32_t end, std::uint32_t stride)
{
    Disagreement found;
    char ours[cli::SHORTEST_FLOAT_CHARS];
    char general[64];
    for (std::uint64_t bits = first; bits < end; bits += stride) {
        for (const std::uint32_t sign : {std::uint32_t{0}, SIGN_BIT}) {
            const float value = fromBits(static_cast<std::uint32_t>(bits) | sign);
            const char* const ourEnd = cli::writeShortestNearOne(value, ours);
            const char* const generalEnd =
                std::to_chars(general, general + sizeof general, value).ptr;
            if (ourEnd == nullptr ||
                std::string_view(ours, static_cast<std::size_t>(ourEnd - ours)) !=
                    std::string_view(general, static_cast<std::size_t>(generalEnd - general))) {
                found.first =
                    found.count == 0 ? static_cast<std::uint32_t>(bits) | sign : found.first;
                ++found.count;
            }
        }
    }
    return found;
}

TEST(ShortestFloat, WritesWhatToCharsDoesForEveryFloatOfItsRange)
{
    const std::uint32_t stride = KESTRAFIN_TOOL_EMULATED ? EMULATED_STRIDE : 1;
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const std::uint32_t share = (END_BITS - FIRST_BITS) / threads / stride * stride;
    std::vector<Disagreement> found(threads);
    std::vector<std::thread> workers;
    for (unsigned thread = 0; thread < threads; ++thread) {
        const std::uint32_t first = FIRST_BITS + thread * share;
        const std::uint32_t end = thread + 1 == threads ? END_BITS : first + share;
        workers.emplace_back([&found, thread, first, end, stride] {
            found[thread] = disagreements(first, end, stride);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const Disagreement& part : found) {
        EXPECT_EQ(part.count, 0u) << "the first at 0x" << std::hex << part.first << " ("
                                  << fromBits(part.first) << ")";
    }
}

TEST(ShortestFloat, LeavesEveryOtherFloatToToChars)
{
    const float others[] = {
        0.0f,
        -0.0f,
        fromBits(FIRST_BITS - 1),  // 0, and just below 2^-10
        2.0f,
        -2.0f,
        1e-30f,
        1e30f,
        fromBits(0x7f800000),
        fromBits(0x7fc00000),  // infinity and NaN
        fromBits(1),           // the least subnormal
    };
    char text[cli::SHORTEST_FLOAT_CHARS];
    for (const float value : others) {
        EXPECT_EQ(cli::writeShortestNearOne(value, text), nullptr) << value;
    }
}

}  // namespace
}  // namespace kestrafin::test
