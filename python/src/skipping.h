#pragma once

// A series under missing="skip": a NaN value is not a bar. The valid values are run as one series
// and each output goes back to the slot of its value, so that every output equals the routine
// over the valid values up to it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kestrafin.h"
#include "series_call.h"

namespace kestrafin::python {

// Bars 0 to count - 1 of a series, bar j's value load(j): store(j, output) for every bar, the
// output NaN where the value is NaN or among the first KESTRAFIN_FIRST_OUTPUT_BAR valid values,
// else that of Kestrafin over the valid values up to j. load is called twice a bar, in a first
// pass that gathers the valid values and a second that stores the outputs, where store(j) comes
// after load(j) and before load(j + 1): a store may write over its own bar's value (in place).
// compacted and outputs are scratch of count floats each. False if the routine's scratch was
// refused, nothing then stored.
template <typename Load, typename Store>
bool runSkipping(std::int32_t count, std::int32_t period, const Load& load, const Store& store,
                 float* compacted, float* outputs)
{
    // Without branches: a NaN is written too, and overwritten by the next valid value.
    std::int32_t valid = 0;
    for (std::int32_t bar = 0; bar < count; ++bar) {
        const float value = load(bar);
        compacted[valid] = value;
        valid += std::isnan(value) ? 0 : 1;
    }
    if (!runSeries(compacted, period, valid, outputs)) {
        return false;
    }
    // Every output the second pass reads comes from outputs, so that it picks one by index, not
    // by a branch that a random pattern of NaN would mispredict: the warm-up slots the routine
    // leaves as they were get NaN, and so does slot valid, which a NaN value's bar reads (it is
    // free whenever some value is NaN).
    constexpr float NONE = std::numeric_limits<float>::quiet_NaN();
    std::fill(outputs, outputs + std::min<std::int32_t>(valid, KESTRAFIN_FIRST_OUTPUT_BAR), NONE);
    if (valid < count) {
        outputs[valid] = NONE;
    }
    std::int32_t next = 0;  // the valid value whose output comes next
    for (std::int32_t bar = 0; bar < count; ++bar) {
        const bool here = !std::isnan(load(bar));
        store(bar, outputs[here ? next : valid]);
        next += here ? 1 : 0;
    }
    return true;
}

}  // namespace kestrafin::python
