#include "signal/smoother.h"

#include "platform/maths.h"

namespace kestrafin {

SmootherCoefficients deriveCoefficients(std::int32_t period)
{
    const double length = period;
    SmootherCoefficients coefficients;
    coefficients.decay = platformExp(DECAY_NUMERATOR / length);
    const double cosTerm = platformCos(COSINE_NUMERATOR / length);
    coefficients.feedback1 = cosTerm * (coefficients.decay + coefficients.decay);
    coefficients.feedback2 = (-coefficients.decay) * coefficients.decay;
    coefficients.inputGain = (ONE - coefficients.feedback1) - coefficients.feedback2;
    return coefficients;
}

double inverseFisher(double normalised)
{
    // One E serves both terms; |normalised| <= sqrt(50) + 1 ulp keeps E far from overflow.
    const double e = platformExp(normalised + normalised);
    return (e - ONE) / (e + ONE);
}

double smootherInput(double inputGain, double previousTransformed, double transformed)
{
    return (inputGain * (previousTransformed + transformed)) * INPUT_AVERAGE_WEIGHT;
}

double smootherStep(const SmootherCoefficients& coefficients, SmootherState& state,
                    double normalised)
{
    const double transformed = inverseFisher(normalised);
    const double input = smootherInput(coefficients.inputGain, state.previousTransformed, transformed);
    const double withFirst = input + coefficients.feedback1 * state.smoothed1;
    const double smoothed = withFirst + coefficients.feedback2 * state.smoothed2;
    state.previousTransformed = transformed;
    state.smoothed2 = state.smoothed1;
    state.smoothed1 = smoothed;
    return smoothed;
}

}  // namespace kestrafin
