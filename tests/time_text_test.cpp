// The program's reading of time cells: each form exports write, and what it refuses.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "time_text.h"

namespace kestrafin::cli {
namespace {

// Seconds in a day. Midnight of 2024-01-02 is 19724 * 86400 = 1704153600, and 09:30 adds 34200,
// which gives the 1704187800 used as epoch seconds in the tables.
constexpr std::int64_t DAY = 86400;
// 2024-01-02 as days from 1970-01-01.
constexpr std::int64_t JAN_2_2024 = 19724;

// One cell and what reading it must give. A time without a date counts from midnight, so 9:30 is
// 34200. The fraction is in units of 10^-18 seconds, so .5 is 500000000000000000. For a refused
// cell both numbers are 0 and are not compared.
struct ReadCase {
    const char* cell;
    TimeProblem problem;
    std::int64_t seconds;  // the instant's whole seconds, when read
    std::uint64_t attos;   // and its fraction
    const char* why;
};

// An offset is subtracted to reach the instant: 09:30 at -05:00 is 34200 + 18000 = 52200, and at
// +0530 it is 34200 - 19800 = 14400. Cells of digits alone are told apart by length: 6 are a time,
// 8 a date, 10 epoch seconds, 13 milliseconds and 14 a date with a time, while 4 and 12 fit two
// readings and are refused as ambiguous. A leading T settles the four-digit case, so T0930 reads.
const ReadCase READ_CASES[] = {
    {"2024-01-02", TimeProblem::none, JAN_2_2024* DAY, 0, "an ISO date"},
    {"20240102", TimeProblem::none, JAN_2_2024* DAY, 0, "a basic date, as exports write"},
    {"2024/01/02", TimeProblem::none, JAN_2_2024* DAY, 0, "year first with slashes"},
    {"2024-01", TimeProblem::none, (JAN_2_2024 - 1) * DAY, 0, "a month alone: its first day"},
    {" 2024-01-02 ", TimeProblem::none, JAN_2_2024* DAY, 0, "spaces around it"},
    {"2024-01-02T09:30:00", TimeProblem::none, JAN_2_2024* DAY + 34200, 0, "extended"},
    {"2024-01-02t09:30:00z", TimeProblem::none, JAN_2_2024* DAY + 34200, 0, "lowercase t, z"},
    {"2024-01-02 09:30", TimeProblem::none, JAN_2_2024* DAY + 34200, 0, "a space, no seconds"},
    {"2024-01-02T10", TimeProblem::none, JAN_2_2024* DAY + 36000, 0, "an hour alone"},
    {"2024-01-02T10+01", TimeProblem::none, JAN_2_2024* DAY + 32400, 0, "an hour offset"},
    {"2024-01-02T09:30:00-05:00", TimeProblem::none, JAN_2_2024* DAY + 52200, 0, "west"},
    {"2024-01-02T09:30:00+0530", TimeProblem::none, JAN_2_2024* DAY + 14400, 0, "+hhmm"},
    {"20240102T093000Z", TimeProblem::none, JAN_2_2024* DAY + 34200, 0, "basic date-time"},
    {"20240102093000", TimeProblem::none, JAN_2_2024* DAY + 34200, 0, "basic, no T"},
    {"2024-01-02T24:00", TimeProblem::none, (JAN_2_2024 + 1) * DAY, 0, "24:00: next midnight"},
    {"2024-12-31T24:00:00", TimeProblem::none, (JAN_2_2024 + 365) * DAY, 0, "past a year's end"},
    {"2024-02-29", TimeProblem::none, (JAN_2_2024 + 58) * DAY, 0, "a leap day"},
    {"09:30:00.5", TimeProblem::none, 34200, 500000000000000000u, "a fraction"},
    {"09:30:00.50", TimeProblem::none, 34200, 500000000000000000u, "the same, longer"},
    {"09:30:00,25", TimeProblem::none, 34200, 250000000000000000u, "a decimal comma"},
    {"9:30", TimeProblem::none, 34200, 0, "a one-digit hour"},
    {"09:30 AM", TimeProblem::none, 34200, 0, "a 12-hour clock"},
    {"12:15 am", TimeProblem::none, 900, 0, "12 AM is midnight"},
    {"12:15PM", TimeProblem::none, 44100, 0, "12 PM is noon"},
    {"9:30:15 pm", TimeProblem::none, 77415, 0, "PM with seconds"},
    {"093000", TimeProblem::none, 34200, 0, "a basic time"},
    {"T0930", TimeProblem::none, 34200, 0, "a basic time after T"},
    {"1704187800", TimeProblem::none, 1704187800, 0, "epoch seconds"},
    {"1704187800.25", TimeProblem::none, 1704187800, 250000000000000000u, "with a fraction"},
    {"1704187800250", TimeProblem::none, 1704187800, 250000000000000000u, "epoch milliseconds"},
    {"2024-02-30", TimeProblem::impossible, 0, 0, "no such day"},
    {"2023-02-29", TimeProblem::impossible, 0, 0, "no leap day in 2023"},
    {"20241301", TimeProblem::impossible, 0, 0, "no month 13"},
    {"2024-01-02T25:00", TimeProblem::impossible, 0, 0, "no hour 25"},
    {"2024-01-02T24:00:01", TimeProblem::impossible, 0, 0, "24:00 only at its very start"},
    {"23:59:60", TimeProblem::impossible, 0, 0, "a leap second"},
    {"13:00 PM", TimeProblem::impossible, 0, 0, "no hour 13 on a 12-hour clock"},
    {"01/02/2024", TimeProblem::ambiguous, 0, 0, "January 2 or February 1"},
    {"13/02/2024", TimeProblem::ambiguous, 0, 0, "the column's other rows may be month first"},
    {"2024", TimeProblem::ambiguous, 0, 0, "a year or hhmm"},
    {"202401020930", TimeProblem::ambiguous, 0, 0, "yyyymmddhhmm or milliseconds"},
    {"", TimeProblem::unreadable, 0, 0, "empty"},
    {"NA", TimeProblem::unreadable, 0, 0, "a missing value"},
    {"Jan 2, 2024", TimeProblem::unreadable, 0, 0, "a month's name"},
    {"2024-01-02T09:30 EST", TimeProblem::unreadable, 0, 0, "a zone's name"},
    {"2024-01-02T09:30:", TimeProblem::unreadable, 0, 0, "a colon and no seconds"},
    {"09:30:00.", TimeProblem::unreadable, 0, 0, "a point and no fraction"},
    {"2024-1-2", TimeProblem::unreadable, 0, 0, "one-digit month and day"},
    {"12345", TimeProblem::unreadable, 0, 0, "a number that is none of them"},
};

TEST(TimeText, ReadsEachFormAsItsTableSays)
{
    for (const ReadCase& row : READ_CASES) {
        SCOPED_TRACE(std::string("'") + row.cell + "': " + row.why);
        TimeText time;
        std::string why;
        const TimeProblem problem = readTimeText(row.cell, time, why);
        // Compared as integers so that a failure prints plain numbers, with the reader's own
        // explanation beside them.
        EXPECT_EQ(static_cast<int>(problem), static_cast<int>(row.problem)) << why;
        if (problem != TimeProblem::none) {
            // A refusal must come with an explanation, and time is not used after one, so the row
            // ends here.
            EXPECT_FALSE(why.empty());
            continue;
        }
        Instant instant;
        instantOf(time, instant);
        EXPECT_EQ(instant.seconds, row.seconds);
        EXPECT_EQ(instant.attos, row.attos);
        // No cell in the table has more than 18 decimals, which attos can hold, so nothing may be
        // left over in beyond.
        EXPECT_EQ(instant.beyond, "");
    }
}

// Two cells and the sign expected from comparing them: -1 when the first is the earlier instant, 0
// when both are the same one.
struct OrderCase {
    const char* earlier;
    const char* later;
    int order;  // compareInstants(earlier, later)
    const char* why;
};

// The offset row has the later clock reading first: 02:45+02:00 is 00:45 UTC, before 02:30+01:00,
// which is 01:30 UTC. In the row on a millisecond count's fraction, 10^-13 of a millisecond equals
// the 10^-16 of a second written in the other cell.
const OrderCase ORDER_CASES[] = {
    {"09:30:00.5", "09:30:00.50", 0, "a fraction's trailing zero is the same instant"},
    {"2024-01-02T24:00:00", "2024-01-03T00:00:00", 0, "24:00 is the next day's midnight"},
    {"2024-01-02T02:45+02:00", "2024-01-02T02:30+01:00", -1, "offsets compared as instants"},
    {"2024-01-02T09:30Z", "2024-01-02T10:30+01:00", 0, "one instant in two zones"},
    {"09:30:00.1234567890123456789", "09:30:00.123456789012345679", -1,
     "fractions past 18 digits compared exactly"},
    {"09:30:00.12345678901234567891", "09:30:00.1234567890123456789100", 0,
     "and their trailing zeros too"},
    {"1704187800999", "1704187801", -1, "milliseconds against seconds"},
    {"1704187800.0000000000000001", "1704187800000.0000000000001", 0,
     "a millisecond count's fraction is a thousandth of the second's"},
    {"20240102", "2024-01-02", 0, "basic and extended dates"},
};

TEST(TimeText, ComparesInstantsWrittenInOtherForms)
{
    for (const OrderCase& row : ORDER_CASES) {
        SCOPED_TRACE(std::string(row.earlier) + " against " + row.later + ": " + row.why);
        // One TimeText serves both reads, so the first instant has to be taken from it before the
        // second cell is read into it.
        TimeText time;
        std::string why;
        Instant earlier;
        Instant later;
        // Zero is the value of TimeProblem::none, so a cell that cannot be read ends the test with
        // its explanation.
        ASSERT_EQ(static_cast<int>(readTimeText(row.earlier, time, why)), 0) << why;
        instantOf(time, earlier);
        ASSERT_EQ(static_cast<int>(readTimeText(row.later, time, why)), 0) << why;
        instantOf(time, later);
        const int order = compareInstants(earlier, later);
        // Reduced to its sign, so that compareInstants may return any negative or positive number.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, row.order);
    }
}

}  // namespace
}  // namespace kestrafin::cli
