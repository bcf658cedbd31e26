#include "export/call.h"

#include <limits>

#include "block/block_walk.h"
#include "export/history_size.h"
#include "signal/bars.h"
#include "walk/bar_walk.h"
#include "walk/one_output.h"
#include "walk/results_output.h"
#include "walk/series_overlap.h"

namespace kestrafin {

namespace {

// The longest series that the bar-by-bar walk takes even where the arrays lie apart: those with
// no output bar, whose differences alone it records. A series with one output bar takes
// runOneOutput: with one window to sum, the block path's set-up (the grid for every block, three
// stages to fill) costs more than it saves.
constexpr std::int32_t BAR_BY_BAR_COUNT = ONE_OUTPUT_COUNT - 1;

void writeNoValue(std::int32_t count, float* results)
{
    for (std::int32_t bar = FIRST_OUTPUT_BAR; bar < count; ++bar) {
        results[bar] = std::numeric_limits<float>::quiet_NaN();
    }
}

}  // namespace

void runCall(const float* values, std::int32_t period, std::int32_t count, float* results,
             const Heap& heap)
{
    void* block = heap.obtain(historyByteCount<std::size_t>(count));
    if (block == nullptr) {
        return;
    }
    if (period <= 0) {
        writeNoValue(count, results);
    } else {
        const auto history = static_cast<double*>(block);
        const ResultsOutput output = {results};
        // runOneOutput reads every value before it writes its one output, so it serves however
        // the arrays lie. Otherwise, where the arrays share memory, outputs are read back as
        // inputs in bar order, which only the bar-by-bar walk keeps.
        if (count == ONE_OUTPUT_COUNT) {
            runOneOutput(values, period, history, output);
        } else if (count <= BAR_BY_BAR_COUNT ||
                   seriesOverlap(values, results, static_cast<std::size_t>(count))) {
            runBarByBar(values, period, count, history, output);
        } else {
            runBlocks(values, period, count, history, output);
        }
    }
    heap.release(block);
}

}  // namespace kestrafin
