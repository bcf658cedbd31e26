#include "lanes_check.h"

#include "kestrafin/lanes.hpp"

namespace kestrafin::cli {

const char* lanesProblem()
{
    // The library's one choice, which every door honours (include/kestrafin/lanes.hpp). Until
    // the library built here defines it, the program has no choice to report on.
#ifdef KESTRAFIN_LANES_CHOICE_DEFINED
    return lanesChoice().problem;
#else
    return nullptr;
#endif
}

}  // namespace kestrafin::cli
