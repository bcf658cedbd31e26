#pragma once

#include <cstdint>

namespace kestrafin {

// What a walk over the bars does with an output bar's values: write the oscillator, narrowed
// to 32 bits (round to nearest; too large becomes an infinity, NaN stays NaN).
struct ResultsOutput {
    float* results;

    void operator()(std::int32_t bar, double, double smoothed) const
    {
        results[bar] = static_cast<float>(smoothed);
    }
};

// Writes the oscillator and also keeps the 64-bit chain values, which narrowing would hide, so
// that two walks can be compared bit for bit before it.
struct TracedOutput {
    float* results;
    double* normalised;
    double* smoothed;

    void operator()(std::int32_t bar, double normalisedValue, double smoothedValue) const
    {
        results[bar] = static_cast<float>(smoothedValue);
        normalised[bar] = normalisedValue;
        smoothed[bar] = smoothedValue;
    }
};

}  // namespace kestrafin
