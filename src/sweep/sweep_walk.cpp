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

// The sweep's walks in each kind of lanes, in the order of Lanes; where this build has no wide
// lanes, the pairs stand in their entries, which are then never taken.
using SweepWalk = void (*)(const float*, std::int32_t, const PeriodBank&, const SweepRows&);
constexpr SweepWalk SWEEP_WALKS[] = {
    sweepInPairs,
#if KESTRAFIN_WIDE_LANES
    sweepInWide,
    sweepInWidest,
#else
    sweepInPairs,
    sweepInPairs,
#endif
};

}  // namespace

void sweepSeriesIn(Lanes lanes, const float* values, std::int32_t count, const PeriodBank& bank,
                   const SweepRows& rows)
{
    inLanes(SWEEP_WALKS, lanes)(values, count, bank, rows);
}

}  // namespace kestrafin
