#include "block/lanes.h"

#include <algorithm>
#include <atomic>

#include "block/wide_lanes.h"
#include "platform/environment.h"

#if KESTRAFIN_WIDE_LANES
#include <cpuid.h>
#endif

namespace kestrafin {

namespace {

#if KESTRAFIN_WIDE_LANES
// CPUID leaf 1, ECX: bit 12, fused multiply-add; bit 27, the system uses XSAVE (so XGETBV may
// be asked); bit 28, AVX.
constexpr unsigned FEATURES_LEAF = 1;
constexpr unsigned FMA_BIT = 1u << 12;
constexpr unsigned OSXSAVE_BIT = 1u << 27;
constexpr unsigned AVX_BIT = 1u << 28;
// CPUID leaf 7, subleaf 0, EBX: bit 5, AVX2; bit 16, AVX-512 Foundation.
constexpr unsigned EXTENDED_FEATURES_LEAF = 7;
constexpr unsigned AVX2_BIT = 1u << 5;
constexpr unsigned AVX512F_BIT = 1u << 16;
// XCR0: bits 1 and 2, the system saves the SSE registers and the upper halves of the AVX ones;
// bits 5 to 7 besides, the opmasks, the upper halves of zmm0 to zmm15 and all of zmm16 to zmm31.
constexpr unsigned SAVES_SSE_AND_AVX = 0x6;
constexpr unsigned SAVES_AVX512_STATE = 0xe6;

// The widest lanes that the processor has and the system saves the registers of.
Lanes askProcessor()
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(FEATURES_LEAF, &eax, &ebx, &ecx, &edx) == 0 || (ecx & OSXSAVE_BIT) == 0 ||
        (ecx & AVX_BIT) == 0 || (ecx & FMA_BIT) == 0) {
        return Lanes::pairs;
    }
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & SAVES_SSE_AND_AVX) != SAVES_SSE_AND_AVX ||
        __get_cpuid_count(EXTENDED_FEATURES_LEAF, 0, &eax, &ebx, &ecx, &edx) == 0 ||
        (ebx & AVX2_BIT) == 0) {
        return Lanes::pairs;
    }
    const bool widest =
        (low & SAVES_AVX512_STATE) == SAVES_AVX512_STATE && (ebx & AVX512F_BIT) != 0;
    return widest ? Lanes::widest : Lanes::wide;
}
#endif

constexpr char VARIABLE[] = "KESTRAFIN_LANES";
constexpr Lanes KINDS[] = {Lanes::pairs, Lanes::wide, Lanes::widest};
// What a kind this build or processor lacks is, by kind.
constexpr char LACKING_WIDE[] =
    "KESTRAFIN_LANES=wide names lanes that this processor or build "
    "lacks (AVX2 with fused multiply-add, on x86-64 Linux)";
constexpr char LACKING_WIDEST[] =
    "KESTRAFIN_LANES=widest names lanes that this processor or "
    "build lacks (AVX-512, on x86-64 Linux)";
constexpr const char* LACKING[] = {nullptr, LACKING_WIDE, LACKING_WIDEST};
// A value longer than this is shown cut short: no name is nearly as long.
constexpr unsigned SHOWN_VALUE = 40;
// The unknown value's text: its start, the value, and its end.
constexpr char UNKNOWN_START[] = "KESTRAFIN_LANES=\"";
constexpr char UNKNOWN_END[] = "\" names no kind of lanes (pairs, wide or widest)";
constexpr std::size_t UNKNOWN_TEXT_SIZE =
    sizeof UNKNOWN_START + SHOWN_VALUE + sizeof "..." + sizeof UNKNOWN_END;

