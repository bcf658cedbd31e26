// Kestrafin.dll against a straightforward DLL of the same oscillator (KestrafinTranscribed.dll)
// and against one call of the runtime's exp per output bar, as a host loads them: by
// LoadLibrary, through caller-cleans pointers. Each repetition runs a round of each, one after
// another, and the medians of the per-repetition ratios are printed. Run it pinned to one core:
//
//   taskset -c 13 build/windows-x86/kestrafin-dll-bench.exe   (through cmake/run-under-wine)

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_series.h"
#include "platform/maths.h"
#include "signal/bars.h"

namespace {

using Routine = void(__cdecl*)(const float*, std::int32_t, std::int32_t, float*);

// An odd number, so that median() has a true middle value: after sorting, ratios[7] has seven
// ratios on either side.
constexpr int REPETITIONS = 15;
constexpr std::int32_t PERIOD = 20;
constexpr std::int32_t SESSION_FIRST_COUNT = 1000;
constexpr std::int32_t SESSION_LAST_COUNT = 6000;
// The case label in main spells this count out as 52, so the two must change together.
constexpr std::int32_t ONE_OUTPUT_COUNT = kestrafin::FIRST_OUTPUT_BAR + 1;
constexpr int ONE_OUTPUT_CALLS = 20000;

// The separator stays in the directory part. Were there none, npos + 1 would wrap to 0 and the
// bare name would be returned. A full path keeps LoadLibraryA from searching other directories for
// a DLL of the same name.
std::string besideThisProgram(const char* name)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of("\\/") + 1) + name;
}

// The module is never freed, since the returned pointer is valid only while the DLL stays loaded.
Routine load(const char* dll, const char* name)
{
    const HMODULE module = LoadLibraryA(besideThisProgram(dll).c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", dll);
        std::exit(1);
    }
    return reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Seconds from an arbitrary origin, so only the difference of two readings means anything.
double now()
{
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double secondsOf(const std::function<void()>& round)
{
    const double start = now();
    round();
    return now() - start;
}

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty; an
// even length would give the upper of the two middle values.
double median(std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// With the first output at bar 51, a count of 1,000 gives 949 and a count of 51 or less gives 0.
std::int32_t outputBars(std::int32_t count)
{
    return count > kestrafin::FIRST_OUTPUT_BAR ? count - kestrafin::FIRST_OUTPUT_BAR : 0;
}

// One exp of the runtime per output bar of every call the round makes.
void expFloor(const std::vector<double>& arguments, std::int32_t bars, std::vector<double>& exps)
{
    for (std::int32_t bar = 0; bar < bars; ++bar) {
        exps[static_cast<std::size_t>(bar)] =
            kestrafin::platformExp(arguments[static_cast<std::size_t>(bar)]);
    }
}

struct Case {
    const char* name;
    // Runs the round's calls of routine, or the floor's exps when routine is null.
    std::function<void(Routine)> round;
    // Must equal the number of exps that round(nullptr) makes, because report() divides the
    // floor's time by it.
    double exps;  // exps in the floor's round
};

// Ratios are formed within a repetition, from rounds run back to back, so a slow spell weighs on
// both sides. Each column takes its own median, so the printed ratios need not multiply out
// exactly.
void report(const Case& benchmark, Routine kestrafin, Routine transcribed)
{
    std::vector<double> overTranscribed;
    std::vector<double> overFloor;
    std::vector<double> transcribedOverFloor;
    std::vector<double> expNanoseconds;
    for (int repetition = 0; repetition < REPETITIONS; ++repetition) {
        const double floor = secondsOf([&] { benchmark.round(nullptr); });
        const double ours = secondsOf([&] { benchmark.round(kestrafin); });
        const double theirs = secondsOf([&] { benchmark.round(transcribed); });
        overTranscribed.push_back(ours / theirs);
        overFloor.push_back(ours / floor);
        transcribedOverFloor.push_back(theirs / floor);
        expNanoseconds.push_back(floor / benchmark.exps * 1e9);
    }
    std::printf("%-34s %14.3f %12.3f %20.3f %10.2f\n", benchmark.name, median(overTranscribed),
                median(overFloor), median(transcribedOverFloor), median(expNanoseconds));
}

}  // namespace

int main()
{
    const Routine kestrafin = load("Kestrafin.dll", "Kestrafin");
    const Routine transcribed = load("KestrafinTranscribed.dll", "KestrafinTranscribed");
    // The shorter cases read prefixes of this series. No count may exceed 1,000,000, the length
    // that the arguments, exps and results share. The local named kestrafin does not hide the
    // namespace here, as lookup before :: ignores variables.
    const std::vector<float> million = kestrafin::bench::positiveWalk(1000000);
    const std::vector<float> crossing = kestrafin::bench::crossingZero(1000000);
    const std::vector<double> arguments = kestrafin::bench::expArguments(1000000);
    std::vector<double> exps(arguments.size());
    std::vector<float> results(million.size());

    // The returned closure outlives this call, so count and calls are copied. The vectors are held
    // by reference and must be named objects that outlive the cases, never temporaries.
    const auto oneCall = [&](const std::vector<float>& values, std::int32_t count, int calls) {
        return [&values, count, calls, &arguments, &exps, &results](Routine routine) {
            for (int call = 0; call < calls; ++call) {
                if (routine == nullptr) {
                    expFloor(arguments, outputBars(count), exps);
                } else {
                    routine(values.data(), PERIOD, count, results.data());
                }
            }
        };
    };
    // One exp per output bar over 5,001 calls: counts less 51, averaging 3,449, sum to 17,248,449.
    double sessionExps = 0.0;
    for (std::int32_t count = SESSION_FIRST_COUNT; count <= SESSION_LAST_COUNT; ++count) {
        sessionExps += outputBars(count);
    }
    const Case cases[] = {
        {"positive walk, 10^6 bars", oneCall(million, 1000000, 1), 1.0 * outputBars(1000000)},
        {"walk crossing zero, 10^6 bars", oneCall(crossing, 1000000, 1), 1.0 * outputBars(1000000)},
        {"positive walk, 1,000 bars", oneCall(million, 1000, 1000), 1000.0 * outputBars(1000)},
        {"host session, 1,000 to 6,000 bars",
         [&](Routine routine) {
             // These bounds must match the loop that totals sessionExps, or the time per exp would
             // be wrong.
             for (std::int32_t count = SESSION_FIRST_COUNT; count <= SESSION_LAST_COUNT; ++count) {
                 if (routine == nullptr) {
                     expFloor(arguments, outputBars(count), exps);
                 } else {
                     routine(million.data(), PERIOD, count, results.data());
                 }
             }
         },
         sessionExps},
        {"one output (count 52)", oneCall(million, ONE_OUTPUT_COUNT, ONE_OUTPUT_CALLS),
         ONE_OUTPUT_CALLS},
    };
    std::printf("medians of %d paired repetitions\n", REPETITIONS);
    // The column widths repeat those of the row format in report().
    std::printf("%-34s %14s %12s %20s %10s\n", "case", "x transcribed", "x exp floor",
                "transcribed x floor", "ns an exp");
    for (const Case& benchmark : cases) {
        report(benchmark, kestrafin, transcribed);
    }
    return 0;
}
