#include "lanes_check.h"

#include "kestrafin/lanes.hpp"

namespace kestrafin::cli {

const char* lanesProblem()
{
    // The library's one choice, which every door honours (include/kestrafin/lanes.hpp).
    return lanesChoice().problem;
}

}  // namespace kestrafin::cli
