#include "kestrafin/warm_up.hpp"

#include "signal/bars.h"

namespace kestrafin {

const std::uint32_t DIFFERENCE_BARS = DIFFERENCE_LAG;

std::uint64_t firstNaNOutput(NonFinite what, std::uint64_t bar)
{
    constexpr auto first = static_cast<std::uint64_t>(FIRST_OUTPUT_BAR);
    constexpr auto lag = static_cast<std::uint64_t>(DIFFERENCE_LAG);
    switch (what) {
    case NonFinite::nanValue: return bar < first ? first : bar;
    case NonFinite::infiniteValue:
        // Its own difference, else the one lag bars later, if either falls at an output bar.
        return bar >= first ? bar : bar + lag >= first ? bar + lag : NO_NAN_OUTPUT;
    case NonFinite::infiniteDifference: return bar >= first ? bar : NO_NAN_OUTPUT;
    }
    return NO_NAN_OUTPUT;
}

}  // namespace kestrafin
