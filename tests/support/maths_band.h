#pragma once

#include <cstdint>

namespace kestrafin::test {

// Values that pass through exp or cos depend on the platform's maths library. Expected bits in
// the tests were read off glibc, where they hold exactly; another maths library may round exp or
// cos the other way in the last place, which the coefficients' differences then carry a few
// units further. Everything that touches neither is compared exactly on every platform.
#if defined(__GLIBC__)
constexpr std::uint64_t MATHS_LIBRARY_ULPS = 0;
#else
constexpr std::uint64_t MATHS_LIBRARY_ULPS = 4;
#endif

}  // namespace kestrafin::test
