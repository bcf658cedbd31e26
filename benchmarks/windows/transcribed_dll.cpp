// A straightforward DLL of the oscillator, for the DLL benchmark only and never shipped: the test
// suite's plain transcription, calling the same runtime exp, cos and sqrt through the same
// import table entries as Kestrafin.dll, with the same caller-cleans convention.

#include <cstdint>

#include "support/reference_oscillator.h"

extern "C" __declspec(dllexport) void __cdecl KestrafinTranscribed(const float* values,
                                                                   std::int32_t period,
                                                                   std::int32_t count,
                                                                   float* results)
{
    kestrafin::test::referenceOscillator(values, period, count, results);
}
