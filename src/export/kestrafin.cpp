#include "kestrafin.h"

#include <cstdlib>

#include "export/call.h"

extern "C" void KESTRAFIN_CALL Kestrafin(const float* values, std::int32_t period,
                                         std::int32_t count, float* results)
{
    const kestrafin::Heap platformHeap = {std::malloc, std::free};
    kestrafin::runCall(values, period, count, results, platformHeap);
}
