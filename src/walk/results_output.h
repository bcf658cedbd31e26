#pragma once

#include <cstdint>

namespace kestrafin {

// What a walk over the bars does with an output bar's values: write the oscillator, narrowed
// to 32 bits (round to nearest; too large becomes an infinity, NaN stays NaN). A walk hands
// every output sink the bar, its normalised difference and its smoothed value.
struct ResultsOutput {
    float* results;

    void operator()(std::int32_t bar, double, double smoothed) const
    {
        results[bar] = static_cast<float>(smoothed);
    }
};

}  // namespace kestrafin
