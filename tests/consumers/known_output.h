/*
 * One known answer that every consumer of an installed or unpacked Kestrafin checks, bit for bit:
 * the oscillator of a fixed series, period 20, at its first output bar and its last bar.
 * The series is exact in float (multiples of 1/8 near 100), so it is the same on every host.
 * The expected bits were recorded from the linux preset and agree with the DLL under Wine.
 */
#ifndef KESTRAFIN_KNOWN_OUTPUT_H
#define KESTRAFIN_KNOWN_OUTPUT_H

#include <stdint.h>

#define KNOWN_BARS 120
#define KNOWN_PERIOD 20
#define KNOWN_LAST_BAR (KNOWN_BARS - 1)

/* Bar 51, the first with an output, and bar 119, the last. */
#define KNOWN_FIRST_OUTPUT_BITS 0xbd1c2dbfu
#define KNOWN_LAST_OUTPUT_BITS 0x3ea7284du

/* A saw-tooth of period 17 in steps of 1/8 on a rise of 1/2 every ten bars. */
static inline float knownValue(int bar)
{
    return 100.0f + 0.125f * (float)(bar % 17) + 0.5f * (float)(bar / 10);
}

#endif
