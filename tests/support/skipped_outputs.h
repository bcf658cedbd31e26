#pragma once

// The outputs of a stream that skips NaN values, from their definition: Kestrafin over the
// series of the valid values alone, each output back at its value's bar, and "no value" (a
// quiet NaN) at every NaN value and during the warm-up of the valid values.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kestrafin.h"

namespace kestrafin::test {

inline std::vector<float> skippedOutputs(const std::vector<float>& values, std::int32_t period)
{
    std::vector<float> valid;
    for (const float value : values) {
        if (!std::isnan(value)) {
            valid.push_back(value);
        }
    }
    const float noValue = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> validResults(valid.size(), noValue);
    Kestrafin(valid.data(), period, static_cast<std::int32_t>(valid.size()), validResults.data());
    std::vector<float> outputs;
    std::size_t next = 0;
    for (const float value : values) {
        outputs.push_back(std::isnan(value) ? noValue : validResults[next++]);
    }
    return outputs;
}

}  // namespace kestrafin::test