// Loops of their own, here and below: the Windows library has no C runtime's to call.
bool sameText(const char* a, const char* b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Text within line (size bytes) from at on, ended by a zero; the new end.
std::size_t append(char* line, std::size_t size, std::size_t at, const char* text)
{
    for (; at + 1 < size && *text != '\0'; ++at, ++text) {
        line[at] = *text;
    }
    line[at] = '\0';
    return at;
}

// The lanes chosen once for the process (in this copy of the library), and the text of an
// unknown value, written once by the thread that claims the choice.
enum Progress : int { NOT_MADE, MAKING, MADE };
std::atomic<int> progress{NOT_MADE};
LanesChoice made;
char madeUnknownText[UNKNOWN_TEXT_SIZE];
std::atomic<bool> reported{false};

// The line on standard error: "Kestrafin: <problem>; using the processor's own lanes, <name>".
constexpr char REPORT_START[] = "Kestrafin: ";
constexpr char REPORT_MIDDLE[] = "; using the processor's own lanes, ";
// Room for the start, the longest problem, the middle, a name and the newline.
constexpr std::size_t LONGEST_PROBLEM =
    std::max({UNKNOWN_TEXT_SIZE, sizeof LACKING_WIDE, sizeof LACKING_WIDEST});
constexpr std::size_t REPORT_SIZE =
    sizeof REPORT_START + LONGEST_PROBLEM + sizeof REPORT_MIDDLE + sizeof "widest\n";

void report(const LanesChoice& choice)
{
    char line[REPORT_SIZE];
    std::size_t at = append(line, sizeof line, 0, REPORT_START);
    at = append(line, sizeof line, at, choice.problem);
    at = append(line, sizeof line, at, REPORT_MIDDLE);
    at = append(line, sizeof line, at, lanesName(choice.lanes));
    at = append(line, sizeof line, at, "\n");
    writeErrorLine(line, static_cast<unsigned>(at));
}

}  // namespace

Lanes processorLanes()
{
#if KESTRAFIN_WIDE_LANES
    // What the processor offers never changes, so threads that race here store the same answer.
    constexpr int UNKNOWN = -1;
    static std::atomic<int> known{UNKNOWN};
    int answer = known.load(std::memory_order_relaxed);
    if (answer == UNKNOWN) {
        answer = static_cast<int>(askProcessor());
        known.store(answer, std::memory_order_relaxed);
    }
    return static_cast<Lanes>(answer);
#else
    return Lanes::pairs;
#endif
}

bool lanesAvailable(Lanes lanes)
{
    // Each kind's processor has every narrower kind.
    return static_cast<int>(lanes) <= static_cast<int>(processorLanes());
}

const char* lanesName(Lanes lanes)
{
    switch (lanes) {
    case Lanes::widest: return "widest";
    case Lanes::wide: return "wide";
    case Lanes::pairs: break;
    }
    return "pairs";
}

LanesChoice chooseLanes(const char* value, Lanes processor, char* unknownText, std::size_t size)
{
    LanesChoice choice;
    choice.lanes = processor;
    if (value == nullptr || value[0] == '\0') {
        return choice;
    }
    for (const Lanes kind : KINDS) {
        if (sameText(value, lanesName(kind))) {
            if (static_cast<int>(kind) > static_cast<int>(processor)) {
                choice.problem = LACKING[static_cast<std::size_t>(kind)];
            } else {
                choice.lanes = kind;
                choice.forced = true;
            }
            return choice;
        }
    }
    // The value as typed, up to SHOWN_VALUE characters, each outside printable ASCII as '?'.
    char shown[SHOWN_VALUE + 1];
    std::size_t length = 0;
    for (; length < SHOWN_VALUE && value[length] != '\0'; ++length) {
        const char c = value[length];
        shown[length] = c >= ' ' && c <= '~' ? c : '?';
    }
    shown[length] = '\0';
    std::size_t at = append(unknownText, size, 0, UNKNOWN_START);
    at = append(unknownText, size, at, shown);
    if (value[length] != '\0') {
        at = append(unknownText, size, at, "...");
    }
    append(unknownText, size, at, UNKNOWN_END);
    choice.problem = unknownText;
    return choice;
}

const LanesChoice& lanesChoice()
{
    if (progress.load(std::memory_order_acquire) != MADE) {
        int expected = NOT_MADE;
        if (progress.compare_exchange_strong(expected, MAKING, std::memory_order_acquire)) {
            char value[SHOWN_VALUE + 2];
            const bool set = readEnvironment(VARIABLE, value, sizeof value);
            made = chooseLanes(set ? value : nullptr, processorLanes(), madeUnknownText,
                               sizeof madeUnknownText);
            progress.store(MADE, std::memory_order_release);
        } else {
            // Another thread is reading the environment and the processor: microseconds.
            while (progress.load(std::memory_order_acquire) != MADE) {
            }
        }
    }
    return made;
}

Lanes lanesInUse()
{
    const LanesChoice& choice = lanesChoice();
    if (choice.problem != nullptr && !reported.exchange(true, std::memory_order_relaxed)) {
        report(choice);
    }
    return choice.lanes;
}

}  // namespace kestrafin
