#pragma once

// Which lanes the block path works in. Either gives the same bits for every input: each lane
// performs the scalar chain's operations in its order, only the bars are side by side.

namespace kestrafin {

// pairs: two bars to an SSE2 register on x86 (the 32-bit DLL's baseline, which it tests for at
// no point), two plain doubles elsewhere. wide: four bars to a 256-bit AVX2 register, built only
// for x86-64 Linux and taken only where the processor has them and fused multiply-adds. widest: the
// wide lanes, with the recording, the fresh sums and the normalising in 512-bit AVX-512 registers,
// likewise.
enum class BlockLanes { pairs, wide, widest };

// Whether this build and processor can work in wide lanes. Asked of the processor once.
bool wideLanesAvailable();

// Whether this build and processor can work in the widest lanes: the processor has AVX-512
// Foundation and the system saves its registers (the opmasks and all 512 bits of the 32 vector
// registers) besides the AVX ones. Asked of the processor once.
bool widestLanesAvailable();

// Whether this build and processor can work in the given lanes.
bool lanesAvailable(BlockLanes lanes);

// BlockLanes::widest where available, else BlockLanes::wide where available, else
// BlockLanes::pairs.
BlockLanes fastestLanes();

}  // namespace kestrafin
