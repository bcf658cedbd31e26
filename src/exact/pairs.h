#pragma once

// Precision: two bars side by side, each lane rounded exactly as the scalar operation it stands
// for, so a pair gives the same bits as two scalar steps. On x86 a pair is an SSE2 register
// (the 32-bit DLL's baseline, tested for by nothing at run time); on other processors it is two
// doubles and every operation is the scalar one, lane by lane.

#if defined(__SSE2__)
#define KESTRAFIN_SSE2 1
#include <emmintrin.h>
#else
#define KESTRAFIN_SSE2 0
#endif

namespace kestrafin {

#if KESTRAFIN_SSE2

using Pair = __m128d;

inline Pair loadPair(const double* slots) { return _mm_loadu_pd(slots); }
inline void storePair(double* slots, Pair pair) { _mm_storeu_pd(slots, pair); }
inline Pair pairOf(double first, double second) { return _mm_set_pd(second, first); }
inline double firstOf(Pair pair) { return _mm_cvtsd_f64(pair); }
inline double secondOf(Pair pair) { return _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair)); }
inline Pair addPairs(Pair a, Pair b) { return _mm_add_pd(a, b); }
inline Pair subtractPairs(Pair a, Pair b) { return _mm_sub_pd(a, b); }
inline Pair squarePair(Pair a) { return _mm_mul_pd(a, a); }
inline Pair multiplyPairs(Pair a, Pair b) { return _mm_mul_pd(a, b); }

#else

struct Pair {
    double first;
    double second;
};

inline Pair loadPair(const double* slots) { return {slots[0], slots[1]}; }
inline void storePair(double* slots, Pair pair)
{
    slots[0] = pair.first;
    slots[1] = pair.second;
}
inline Pair pairOf(double first, double second) { return {first, second}; }
inline double firstOf(Pair pair) { return pair.first; }
inline double secondOf(Pair pair) { return pair.second; }
inline Pair addPairs(Pair a, Pair b) { return {a.first + b.first, a.second + b.second}; }
inline Pair subtractPairs(Pair a, Pair b) { return {a.first - b.first, a.second - b.second}; }
inline Pair squarePair(Pair a) { return {a.first * a.first, a.second * a.second}; }
inline Pair multiplyPairs(Pair a, Pair b) { return {a.first * b.first, a.second * b.second}; }

#endif

}  // namespace kestrafin
