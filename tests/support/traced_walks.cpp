/*
 * Emits the bar-by-bar, block and chosen-lanes walks for the tracing sink once, so that files
 * including the header, which declares them extern, link to these copies.
 */
#include "support/traced_output.h"

namespace kestrafin {

template void runBarByBar<test::TracedOutput>(const float*, std::int32_t, std::int32_t,
                                              DifferenceHistory, const test::TracedOutput&);
template void runBlocks<test::TracedOutput>(const float*, std::int32_t, std::int32_t,
                                            DifferenceHistory, const test::TracedOutput&);
template void runBlocksIn<test::TracedOutput>(Lanes, const float*, std::int32_t, std::int32_t,
                                              DifferenceHistory, const test::TracedOutput&);

}  // namespace kestrafin
