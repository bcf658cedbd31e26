/*
 * Holds the one explicit instantiation of runBarByBar<ResultsOutput>, which bar_walk.h declares
 * extern.
 */
#include "walk/bar_walk.h"

namespace kestrafin {

template void runBarByBar<ResultsOutput>(const float*, std::int32_t, std::int32_t,
                                         DifferenceHistory, const ResultsOutput&);

}  // namespace kestrafin
