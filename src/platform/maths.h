#pragma once

// The three maths functions the oscillator takes from the platform: 64-bit exp and cos in their
// precise forms, whose last place may differ between maths libraries, and the correctly rounded
// square root, which cannot.
#if defined(_WIN32)
#include "platform/maths_windows.h"
#else
#include "platform/maths_posix.h"
#endif

#if !KESTRAFIN_ERRNO_FREE_EXP
namespace kestrafin {

// fastestExp for a run of calls, where it has one entry.
struct FastestExp {
    double operator()(double x) const { return platformExp(x); }
};

inline FastestExp resolvedFastestExp() { return {}; }

}  // namespace kestrafin
#endif
