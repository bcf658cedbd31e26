// The addon computes with the library's floating-point rules (CMakeLists.txt). A compiler flag
// that relaxes IEEE arithmetic would change results, so such a build stops here.
// (-ffp-contract=fast has no macro; scripts/check-node reads every compile line for it.)
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "kestrafin must be compiled without -ffast-math, -Ofast or -ffinite-math-only"
#endif
