#pragma once

// Every benchmark case computes in the lanes in use (kestrafin/lanes.hpp): those that
// KESTRAFIN_LANES names, or the processor's own.

#include <benchmark/benchmark.h>

#include "kestrafin/lanes.hpp"

namespace kestrafin::bench {

// Labels the case with the lanes in use; where KESTRAFIN_LANES cannot be honoured, skips it with
// the reason instead of timing the processor's own lanes under the name asked for.
inline bool inLanesAsked(benchmark::State& state)
{
    const LanesChoice& choice = lanesChoice();
    if (choice.problem != nullptr) {
        state.SkipWithError(choice.problem);
        return false;
    }
    state.SetLabel(lanesName(choice.lanes));
    return true;
}

}  // namespace kestrafin::bench
