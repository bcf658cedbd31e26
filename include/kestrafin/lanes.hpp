// Which vector lanes the library computes in, chosen at one point for every path (the export, the
// streams, the batch calls), and how to force a kind.
//
// Every kind gives the same bits for every input; they differ only in speed. The library takes
// the widest the processor has, unless the environment variable KESTRAFIN_LANES names one:
// "pairs" (SSE2, two bars to a register), "wide" (AVX2 with fma, four) or "widest" (AVX-512,
// eight). It is read once, at the first call that needs it. A kind the processor lacks, or an
// unknown name, is never a silent fallback: the choice then reports the problem, the processor's
// own kind is used, and each door says so in its own way (an exception, an exit status, or for
// the C export, which cannot report, one line on standard error).
#ifndef KESTRAFIN_LANES_HPP
#define KESTRAFIN_LANES_HPP

#include <cstdint>

namespace kestrafin {

enum class Lanes : std::uint8_t { pairs, wide, widest };

struct LanesChoice {
    Lanes lanes = Lanes::pairs;  // the kind every path uses
    bool forced = false;         // KESTRAFIN_LANES named it
    // Null when the choice is sound; else what is wrong with KESTRAFIN_LANES, in words naming
    // the variable and its value (a static text).
    const char* problem = nullptr;
};

// The library's choice, made once for the process.
const LanesChoice& lanesChoice();

// Whether this build and processor can compute in the given kind.
bool lanesAvailable(Lanes lanes);

// "pairs", "wide" or "widest".
const char* lanesName(Lanes lanes);

}  // namespace kestrafin

#endif
