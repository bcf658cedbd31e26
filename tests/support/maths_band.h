#pragma once

#include <cstdint>

namespace kestrafin::test {

// Values that pass through exp or cos depend on the platform's maths library. Expected bits in
// the tests were read off glibc on x86-64, where they hold exactly; glibc on 64-bit ARM gives
// the same bits for every value the tests check (run under qemu-aarch64), so its band is zero
// too, though its exp and cos are other code and may differ elsewhere. Wine's exp and cos round the
// other way from glibc's for about one argument in 1,200 (period 5's cosine is one), and by one
// ulp, which the coefficients carry into feedback1 and inputGain. Everything that touches neither
// is compared exactly on every platform.
#if defined(__GLIBC__)
constexpr std::uint64_t MATHS_LIBRARY_ULPS = 0;
#else
constexpr std::uint64_t MATHS_LIBRARY_ULPS = 1;
#endif

// Outputs of whole calls, narrowed to 32 bits, compared across maths libraries: no output of the
// recorded sample series changes between glibc and Wine, so the band is zero float ulps.
constexpr std::uint32_t OUTPUT_ULPS_ACROSS_PLATFORMS = 0;

}  // namespace kestrafin::test
