#pragma once

#include <cmath>

namespace kestrafin {

inline double platformExp(double x) { return std::exp(x); }
inline double platformCos(double x) { return std::cos(x); }
inline double platformSqrt(double x) { return std::sqrt(x); }

}  // namespace kestrafin
