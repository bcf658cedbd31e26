#pragma once

#include <atomic>
#include <cmath>

namespace kestrafin {

inline double platformExp(double x) { return std::exp(x); }
inline double platformCos(double x) { return std::cos(x); }
inline double platformSqrt(double x) { return std::sqrt(x); }

// glibc on x86-64 and aarch64 keeps an older entry to the very same exp, __exp_finite, which
// leaves errno alone and so skips the wrapper's checks: the same bits, faster a call on x86-64.
// It is a compatibility symbol, looked up once at run time (exp_entry.cpp), with
// platformExp wherever it is missing or gives other bits on a few probes.
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))
#define KESTRAFIN_ERRNO_FREE_EXP 1
using ExpEntry = double (*)(double);
// The exp entry in use: at first a resolver that looks the entry up, stores it here and calls it.
// Threads that race to resolve store the same entry.
extern std::atomic<ExpEntry> fastestExpEntry;
inline double fastestExp(double x) { return fastestExpEntry.load(std::memory_order_relaxed)(x); }

// fastestExp for a run of calls, its entry read once: a loop of calls then reads no entry
// again after each.
struct FastestExp {
    ExpEntry entry;
    double operator()(double x) const { return entry(x); }
};

// fastestExp's entry, resolved if need be.
FastestExp resolvedFastestExp();
#else
#define KESTRAFIN_ERRNO_FREE_EXP 0
inline double fastestExp(double x) { return platformExp(x); }
#endif

// Whether fastestExp calls the errno-free entry, resolving it if need be.
bool fastestExpIsErrnoFree();

}  // namespace kestrafin
