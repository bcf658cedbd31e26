/*
 * Gives barOfStreams its compiled forms, an advancing and a peeking one for each kind of lanes,
 * and picks between the lanes at run time. The two public functions pass their arguments on
 * unchanged and do not check count: a caller with more than 64 streams must split them, because a
 * stage's arrays hold no more.
 */
#include "stream/set_bar.h"

#include "block/lanes.h"

namespace kestrafin {

namespace {

void advanceInPairs(StreamState* const* states, const float* values, float* results,
                    std::size_t count, StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<PairLanes, true>(states, values, results, count, upcoming, upcomingCount);
}

// With false, barOfStreams works on copies of each stream's carry and smoother, so the states can
// be const.
void peekInPairs(const StreamState* const* states, const float* values, float* results,
                 std::size_t count, const StreamState* const* upcoming, std::size_t upcomingCount)
{
    barOfStreams<PairLanes, false>(states, values, results, count, upcoming, upcomingCount);
}

#if KESTRAFIN_WIDE_LANES
// Call only once wideLanesAvailable() has said yes. barOfStreams is inlined here, so its body is
// compiled under this function's KESTRAFIN_WIDE.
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

}  // namespace

void advanceStreams(StreamState* const* states, const float* values, float* results,
                    std::size_t count, StreamState* const* upcoming, std::size_t upcomingCount)
{
#if KESTRAFIN_WIDE_LANES
    if (wideLanesAvailable()) {
        advanceInWide(states, values, results, count, upcoming, upcomingCount);
        return;
    }
#endif
    // Reached when the wide lanes are not built in or not available.
    advanceInPairs(states, values, results, count, upcoming, upcomingCount);
}

void peekStreams(const StreamState* const* states, const float* values, float* results,
                 std::size_t count, const StreamState* const* upcoming, std::size_t upcomingCount)
{
#if KESTRAFIN_WIDE_LANES
    // The same test as in advanceStreams, so both choose their lanes alike.
    if (wideLanesAvailable()) {
        peekInWide(states, values, results, count, upcoming, upcomingCount);
        return;
    }
#endif
    peekInPairs(states, values, results, count, upcoming, upcomingCount);
}

}  // namespace kestrafin
