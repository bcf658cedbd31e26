/*
 * The C entry point passes its arguments unchanged to runCall, with malloc and free supplying the
 * history block, so a failed allocation leaves results unwritten.
 */
#include "kestrafin.h"

#include <cstdlib>

#include "export/call.h"
#include "signal/bars.h"

static_assert(kestrafin::FIRST_OUTPUT_BAR == KESTRAFIN_FIRST_OUTPUT_BAR,
              "the public header's warm-up length is stale");

extern "C" void KESTRAFIN_CALL Kestrafin(const float* values, std::int32_t period,
                                         std::int32_t count, float* results)
{
    const kestrafin::Heap platformHeap = {std::malloc, std::free};
    kestrafin::runCall(values, period, count, results, platformHeap);
}
