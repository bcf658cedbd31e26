#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrafin::fuzz {

// Drives kestrafin::Stream over series bar by bar, peeking before every update, saving and
// restoring at bar restoreAt, and warming a second stream from the first half of the series;
// every output must be the value Kestrafin gives for the whole series. Then a stream and a set
// of streams that skip NaN values, against Kestrafin over the valid values. Aborts on a
// difference.
// A period of zero or less must be refused with std::invalid_argument.
void compareStream(const std::vector<float>& series, std::int32_t period, std::size_t restoreAt);

}  // namespace kestrafin::fuzz
