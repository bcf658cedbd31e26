/*
 * Compiles runBlocks for ResultsOutput here, since the header's extern template suppresses
 * implicit instantiation elsewhere.
 */
#include "block/block_walk.h"

namespace kestrafin {

template void runBlocks<ResultsOutput>(const float*, std::int32_t, std::int32_t, DifferenceHistory,
                                       const ResultsOutput&);

}  // namespace kestrafin
