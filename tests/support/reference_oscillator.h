#pragma once

// The oscillator restated as plainly as it can be, whole series at a time, with the platform's
// own exp and cos: a second spelling to hold the library's walk over the bars against. values
// and results may be the same array, as they may for the library.

#include <cstdint>
#include <vector>

#include "platform/maths.h"

namespace kestrafin::test {

inline void referenceOscillator(const float* values, std::int32_t period, std::int32_t count,
                                float* results)
{
    const double length = period;
    const double decay = platformExp(-0x1.1c4d23dfae25ep+2 / length);
    const double cosTerm = platformCos(0x1.1c4d339c69862p+2 / length);
    const double feedback1 = cosTerm * (decay + decay);
    const double feedback2 = (-decay) * decay;
    const double inputGain = (1.0 - feedback1) - feedback2;

    std::vector<double> differences(count > 0 ? static_cast<std::size_t>(count) : 0);
    double previousTransformed = 0.0;
    double smoothed1 = 0.0;
    double smoothed2 = 0.0;
    for (std::int32_t bar = 2; bar < count; ++bar) {
        differences[static_cast<std::size_t>(bar)] =
            static_cast<double>(values[bar] - values[bar - 2]);
        if (bar < 51) {
            continue;
        }
        double sum = 0.0;
        for (std::int32_t slot = bar; slot > bar - 50; --slot) {
            const double difference = differences[static_cast<std::size_t>(slot)];
            sum += difference * difference;
        }
        const double normalised =
            sum == 0.0 ? 0.0
                       : differences[static_cast<std::size_t>(bar)] / platformSqrt(sum / 50.0);
        const double e = platformExp(normalised * 2.0);
        const double transformed = (e - 1.0) / (e + 1.0);
        const double smoothed =
            ((inputGain * (previousTransformed + transformed)) * 0.5 + feedback1 * smoothed1) +
            feedback2 * smoothed2;
        previousTransformed = transformed;
        smoothed2 = smoothed1;
        smoothed1 = smoothed;
        results[bar] = static_cast<float>(smoothed);
    }
}

}  // namespace kestrafin::test
