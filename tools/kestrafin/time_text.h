#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrafin::cli {

// A cell of a time column, read: a date, a time of day, both, or a count from the Unix epoch.
struct TimeText {
    enum class Kind : std::uint8_t {
        date,      // a calendar day (or the first day of a month written alone)
        clock,     // a time of day alone
        dateTime,  // a day and a time of day
        epoch,     // seconds or milliseconds since 1970-01-01T00:00Z
    };
    Kind kind = Kind::date;
    bool zoned = false;        // a Z or an offset was written (epoch counts are UTC)
    std::int64_t days = 0;     // since 1970-01-01, for date and dateTime
    std::int64_t seconds = 0;  // of the day (86400 for 24:00), or since the epoch
    std::int32_t offset = 0;   // seconds east of UTC, written as +hh, +hhmm or +hh:mm
    std::uint64_t attos = 0;   // the fraction of a second's first 18 digits, in 1e-18 s
    std::string beyond;        // its digits past the 18th, trailing zeros left out
};

enum class TimeProblem : std::uint8_t {
    none,
    unreadable,  // not a form of time this program reads
    impossible,  // a form it reads, but no such day or time (2024-02-30, 25:00)
    ambiguous,   // a form that two conventions read as two times (01/02/2024)
};

// Reads a cell (spaces around it ignored) in one of the forms exports write:
// - ISO 8601 extended and basic: 2024-01-02, 2024-01, 20240102, 2024-01-02T09:30:00.5+01:00,
//   20240102T093000Z, a T, t or space before the time, hh, hh:mm or hh:mm:ss with a fraction of
//   any length after . or , and a zone Z, z, +hh, +hhmm or +hh:mm; 24:00 is the next midnight;
// - times of day alone: 09:30, 9:30, 09:30:00.250, 093000, 09:30 AM, 9:30pm;
// - dates year first with slashes: 2024/01/02;
// - 20240102093000 (a date and time in basic form without the T);
// - Unix epoch counts: 9 or 10 digits as seconds, 13 as milliseconds, either with a fraction.
// Refused as ambiguous: dd/mm/yyyy against mm/dd/yyyy, 4 digits (a year or hhmm) and 12 digits
// (yyyymmddhhmm or milliseconds). On a problem, why says what is wrong, in a few words.
TimeProblem readTimeText(std::string_view cell, TimeText& time, std::string& why);

// A point on one time line, comparable with another of the same kind of column: whole seconds
// (from the epoch, or of a day for a time of day alone), then the fraction exactly.
struct Instant {
    std::int64_t seconds = 0;
    std::uint64_t attos = 0;
    std::string beyond;  // digits past the 18th of the fraction, without trailing zeros
};

// Writes a reading's instant into instant (its seconds less its offset).
void instantOf(const TimeText& time, Instant& instant);

// <0, 0 or >0 as a is before, the same as, or after b.
int compareInstants(const Instant& a, const Instant& b);

}  // namespace kestrafin::cli
