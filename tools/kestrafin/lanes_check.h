#pragma once

namespace kestrafin::cli {

// What is wrong with the lanes KESTRAFIN_LANES asks for (an unknown kind, or one the processor
// lacks), in words naming the variable; nullptr when the choice is sound or the variable unset.
const char* lanesProblem();

}  // namespace kestrafin::cli
