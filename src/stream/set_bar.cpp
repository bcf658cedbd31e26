#include "stream/set_bar.h"

#include "block/lanes.h"

namespace kestrafin {

namespace {

void advanceInPairs(StreamState* const* states, const float* values, float* results,
                    std::size_t count, StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<PairLanes, true>(states, values, results, count, upcoming, upcomingCount);
}

void peekInPairs(const StreamState* const* states, const float* values, float* results,
                 std::size_t count, const StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<PairLanes, false>(states, values, results, count, upcoming, upcomingCount);
}

#if KESTRAFIN_WIDE_LANES
KESTRAFIN_WIDE void advanceInWide(StreamState* const* states, const float* values, float* results,
                                  std::size_t count, StreamState* const* upcoming,
                                  std::size_t upcomingCount)
{
    barOfStreams<WideLanes, true>(states, values, results, count, upcoming, upcomingCount);
}

KESTRAFIN_WIDE void peekInWide(const StreamState* const* states, const float* values,
                               float* results, std::size_t count,
                               const StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<WideLanes, false>(states, values, results, count, upcoming, upcomingCount);
}
#endif

// The set's bar in each kind of lanes, in the order of Lanes. The widest lanes gain nothing on a
// stage of a few streams' steps, so the wide ones stand in for them.
using Advance = void (*)(StreamState* const*, const float*, float*, std::size_t,
                         StreamState* const*, std::size_t);
using Peek = void (*)(const StreamState* const*, const float*, float*, std::size_t,
                      const StreamState* const*, std::size_t);
#if KESTRAFIN_WIDE_LANES
constexpr Advance ADVANCE[] = {advanceInPairs, advanceInWide, advanceInWide};
constexpr Peek PEEK[] = {peekInPairs, peekInWide, peekInWide};
#else
constexpr Advance ADVANCE[] = {advanceInPairs, advanceInPairs, advanceInPairs};
constexpr Peek PEEK[] = {peekInPairs, peekInPairs, peekInPairs};
#endif

}  // namespace

void advanceStreams(StreamState* const* states, const float* values, float* results,
                    std::size_t count, StreamState* const* upcoming, std::size_t upcomingCount)
{
    inLanes(ADVANCE, lanesInUse())(states, values, results, count, upcoming, upcomingCount);
}

void peekStreams(const StreamState* const* states, const float* values, float* results,
                 std::size_t count, const StreamState* const* upcoming, std::size_t upcomingCount)
{
    inLanes(PEEK, lanesInUse())(states, values, results, count, upcoming, upcomingCount);
}

}  // namespace kestrafin
