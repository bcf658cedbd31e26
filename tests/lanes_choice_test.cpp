// The one choice of lanes: what each value of KESTRAFIN_LANES makes of each processor's own
// kind. A name the processor lacks and a name that is none are refused with a text that names
// the variable and what it held; the processor's own kind is then used, and nothing is forced.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "block/lanes.h"
#include "support/lanes_test.h"

namespace kestrafin::test {
namespace {

struct ChoiceCase {
    const char* why;
    const char* value;  // null: unset
    Lanes processor;
    Lanes lanes;
    bool forced;
    const char* problem;  // a part of the text, or null where there is none
};

const ChoiceCase CHOICE_CASES[] = {
    {"unset: the processor's own", nullptr, Lanes::widest, Lanes::widest, false, nullptr},
    {"empty, as `KESTRAFIN_LANES= cmd` leaves it: as if unset", "", Lanes::wide, Lanes::wide, false,
     nullptr},
    {"the pairs, which every processor has", "pairs", Lanes::widest, Lanes::pairs, true, nullptr},
    {"narrower than the processor's own", "wide", Lanes::widest, Lanes::wide, true, nullptr},
    {"the processor's own, named", "widest", Lanes::widest, Lanes::widest, true, nullptr},
    {"wider than a processor without AVX-512 has", "widest", Lanes::wide, Lanes::wide, false,
     "KESTRAFIN_LANES=widest names lanes that this processor or build lacks"},
    {"wider than a processor without AVX2 has", "wide", Lanes::pairs, Lanes::pairs, false,
     "KESTRAFIN_LANES=wide names lanes that this processor or build lacks"},
    {"names are lower case", "Wide", Lanes::widest, Lanes::widest, false,
     "KESTRAFIN_LANES=\"Wide\" names no kind of lanes (pairs, wide or widest)"},
    {"no space is trimmed", "wide ", Lanes::widest, Lanes::widest, false,
     "KESTRAFIN_LANES=\"wide \" names no kind"},
    {"an instruction set is not a kind's name", "avx2", Lanes::widest, Lanes::widest, false,
     "KESTRAFIN_LANES=\"avx2\""},
    {"a control character is shown as '?'", "wide\n", Lanes::wide, Lanes::wide, false,
     "KESTRAFIN_LANES=\"wide?\""},
    {"a long value is shown cut short", "pairs-pairs-pairs-pairs-pairs-pairs-pairs-pairs",
     Lanes::pairs, Lanes::pairs, false,
     "KESTRAFIN_LANES=\"pairs-pairs-pairs-pairs-pairs-pairs-pair...\" names no kind"},
};

TEST(LanesChoice, HonoursAKindTheProcessorHasAndRefusesAnyOtherValue)
{
    for (const ChoiceCase& c : CHOICE_CASES) {
        SCOPED_TRACE(c.why);
        char unknownText[128];
        const LanesChoice choice =
            chooseLanes(c.value, c.processor, unknownText, sizeof unknownText);
        EXPECT_EQ(choice.lanes, c.lanes);
        EXPECT_EQ(choice.forced, c.forced);
        if (c.problem == nullptr) {
            EXPECT_EQ(choice.problem, nullptr) << choice.problem;
        } else {
            ASSERT_NE(choice.problem, nullptr);
            EXPECT_NE(std::strstr(choice.problem, c.problem), nullptr) << choice.problem;
        }
    }
}

TEST(LanesChoice, IsOfLanesThisProcessorHas)
{
    EXPECT_TRUE(lanesAvailable(Lanes::pairs));
    EXPECT_TRUE(lanesAvailable(processorLanes()));
    EXPECT_TRUE(lanesAvailable(lanesChoice().lanes));
    EXPECT_EQ(lanesInUse(), lanesChoice().lanes);
}

}  // namespace
}  // namespace kestrafin::test
