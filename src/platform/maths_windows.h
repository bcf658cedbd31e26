#pragma once

// The Windows runtime's SSE2 maths entries, imported from api-ms-win-crt-math-l1-1-0.dll. Each
// takes its argument and returns its result in xmm0, and may change every other caller-saved
// register; the call goes through the import table slot that the loader fills in.
#define KESTRAFIN_SSE2_MATHS_CALL(slot, x) \
    __asm__("call *" slot                  \
            : "+Yz"(x)                     \
            :                              \
            : "eax", "ecx", "edx", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc")

namespace kestrafin {

inline double platformExp(double x)
{
    KESTRAFIN_SSE2_MATHS_CALL("__imp___libm_sse2_exp_precise", x);
    return x;
}

inline double platformCos(double x)
{
    KESTRAFIN_SSE2_MATHS_CALL("__imp___libm_sse2_cos_precise", x);
    return x;
}

inline double platformSqrt(double x)
{
    KESTRAFIN_SSE2_MATHS_CALL("__imp___libm_sse2_sqrt_precise", x);
    return x;
}

// The runtime's exp has one entry, which sets no errno.
#define KESTRAFIN_ERRNO_FREE_EXP 0
inline double fastestExp(double x) { return platformExp(x); }
bool fastestExpIsErrnoFree();

}  // namespace kestrafin

#undef KESTRAFIN_SSE2_MATHS_CALL
