/*
 * Derives the filter's weights from a positive period, which keeps decay below 1 so that old
 * output fades.
 */
#include "signal/smoother.h"

#include "platform/maths.h"

namespace kestrafin {

SmootherCoefficients deriveCoefficients(std::int32_t period)
{
    const double length = period;
    SmootherCoefficients coefficients;
    coefficients.decay = fastestExp(DECAY_NUMERATOR / length);
    const double cosTerm = platformCos(COSINE_NUMERATOR / length);
    coefficients.feedback1 = cosTerm * (coefficients.decay + coefficients.decay);
    coefficients.feedback2 = (-coefficients.decay) * coefficients.decay;
    // Gain and feedbacks sum to 1 before rounding, so a constant input keeps its level.
    coefficients.inputGain = (1.0 - coefficients.feedback1) - coefficients.feedback2;
    return coefficients;
}

}  // namespace kestrafin
