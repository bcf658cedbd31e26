/*
 * A host written in C99, as a user builds it against an installed Kestrafin or the Windows
 * release: one call over the known series, the warm-up slots left as they were, two bars checked
 * bit for bit. Compiled with -std=c99 -Wall -Wextra -Werror -pedantic.
 */
#include <stdio.h>
#include <string.h>

#include "kestrafin.h"
#include "known_output.h"

static uint32_t bitsOf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static int expectBits(const char* what, float value, uint32_t expected)
{
    if (bitsOf(value) == expected) {
        return 0;
    }
    fprintf(stderr, "%s: 0x%08lx (%.9g), expected 0x%08lx\n", what, (unsigned long)bitsOf(value),
            (double)value, (unsigned long)expected);
    return 1;
}

int main(void)
{
    const float untouched = -7.0f;
    float values[KNOWN_BARS];
    float results[KNOWN_BARS];
    int failures = 0;
    int bar;
    for (bar = 0; bar < KNOWN_BARS; ++bar) {
        values[bar] = knownValue(bar);
        results[bar] = untouched;
    }

    Kestrafin(values, KNOWN_PERIOD, KNOWN_BARS, results);

    for (bar = 0; bar < KESTRAFIN_FIRST_OUTPUT_BAR; ++bar) {
        failures += expectBits("warm-up slot", results[bar], bitsOf(untouched));
    }
    failures += expectBits("first output bar", results[KESTRAFIN_FIRST_OUTPUT_BAR],
                           KNOWN_FIRST_OUTPUT_BITS);
    failures += expectBits("last bar", results[KNOWN_LAST_BAR], KNOWN_LAST_OUTPUT_BITS);
    if (failures != 0) {
        return 1;
    }
    printf("C consumer: bar %d is 0x%08lx, as expected\n", KNOWN_LAST_BAR,
           (unsigned long)bitsOf(results[KNOWN_LAST_BAR]));
    return 0;
}
