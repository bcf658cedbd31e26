#pragma once

#include <cstddef>
#include <cstdint>

#include "block/lanes.h"
#include "kestrafin/batch.hpp"

namespace kestrafin {

// oscillatorSweep in the given lanes, which must be available: the benchmarks' and tests' way
// to compare the kinds.
BatchOutcome sweepIn(Lanes lanes, const SeriesView& values, const std::int32_t* periods,
                     std::size_t periodCount, const SweepResultsView& results,
                     const BatchOptions& options);

}  // namespace kestrafin
