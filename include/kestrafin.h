/*
 * Kestrafin: one technical-analysis oscillator, computed bit for bit the same on every host.
 *
 * Kestrafin(values, period, count, results)
 *   values   count 32-bit floats, bar 0 (the oldest) first; read only, never copied.
 *   period   length of the smoothing filter in bars; a period of zero or less gives "no value"
 *            (a quiet NaN) in every output slot.
 *   count    number of bars in both arrays; zero or less is an empty series.
 *   results  count 32-bit floats; slots KESTRAFIN_FIRST_OUTPUT_BAR to count - 1 are written with
 *            the oscillator, slots 0 to KESTRAFIN_FIRST_OUTPUT_BAR - 1 are left as the host left
 *            them. If scratch memory (8 bytes a bar) cannot be had, nothing is written at all.
 *
 * Nothing is kept between calls: calls on different series may run at once on several threads.
 * Values are not screened: a NaN makes the outputs that depend on it NaN; an infinity, those whose
 * own two-bar difference it enters (none, in bars 0 to 48). Every output after a NaN one is NaN.
 * values and results may be the same array; outputs are then read back as inputs two bars later.
 *
 * Calling convention: the caller pushes the arguments, last first, and removes them after the
 * call (cdecl) on 32-bit Windows; the platform's default C convention elsewhere.
 */
#ifndef KESTRAFIN_H
#define KESTRAFIN_H

#include <stdint.h>

/* The first bar that gets an output: 2 bars of lag plus a window of 50 differences. */
#define KESTRAFIN_FIRST_OUTPUT_BAR 51

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define KESTRAFIN_CALL __cdecl
#else
#define KESTRAFIN_CALL
#endif

#if defined(KESTRAFIN_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
#define KESTRAFIN_EXPORT __attribute__((visibility("default")))
#else
#define KESTRAFIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

KESTRAFIN_EXPORT void KESTRAFIN_CALL Kestrafin(const float* values, int32_t period, int32_t count,
                                               float* results);

#ifdef __cplusplus
}
#endif

#endif
