#pragma once

// Precision: all 64-bit, every operation rounded on its own in the order written. The transform
// is (E - 1) / (E + 1) with E = exp(2x) from the platform, never a library tanh; the smoothing
// step keeps the association ((g * (p + t)) * 0.5 + f1 * s1) + f2 * s2.

#include <cstdint>

#include "platform/maths.h"

namespace kestrafin {

// The filter's two numerators define the oscillator as hosts know it, so they are kept as their
// exact 64-bit patterns, written as hex floats, with the shortest decimal that reads back to
// each. Both are used as they stand: their magnitudes agree only to five digits, and neither is
// derived from the other.
// Numerator of the decay exponent, -4.442208259999999 (the decimal -4.44220826 is one ulp away).
constexpr double DECAY_NUMERATOR = -0x1.1c4d23dfae25ep+2;
// Numerator of the cosine argument in radians, 4.442212012049.
constexpr double COSINE_NUMERATOR = 0x1.1c4d339c69862p+2;
// Weight of each of the two transformed values averaged into the filter's input.
constexpr double INPUT_AVERAGE_WEIGHT = 0x1p-1;

// Filter weights, fixed by the period for a whole call.
struct SmootherCoefficients {
    double decay;      // pole radius
    double feedback1;  // weight of the smoothed value one output bar back
    double feedback2;  // weight of the smoothed value two output bars back
    double inputGain;  // weight of the averaged transformed input
};

// What the filter carries from one output bar to the next; all 0.0 at the start of a call.
struct SmootherState {
    double previousTransformed;
    double smoothed1;  // the previous output bar's smoothed value, all 64 bits
    double smoothed2;  // the one before that
};

SmootherCoefficients deriveCoefficients(std::int32_t period);

// The transform's last step, from E = exp(2 * normalised).
inline double fisherFromExp(double e) { return (e - 1.0) / (e + 1.0); }

// The transform's exponent, 2 * normalised: exact.
inline double transformArgument(double normalised) { return normalised + normalised; }

// The transform's exponential, E = exp(2 * normalised), the platform's exp bits through its
// fastest entry. |normalised| <= sqrt(50) + 1 ulp keeps E far from overflow.
inline double transformExp(double normalised) { return fastestExp(transformArgument(normalised)); }

// transformExp through an entry read once for a run of calls.
inline double transformExp(FastestExp exponential, double normalised)
{
    return exponential(transformArgument(normalised));
}

// The inverse Fisher transform of a normalised difference; one E serves both terms.
inline double inverseFisher(double normalised) { return fisherFromExp(transformExp(normalised)); }

// The filter's input at one output bar: its transformed value and the bar before's, averaged
// and weighted by the input gain.
// Number is double, or a vector of doubles whose + and * round each lane as double's do (the
// lanes of a sweep, a period to a lane); taken and given by reference, so that a vector wider
// than the baseline's registers never crosses a call by value.
template <typename Number>
inline void smootherInputOf(const Number& inputGain, const Number& previousTransformed,
                            const Number& transformed, Number& input)
{
    const Number sum = previousTransformed + transformed;
    input = (inputGain * sum) * INPUT_AVERAGE_WEIGHT;
}

inline double smootherInput(const SmootherCoefficients& coefficients, double previousTransformed,
                            double transformed)
{
    double input;
    smootherInputOf(coefficients.inputGain, previousTransformed, transformed, input);
    return input;
}

// The filter's recursion at one output bar, from its input: advances the two smoothed values
// and returns the new one.
// Number as for smootherInputOf; the new smoothed value is left in smoothed1.
template <typename Number>
inline void smootherFeedbackOf(const Number& feedback1, const Number& feedback2, Number& smoothed1,
                               Number& smoothed2, const Number& input)
{
    const Number withFirst = input + feedback1 * smoothed1;
    const Number smoothed = withFirst + feedback2 * smoothed2;
    smoothed2 = smoothed1;
    smoothed1 = smoothed;
}

inline double smootherFeedback(const SmootherCoefficients& coefficients, SmootherState& state,
                               double input)
{
    smootherFeedbackOf(coefficients.feedback1, coefficients.feedback2, state.smoothed1,
                       state.smoothed2, input);
    return state.smoothed1;
}

// Smooths one output bar's transformed value, advances the state and returns the smoothed value.
inline double smootherAdvance(const SmootherCoefficients& coefficients, SmootherState& state,
                              double transformed)
{
    const double input = smootherInput(coefficients, state.previousTransformed, transformed);
    state.previousTransformed = transformed;
    return smootherFeedback(coefficients, state, input);
}

// Transforms and smooths one output bar, advances the state and returns the smoothed value.
inline double smootherStep(const SmootherCoefficients& coefficients, SmootherState& state,
                           double normalised)
{
    return smootherAdvance(coefficients, state, inverseFisher(normalised));
}

}  // namespace kestrafin
