#pragma once

// Which lanes the block path and the set of streams work in (kestrafin/lanes.hpp). Every kind
// gives the same bits for every input: each lane performs the scalar chain's operations in its
// order, only the bars are side by side.
//
// pairs: two bars to an SSE2 register on x86 (the 32-bit DLL's baseline, which it tests for at
// no point), two plain doubles elsewhere. wide: four bars to a 256-bit AVX2 register, built only
// for x86-64 Linux and taken only where the processor has them and fused multiply-adds. widest: the
// wide lanes, with the recording, the fresh sums and the normalising in 512-bit AVX-512 registers,
// likewise.

#include <cstddef>

#include "kestrafin/lanes.hpp"

namespace kestrafin {

// The widest lanes this build and processor have: the widest where the processor has AVX-512
// Foundation and the system saves its registers (the opmasks and all 512 bits of the 32 vector
// registers) besides the AVX ones. Asked of the processor once.
Lanes processorLanes();

// The choice that a value of KESTRAFIN_LANES (null where unset) makes on a processor whose own
// lanes are given. An empty value names no kind, as if unset. Where the value is unknown, the
// problem's text is written into unknownText (size bytes), which must outlive the choice.
LanesChoice chooseLanes(const char* value, Lanes processor, char* unknownText, std::size_t size);

// lanesChoice().lanes, the lanes every path computes in. Where the choice has a problem, the
// first call says so on standard error, once for the process.
Lanes lanesInUse();

// The entry for the given lanes, of a table with one entry each kind in the order of Lanes
// (pairs, wide, widest): the one point where a path takes its kind. Where this build has no wide
// lanes, their entries are never taken and may repeat the pairs'.
template <typename Entry>
const Entry& inLanes(const Entry (&table)[3], Lanes lanes)
{
    return table[static_cast<std::size_t>(lanes)];
}

}  // namespace kestrafin
