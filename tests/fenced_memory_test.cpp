// The routine inside a host's memory: arrays fenced by inaccessible pages, so that any read
// outside values[0 .. count-1] or write outside results[51 .. count-1] faults.

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "support/fenced.h"
#include "support/same_value.h"
#include "support/series.h"
#include "walk/bar_walk.h"

namespace kestrafin::test {
namespace {

// Counts around the first output bar and around the block boundaries (51 + 64k) of the block
// path; four consecutive counts place an end-fenced array at every offset within a vector.
std::vector<std::int32_t> fencedCounts()
{
    // Counts 0 to 5 lie far below the first output bar, so nothing may be written; 0 also covers
    // an empty array.
    std::vector<std::int32_t> counts = {0, 1, 2, 3, 4, 5};
    // The last centre is 1331. Each centre gives nine counts: 51 ends just before the first
    // output, 52 has one output, and 115 completes 64 outputs, with 116 one past them.
    for (const std::int32_t centre : {51, 115, 179, 243, 51 + 64 * 20}) {
        for (std::int32_t count = centre - 4; count <= centre + 4; ++count) {
            counts.push_back(count);
        }
    }
    return counts;
}

// The bar-by-bar run on ordinary vectors supplies the expected results; the routine then has to
// reproduce them in fenced arrays without faulting.
TEST(FencedMemory, ReadsAndWritesOnlyTheSlotsItOwns)
{
    for (const std::int32_t count : fencedCounts()) {
        const auto size = static_cast<std::size_t>(count);
        const std::vector<float> series =
            randomWalk(count, 131 + static_cast<std::uint32_t>(count));
        // Filling with the sentinel lets the comparison cover the warm-up slots as well, since
        // neither side should touch them.
        std::vector<float> expected(size, SENTINEL);
        std::vector<double> history(size);
        runBarByBar(series.data(), 11, count, history.data(), ResultsOutput{expected.data()});
        for (const Fence valuesFence : {Fence::afterEnd, Fence::beforeStart}) {
            for (const Fence resultsFence : {Fence::afterEnd, Fence::beforeStart}) {
                SCOPED_TRACE(testing::Message()
                             << "count " << count << ", fences " << static_cast<int>(valuesFence)
                             << static_cast<int>(resultsFence));
                FencedFloats values(size, valuesFence);
                FencedFloats results(size, resultsFence);
                // At count 0 the vector's pointer may be null, and memcpy must not be given a null
                // pointer even for zero bytes.
                if (count > 0) {
                    std::memcpy(values.data(), series.data(), size * sizeof(float));
                }
                // This has to follow the copy; from here on, a write to the inputs faults too.
                values.makeReadOnly();
                for (std::size_t slot = 0; slot < size; ++slot) {
                    results.data()[slot] = SENTINEL;
                }
                Kestrafin(values.data(), 11, count, results.data());
                ASSERT_TRUE(sameValues(results.data(), expected.data(), size));
                // Short counts have fewer than 51 slots, so the loop stops at whichever end comes
                // first.
                for (std::size_t slot = 0; slot < size && slot < KESTRAFIN_FIRST_OUTPUT_BAR;
                     ++slot) {
                    ASSERT_EQ(bitsOf(results.data()[slot]), bitsOf(SENTINEL)) << "slot " << slot;
                }
            }
        }
    }
}

TEST(FencedMemory, InPlaceStaysWithinTheArray)
{
    for (const std::int32_t count : {52, 53, 115, 116, 300}) {
        const auto size = static_cast<std::size_t>(count);
        const std::vector<float> series = randomWalk(count, 151);
        // The bar-by-bar run works in place as well, so both sides read their own earlier outputs
        // back as inputs, from bar 53 on.
        std::vector<float> expected = series;
        std::vector<double> history(size);
        runBarByBar(expected.data(), 4, count, history.data(), ResultsOutput{expected.data()});
        for (const Fence fence : {Fence::afterEnd, Fence::beforeStart}) {
            FencedFloats shared(size, fence);
            std::memcpy(shared.data(), series.data(), size * sizeof(float));
            Kestrafin(shared.data(), 4, count, shared.data());
            EXPECT_TRUE(sameValues(shared.data(), expected.data(), size)) << "count " << count;
        }
    }
}

}  // namespace
}  // namespace kestrafin::test
