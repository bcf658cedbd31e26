#include "export/call.h"

#include <limits>

#include "export/bar_loop.h"
#include "export/history_size.h"

namespace kestrafin {

namespace {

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
        runBarByBar(values, period, count, results, static_cast<double*>(block));
    }
    heap.release(block);
}

}  // namespace kestrafin
