#pragma once

// What every sweep shares: the list of periods checked, the smoothers' weights and each thread's
// state of them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrafin/batch.hpp"
#include "signal/smoother.h"
#include "sweep/period_lanes.h"

namespace kestrafin {

// Checks the list: not empty, every period from 1 up, none twice (invalidArgument naming the
// indices).
BatchOutcome checkPeriods(const std::int32_t* periods, std::size_t periodCount);

// The smoothers' weights, padded to whole groups of the widest lanes.
struct Weights {
    std::size_t periods;
    std::vector<double> inputGain;
    std::vector<double> feedback1;
    std::vector<double> feedback2;

    Weights(const std::int32_t* list, std::size_t periodCount)
        : periods(periodCount),
          inputGain(paddedLanes(periodCount)),
          feedback1(paddedLanes(periodCount)),
          feedback2(paddedLanes(periodCount))
    {
        for (std::size_t j = 0; j < periodCount; ++j) {
            const SmootherCoefficients coefficients = deriveCoefficients(list[j]);
            inputGain[j] = coefficients.inputGain;
            feedback1[j] = coefficients.feedback1;
            feedback2[j] = coefficients.feedback2;
        }
    }

    static std::size_t paddedLanes(std::size_t periodCount)
    {
        const auto lanes = static_cast<std::size_t>(WIDEST_PERIOD_LANES);
        return (periodCount + lanes - 1) / lanes * lanes;
    }
};

// What a thread keeps for the series it computes: the smoothers' state and, where a series is
// not read where it lies, its values as floats and under skip the slot of each.
struct WorkerScratch {
    std::vector<double> smoothed1;
    std::vector<double> smoothed2;
    std::vector<float> values;
    std::vector<std::int32_t> positions;

    // The bank at a series' start.
    PeriodBank started(const Weights& weights)
    {
        std::fill(smoothed1.begin(), smoothed1.end(), 0.0);
        std::fill(smoothed2.begin(), smoothed2.end(), 0.0);
        return {static_cast<std::int32_t>(weights.periods),
                weights.inputGain.data(),
                weights.feedback1.data(),
                weights.feedback2.data(),
                smoothed1.data(),
                smoothed2.data()};
    }
};

}  // namespace kestrafin
