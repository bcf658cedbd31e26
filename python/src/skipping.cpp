#include "skipping.h"

#include <cmath>
#include <limits>

#include "kestrafin.h"
#include "series_call.h"

namespace kestrafin::python {

bool runSkipping(float* values, std::int32_t count, std::int32_t period, float* results,
                 std::int32_t* positions)
{
    // The valid values to the front, in order; positions[k] the slot of valid value k (k <= it,
    // so that the compaction and the spreading below can each run in place).
    std::int32_t valid = 0;
    for (std::int32_t slot = 0; slot < count; ++slot) {
        if (!std::isnan(values[slot])) {
            values[valid] = values[slot];
            positions[valid] = slot;
            ++valid;
        }
    }
    if (!runSeries(values, period, valid, results)) {
        return false;
    }
    // From the last slot down, so that results[k] is read before any slot at or below it is
    // written (positions[k] >= k).
    constexpr float NONE = std::numeric_limits<float>::quiet_NaN();
    std::int32_t next = valid - 1;
    for (std::int32_t slot = count - 1; slot >= 0; --slot) {
        if (next >= 0 && positions[next] == slot) {
            results[slot] = next >= KESTRAFIN_FIRST_OUTPUT_BAR ? results[next] : NONE;
            --next;
        } else {
            results[slot] = NONE;
        }
    }
    return true;
}

}  // namespace kestrafin::python
