#pragma once

// The default 32-bit x86 convention returns a double on the x87 stack. Internal functions that
// pass or return doubles use SSE registers instead, so that the library holds no x87 code at all.
#if defined(__i386__)
#define KESTRAFIN_SSE_ABI __attribute__((sseregparm))
#else
#define KESTRAFIN_SSE_ABI
#endif
