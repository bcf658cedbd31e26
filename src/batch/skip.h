#pragma once

// A series under Missing::skip: a NaN value is not a bar. The valid values are gathered and run
// as one series, and each output is spread back to the slot of its value, so that every output
// equals the routine over the valid values up to it. The one gather-run-spread of the library:
// the batch calls and Stream::fromHistory both run it.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "batch/kept_scratch.h"
#include "signal/bars.h"

namespace kestrafin::batch {

// What a slot of a skipped series gets.
enum class SkipSlot : std::uint8_t {
    output,  // the output of its valid value
    warmUp,  // its value is valid, among the first FIRST_OUTPUT_BAR of them: no output
    missing  // its value is NaN: no output
};

// The valid values of bars 0 to count - 1 (bar j's value load(j)) into compacted, which holds
// count floats; returns how many there are.
template <typename Index, typename Load>
Index gatherValid(Index count, const Load& load, float* compacted)
{
    // Without branches: a NaN is written too, and overwritten by the next valid value.
    Index valid = 0;
    for (Index bar = 0; bar < count; ++bar) {
        const float value = load(bar);
        compacted[valid] = value;
        valid += std::isnan(value) ? 0 : 1;
    }
    return valid;
}

// store(bar, output, slot) for bars 0 to count - 1: output outputs[k] for the bar of the k-th
// valid value, and outputs[valid] for a NaN value's bar (valid < count then: outputs holds
// valid + 1 floats). load(bar) is called before store(bar) and after store(bar - 1), so that a
// store may write over its own bar's value (in place).
template <typename Index, typename Load, typename Store>
void spreadOutputs(Index count, const Load& load, const Store& store, const float* outputs,
                   Index valid)
{
    Index next = 0;  // the valid value whose output comes next
    for (Index bar = 0; bar < count; ++bar) {
        // The output is picked by index, not by a branch that a random pattern of NaN would
        // mispredict; slot is for the stores that need it, and folds away in those that do not.
        const bool here = !std::isnan(load(bar));
        const SkipSlot slot = !here                                         ? SkipSlot::missing
                              : next < static_cast<Index>(FIRST_OUTPUT_BAR) ? SkipSlot::warmUp
                                                                            : SkipSlot::output;
        store(bar, outputs[here ? next : valid], slot);
        next += here ? 1 : 0;
    }
}

// The whole skip of one series of count bars through the routine: store(bar, output, slot) for
// every bar, output noValue where there is none. compacted and outputs are scratch of count
// floats each (outputs count + 1 where count is 0). False if the routine's scratch was refused,
// nothing then stored.
template <typename Load, typename Store>
bool runSkipping(std::int32_t count, std::int32_t period, const Load& load, const Store& store,
                 float* compacted, float* outputs, float noValue)
{
    const std::int32_t valid = gatherValid(count, load, compacted);
    if (!runSeries(compacted, period, valid, outputs)) {
        return false;
    }
    // The warm-up slots the routine leaves as they were get noValue, and so does slot valid,
    // which a NaN value's bar reads (it is free whenever some value is NaN).
    std::fill(outputs, outputs + std::min<std::int32_t>(valid, FIRST_OUTPUT_BAR), noValue);
    if (valid < count) {
        outputs[valid] = noValue;
    }
    spreadOutputs(count, load, store, outputs, valid);
    return true;
}

}  // namespace kestrafin::batch
