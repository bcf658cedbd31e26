// The walk compiled for AVX-512, in a file of its own so that nothing else here is.
#include "block/block_walk.h"

namespace kestrafin {

#if KESTRAFIN_WIDE_LANES
template void runBlocksInWidest<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                               DifferenceHistory, const ResultsOutput&);
#endif

}  // namespace kestrafin
