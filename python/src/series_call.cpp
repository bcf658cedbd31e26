#include "series_call.h"

#include <cstddef>
#include <cstdlib>

#include "export/call.h"

namespace kestrafin::python {

namespace {

// Whether the last block asked for on this thread was refused.
thread_local bool scratchRefused = false;

// The platform's heap, as the export takes it, noting a refusal.
void* obtainNoting(std::size_t bytes)
{
    void* block = std::malloc(bytes);
    scratchRefused = block == nullptr && bytes > 0;
    return block;
}

}  // namespace

bool runSeries(const float* values, std::int32_t period, std::int32_t count, float* results)
{
    const Heap platformHeap = {obtainNoting, std::free};
    scratchRefused = false;
    runCall(values, period, count, results, platformHeap);
    return !scratchRefused;
}

}  // namespace kestrafin::python
