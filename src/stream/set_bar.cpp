/*
 * Runs one bar of a group of streams in the kind of lanes in use at the time of the call.
 * advanceStreams and peekStreams each pick a function from a table by lanesInUse() and hand their
 * arguments on unchanged. The functions are instantiations of barOfStreams that differ in their
 * lanes and in whether the states take the bar.
 */
#include "stream/set_bar.h"

#include <cstddef>

#include "block/lanes.h"
#include "stream/set_bar_lanes.h"

namespace kestrafin {

namespace {

// Only the normalising and the transforms run in lanes here; stage one and the filters go a stream
// at a time.
void advanceInPairs(StreamState* const* states, const float* values, float* results,
                    std::size_t count, StreamState* const* upcoming, std::size_t upcomingCount,
                    StreamState* const* later, std::size_t laterCount)
{
    barOfStreams<PairLanes, StartsOneByOne, FiltersOneByOne<PairLanes>, true>(
        states, values, results, count, upcoming, upcomingCount, later, laterCount);
}

// With Commit false the carry and the filter are advanced in local copies, which is why const
// states suffice.
void peekInPairs(const StreamState* const* states, const float* values, float* results,
                 std::size_t count, const StreamState* const* upcoming, std::size_t upcomingCount,
                 const StreamState* const* later, std::size_t laterCount)
{
    barOfStreams<PairLanes, StartsOneByOne, FiltersOneByOne<PairLanes>, false>(
        states, values, results, count, upcoming, upcomingCount, later, laterCount);
}

// The set's bar in each kind of lanes, in the order of Lanes.
using Advance = void (*)(StreamState* const*, const float*, float*, std::size_t,
                         StreamState* const*, std::size_t, StreamState* const*, std::size_t);
using Peek = void (*)(const StreamState* const*, const float*, float*, std::size_t,
                      const StreamState* const*, std::size_t, const StreamState* const*,
                      std::size_t);
#if KESTRAFIN_WIDE_LANES
constexpr Advance ADVANCE[] = {advanceInPairs, advanceInWide, advanceInWidest};
constexpr Peek PEEK[] = {peekInPairs, peekInWide, peekInWidest};
#else
// Three entries remain, so that each index still finds a function; the wide ones are not declared
// in this build.
constexpr Advance ADVANCE[] = {advanceInPairs, advanceInPairs, advanceInPairs};
constexpr Peek PEEK[] = {peekInPairs, peekInPairs, peekInPairs};
#endif

}  // namespace

void advanceStreams(StreamState* const* states, const float* values, float* results,
                    std::size_t count, StreamState* const* upcoming, std::size_t upcomingCount,
                    StreamState* const* later, std::size_t laterCount)
{
    // Looked up on each call: as all lanes give the scalar steps' bits, a stream may be advanced
    // in one kind and continued in another.
    inLanes(ADVANCE, lanesInUse())(states, values, results, count, upcoming, upcomingCount, later,
                                   laterCount);
}

void peekStreams(const StreamState* const* states, const float* values, float* results,
                 std::size_t count, const StreamState* const* upcoming, std::size_t upcomingCount,
                 const StreamState* const* later, std::size_t laterCount)
{
    inLanes(PEEK, lanesInUse())(states, values, results, count, upcoming, upcomingCount, later,
                                laterCount);
}

}  // namespace kestrafin
