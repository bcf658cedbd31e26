// One call's scratch block: its size, and what happens when it cannot be had.

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "export/call.h"
#include "export/history_size.h"
#include "support/expect_bits.h"
#include "support/series.h"

namespace kestrafin::test {
namespace {

// Checks how many bytes a call requests for its scratch block, and how the call treats the heap
// that it is handed. The size function is tabulated at two widths; the call itself is run through
// a pair of heap functions that write each request and release into one global log, which the
// tests read back. That log keeps adding up until a new one is assigned, so a test resets it
// before the calls whose totals it checks.
struct SizeCase {
    std::int32_t count;
    std::uint32_t bytes32;
    std::uint64_t bytes64;
    const char* reason;
};

TEST(HistoryByteCount, NeverWrapsRoundToASmallBlock)
{
    constexpr std::int32_t INT_MIN32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t INT_MAX32 = std::numeric_limits<std::int32_t>::max();
    const SizeCase cases[] = {
        {0, 0, 0, "an empty series requests nothing"},
        {1, 8, 8, "eight bytes a bar"},
        {52, 416, 416, "one output bar"},
        {(1 << 29) - 1, 0xfffffff8u, 0xfffffff8u, "the largest count that fits in 32 bits"},
        {1 << 29, 0xffffffffu, 0x100000000u, "2^32 bytes: overflows 32 bits, fails there"},
        {INT_MAX32, 0xffffffffu, 0x3fffffff8u, "the largest count"},
        {-1, 0xffffffffu, 0, "negative: huge as unsigned in 32 bits, empty with a wider size"},
        {INT_MIN32, 0xffffffffu, 0, "the most negative count"},
    };
    for (const SizeCase& row : cases) {
        SCOPED_TRACE(row.reason);
        // Both widths are named here, so a build with 64-bit sizes tests the 32-bit arithmetic
        // too.
        EXPECT_EQ(historyByteCount<std::uint32_t>(row.count), row.bytes32);
        EXPECT_EQ(historyByteCount<std::uint64_t>(row.count), row.bytes64);
    }
}

// A heap that records what one call asks of it, and can refuse.
struct HeapLog {
    bool refuse = false;
    int obtained = 0;
    int released = 0;
    std::size_t bytes = 0;
    void* block = nullptr;
    void* releasedBlock = nullptr;
};
HeapLog heapLog;

void* loggedObtain(std::size_t bytes)
{
    ++heapLog.obtained;
    heapLog.bytes = bytes;
    // The request is logged before it can be refused, so a refused call still shows what it asked
    // for.
    heapLog.block = heapLog.refuse ? nullptr : std::malloc(bytes);
    return heapLog.block;
}

void loggedRelease(void* block)
{
    ++heapLog.released;
    heapLog.releasedBlock = block;
    std::free(block);
}

const Heap LOGGED_HEAP = {loggedObtain, loggedRelease};

TEST(RunCall, ObtainsAndReleasesOneBlockOnEveryPath)
{
    const std::vector<float> values = randomWalk(300, 41);
    struct Row {
        std::int32_t count;
        std::int32_t period;
    };
    for (const Row row : {Row{-5, 14}, Row{0, 14}, Row{2, 14}, Row{51, 14}, Row{300, 14},
                          Row{300, 0}, Row{300, -3}}) {
        SCOPED_TRACE(testing::Message() << "count " << row.count << ", period " << row.period);
        heapLog = HeapLog();
        std::vector<float> results(300, 0.0f);
        runCall(values.data(), row.period, row.count, results.data(), LOGGED_HEAP);
        EXPECT_EQ(heapLog.obtained, 1);
        // A 32-bit size asks for the impossible for a negative count, and is refused.
        EXPECT_EQ(heapLog.released, heapLog.block != nullptr ? 1 : 0);
        // Count 0 asks for zero bytes, so this line also needs a malloc that answers zero bytes
        // with a non-null pointer.
        EXPECT_EQ(heapLog.block == nullptr, row.count < 0 && sizeof(std::size_t) == 4);
        EXPECT_EQ(heapLog.bytes, historyByteCount<std::size_t>(row.count));
        // After a refusal both pointers are still null, so the comparison holds there too.
        EXPECT_EQ(heapLog.releasedBlock, heapLog.block);
    }
}

TEST(RunCall, WithoutItsBlockTouchesNothing)
{
    heapLog = HeapLog();
    heapLog.refuse = true;
    std::vector<float> results(300);
    for (std::size_t slot = 0; slot < results.size(); ++slot) {
        // Each slot gets its own value: over an array of zeros, a loop that clears the results
        // would go unseen.
        results[slot] = static_cast<float>(slot);
    }
    const std::vector<float> before = results;
    // No value may be read either: an absent input array proves it.
    runCall(nullptr, 14, 300, results.data(), LOGGED_HEAP);
    runCall(nullptr, 0, 300, results.data(), LOGGED_HEAP);
    // Counts both calls above, as the log is not reset between them.
    EXPECT_EQ(heapLog.obtained, 2);
    EXPECT_EQ(heapLog.released, 0);
    for (std::size_t slot = 0; slot < results.size(); ++slot) {
        EXPECT_SAME_BITS(results[slot], before[slot]);
    }
}

}  // namespace
}  // namespace kestrafin::test
