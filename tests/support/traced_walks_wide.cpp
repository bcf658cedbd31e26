// The traced walk compiled for AVX2, in a file of its own so that nothing else here is.
#include "support/traced_output.h"

namespace kestrafin {

#if KESTRAFIN_WIDE_LANES
template void runBlocksInWide<test::TracedOutput>(const float*, std::int32_t, std::int32_t,
                                                  DifferenceHistory, const test::TracedOutput&);
#endif

}  // namespace kestrafin
