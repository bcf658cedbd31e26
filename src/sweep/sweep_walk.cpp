#include "sweep/sweep_walk.h"

#include "block/wide_lanes.h"
#include "block/widest_lanes.h"

namespace kestrafin {

namespace {

void sweepInPairs(const float* values, std::int32_t count, const PeriodBank& bank,
                  const SweepRows& rows)
{
    walkSweep<PairLanes, double>(values, count, bank, rows);
}

#if KESTRAFIN_WIDE_LANES
// Four periods to a 256-bit register, and eight to a 512-bit one.
using WidePeriods = double __attribute__((vector_size(32)));
using WidestPeriods = double __attribute__((vector_size(64)));

KESTRAFIN_WIDE void sweepInWide(const float* values, std::int32_t count, const PeriodBank& bank,
                                const SweepRows& rows)
{
    walkSweep<WideLanes, WidePeriods>(values, count, bank, rows);
}

KESTRAFIN_WIDEST void sweepInWidest(const float* values, std::int32_t count, const PeriodBank& bank,
                                    const SweepRows& rows)
{
    walkSweep<WidestLanes, WidestPeriods>(values, count, bank, rows);
}
#endif

}  // namespace

void sweepSeriesIn(BlockLanes lanes, const float* values, std::int32_t count,
                   const PeriodBank& bank, const SweepRows& rows)
{
#if KESTRAFIN_WIDE_LANES
    if (lanes == BlockLanes::widest) {
        sweepInWidest(values, count, bank, rows);
        return;
    }
    if (lanes == BlockLanes::wide) {
        sweepInWide(values, count, bank, rows);
        return;
    }
#else
    static_cast<void>(lanes);
#endif
    sweepInPairs(values, count, bank, rows);
}

}  // namespace kestrafin
