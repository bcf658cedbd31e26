/*
 * Reads a cell's text into a day count, seconds, a fraction and an offset, and turns such a
 * reading into an instant that can be ordered. Reader chooses a form from the number of leading
 * digits and the character after them, and hands over to a branch that takes the day, the
 * fraction, the half of the day and the zone in turn. The clock forms share the cursor at_, and
 * clockFields comes last because its test for 24:00 needs the fraction already stored. A failure
 * is returned as a TimeProblem with its reason in why. Readings then pass through instantOf to
 * compareInstants, which relies on the digits past the 18th having no trailing zeros.
 */
#include "time_text.h"

#include "ascii_text.h"

namespace kestrafin::cli {

namespace {

constexpr std::int64_t SECONDS_A_DAY = 86400;
constexpr std::int64_t SECONDS_AN_HOUR = 3600;
constexpr std::int64_t SECONDS_A_MINUTE = 60;
// Digits of a fraction held in TimeText::attos; the rest are compared as text.
constexpr std::size_t FRACTION_DIGITS = 18;
// A fraction stays below this, and so fits a 64-bit unsigned integer, whose largest value is about
// 18.4 of these units.
constexpr std::uint64_t ATTOS_A_SECOND = 1000000000000000000ULL;
// The largest offset written: hours beyond are no zone on Earth.
constexpr std::int64_t LARGEST_OFFSET_HOURS = 23;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of the count digits at text[at], or -1 where they are not all digits.
std::int64_t number(std::string_view text, std::size_t at, std::size_t count)
{
    // Tested before any character is read, so callers may ask past the end of the cell: the month
    // of "2024-" comes back as -1. Callers ask for at most 10 digits, so value cannot overflow.
    if (at + count > text.size()) {
        return -1;
    }
    std::int64_t value = 0;
    for (std::size_t digit = at; digit < at + count; ++digit) {
        if (!isDigit(text[digit])) {
            return -1;
        }
        value = value * 10 + (text[digit] - '0');
    }
    return value;
}

std::size_t digitsFrom(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    return end - at;
}

bool leapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table; date tests that first. February
// has 29 days in 2000 and 28 in 1900.
std::int64_t daysInMonth(std::int64_t year, std::int64_t month)
{
    constexpr std::int64_t DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar (eras of 400 years, each
// of 146097 days, with March as the first month so that the leap day ends the year).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // January and February belong to the year before, so 2024-01-02 is counted in 2023.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years as well: January of year 0 becomes year -1, which gives era
    // -1 and year 399 of it.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // The term with 153 gives the days before a month counted from March: 0 for March, 31 for
    // April, 306 for January. 2024-01-02 is therefore day 307 of its year.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2024-01-02, era 5 gives
    // 730485 and the day of the era is 8707, so the result is 19724.
    return era * 146097 + dayOfEra - 719468;
}

class Reader {
public:
    Reader(std::string_view text, TimeText& time, std::string& why)
        : text_(text), time_(time), why_(why)
    {
    }

    TimeProblem read()
    {
        // Cleared first so that a TimeText used for cell after cell keeps nothing from the last
        // one; a leftover fraction would, for one, make clockFields refuse 24:00.
        time_.kind = TimeText::Kind::date;
        time_.zoned = false;
        time_.days = 0;
        time_.seconds = 0;
        time_.offset = 0;
        time_.attos = 0;
        time_.beyond.clear();
        if (text_.empty()) {
            return unreadable("an empty cell");
        }
        const std::size_t leading = digitsFrom(text_, 0);
        // Cells of digits alone are settled here, so in the tests below text_[leading] is a
        // character that exists.
        if (leading == text_.size() ||
            (leading < text_.size() && (text_[leading] == '.' || text_[leading] == ','))) {
            return digitsAlone(leading);
        }
        if (leading == 4 && (text_[4] == '-' || text_[4] == '/')) {
            return yearFirst();
        }
        if (leading == 8 && (text_[8] == 'T' || text_[8] == 't')) {
            if (!date(number(text_, 0, 4), number(text_, 4, 2), number(text_, 6, 2))) {
                return TimeProblem::impossible;
            }
            at_ = 9;
            return clockThenEnd(TimeText::Kind::dateTime, false);
        }
        // Decided on the slash alone, without looking at the numbers, so 25/12/2024 is refused as
        // well as 01/02/2024.
        if ((leading == 1 || leading == 2) && text_[leading] == '/') {
            why_ =
                "a date that reads as month/day/year or as day/month/year: write it year "
                "first (2024-01-02)";
            return TimeProblem::ambiguous;
        }
        // at_ is still 0, so the clock is read from the first character. The colon is required
        // here, which leaves "9 PM" unreadable.
        if ((leading == 1 || leading == 2) && text_[leading] == ':') {
            return clockThenEnd(TimeText::Kind::clock, true);
        }
        if (leading == 0 && (text_[0] == 'T' || text_[0] == 't')) {
            at_ = 1;
            return clockThenEnd(TimeText::Kind::clock, false);
        }
        return unreadable("not a date or time");
    }

private:
    TimeProblem unreadable(const char* why)
    {
        why_ = why;
        return TimeProblem::unreadable;
    }

    TimeProblem impossible(const std::string& why)
    {
        why_ = why;
        return TimeProblem::impossible;
    }

    // Stores the day only when it exists, and otherwise sets why_ itself, so callers just return
    // impossible. The month is tested first because daysInMonth needs a valid one.
    bool date(std::int64_t year, std::int64_t month, std::int64_t day)
    {
        if (month < 1 || month > 12) {
            why_ = "no month " + std::to_string(month);
            return false;
        }
        if (day < 1 || day > daysInMonth(year, month)) {
            why_ = "no day " + std::to_string(day) + " in that month";
            return false;
        }
        time_.days = daysFromCivil(year, month, day);
        return true;
    }

    // A cell of digits, with a fraction after its first digits run of leading digits.
    TimeProblem digitsAlone(std::size_t leading)
    {
        const bool fraction = leading < text_.size();
        // Taken before the switch, because clockFields and epochMilliseconds both use the stored
        // fraction.
        if (fraction && !takeFraction(leading)) {
            return unreadable("a fraction without digits, or text after it");
        }
        switch (leading) {
        case 8:
            if (fraction) {
                return unreadable("a fraction after a date");
            }
            time_.kind = TimeText::Kind::date;
            return date(number(text_, 0, 4), number(text_, 4, 2), number(text_, 6, 2))
                       ? TimeProblem::none
                       : TimeProblem::impossible;
        // Six digits are a time of day and not a year and month: 202401 reads as 20:24:01.
        case 6:
            return clockFields(TimeText::Kind::clock, number(text_, 0, 2), number(text_, 2, 2),
                               number(text_, 4, 2));
        case 14:
            if (!date(number(text_, 0, 4), number(text_, 4, 2), number(text_, 6, 2))) {
                return TimeProblem::impossible;
            }
            return clockFields(TimeText::Kind::dateTime, number(text_, 8, 2), number(text_, 10, 2),
                               number(text_, 12, 2));
        // 1704187800 is the same instant as 2024-01-02T09:30:00Z. The whole count goes into
        // seconds and days stays 0.
        case 9:
        case 10:
            time_.kind = TimeText::Kind::epoch;
            time_.zoned = true;
            time_.seconds = number(text_, 0, leading);
            return TimeProblem::none;
        case 13: return epochMilliseconds();
        case 4:
            why_ =
                "4 digits, which read as a year or as hhmm: write 2024 as 2024-01 or a time "
                "as 09:30";
            return TimeProblem::ambiguous;
        case 12:
            why_ =
                "12 digits, which read as yyyymmddhhmm or as milliseconds since 1970: write "
                "it as 2024-01-02T09:30";
            return TimeProblem::ambiguous;
        default: return unreadable("a number of digits that is no date, time or epoch count");
        }
    }

    // Milliseconds since the epoch: the last three digits of the count lead the fraction.
    TimeProblem epochMilliseconds()
    {
        time_.kind = TimeText::Kind::epoch;
        time_.zoned = true;
        time_.seconds = number(text_, 0, 10);
        const std::uint64_t attos = time_.attos;
        // The milliseconds' three digits, then the fraction's first 15; its last 3 go beyond.
        const std::uint64_t lastThree = attos % 1000;
        // For 1704187800123.5 the seconds are 1704187800 and the fraction arrives as 5e17; 123 *
        // 1e15 + 5e14 gives 0.1235 s.
        time_.attos = static_cast<std::uint64_t>(number(text_, 10, 3)) * (ATTOS_A_SECOND / 1000) +
                      attos / 1000;
        if (lastThree != 0 || !time_.beyond.empty()) {
            // Rare: more than 15 digits after the milliseconds' point.
            std::string beyond = std::to_string(lastThree + 1000).substr(1) + time_.beyond;
            while (!beyond.empty() && beyond.back() == '0') {
                beyond.pop_back();
            }
            time_.beyond = beyond;
        }
        return TimeProblem::none;
    }

    // A fraction at text[at] (its . or ,) to the end of the cell or of its digits; false where
    // it has no digits. With toEnd, nothing may follow them.
    bool takeFraction(std::size_t at, bool toEnd = true)
    {
        const std::size_t count = digitsFrom(text_, at + 1);
        if (count == 0 || (toEnd && at + 1 + count != text_.size())) {
            return false;
        }
        std::string_view digits = text_.substr(at + 1, count);
        std::uint64_t attos = 0;
        // Each digit is weighted by its place, so .25 gives 2e17 + 5e16, the same as .250.
        std::uint64_t scale = ATTOS_A_SECOND;
        for (std::size_t digit = 0; digit < digits.size() && digit < FRACTION_DIGITS; ++digit) {
            scale /= 10;
            attos += static_cast<std::uint64_t>(digits[digit] - '0') * scale;
        }
        time_.attos = attos;
        digits = digits.size() > FRACTION_DIGITS ? digits.substr(FRACTION_DIGITS) : "";
        // Without this, equal fractions written with different numbers of zeros would compare as
        // different.
        while (!digits.empty() && digits.back() == '0') {
            digits.remove_suffix(1);
        }
        time_.beyond.assign(digits);
        at_ = at + 1 + count;
        return true;
    }

    // 2024-01-02, 2024-01 or 2024/01/02, then an optional time after T, t or a space.
    TimeProblem yearFirst()
    {
        const char mark = text_[4];
        const std::int64_t year = number(text_, 0, 4);
        const std::int64_t month = number(text_, 5, 2);
        if (month < 0) {
            return unreadable("a month of other than two digits");
        }
        // Only the dash form may stop at the month, and it stands for the first day; 2024/01 falls
        // through and is refused.
        if (text_.size() == 7 && mark == '-') {
            time_.kind = TimeText::Kind::date;
            return date(year, month, 1) ? TimeProblem::none : TimeProblem::impossible;
        }
        // The length is tested first so that text_[7] exists. Both separators must match, which
        // refuses 2024-01/02, and an eleventh character that is a digit refuses 2024-01-023.
        if (text_.size() < 10 || text_[7] != mark || number(text_, 8, 2) < 0 ||
            (text_.size() > 10 && isDigit(text_[10]))) {
            return unreadable("a date of other than yyyy-mm-dd");
        }
        if (!date(year, month, number(text_, 8, 2))) {
            return TimeProblem::impossible;
        }
        if (text_.size() == 10) {
            time_.kind = TimeText::Kind::date;
            return TimeProblem::none;
        }
        const char between = text_[10];
        if (between != 'T' && between != 't' && between != ' ') {
            return unreadable("text after the date that is not a time after T or a space");
        }
        at_ = 11;
        while (between == ' ' && at_ < text_.size() && text_[at_] == ' ') {
            ++at_;
        }
        // AM or PM is accepted only after a space: "2024-01-02 09:30 PM" is 21:30, while the same
        // cell with a T is unreadable.
        return clockThenEnd(TimeText::Kind::dateTime, between == ' ');
    }

    // A time of day at at_ to the end: hh, hhmm, hhmmss or hh:mm[:ss], a fraction, then with
    // halfDay an AM or PM, and a zone.
    TimeProblem clockThenEnd(TimeText::Kind kind, bool halfDay)
    {
        const std::size_t hourDigits = digitsFrom(text_, at_);
        std::int64_t hour = -1;
        std::int64_t minute = 0;
        std::int64_t second = 0;
        // A single hour digit is allowed only before a colon. Without one the digits must pair up,
        // so 930 is refused.
        if (at_ + hourDigits < text_.size() && text_[at_ + hourDigits] == ':' &&
            (hourDigits == 1 || hourDigits == 2)) {
            hour = number(text_, at_, hourDigits);
            at_ += hourDigits + 1;
            minute = number(text_, at_, 2);
            // A third digit is looked for as well, since number would take 09:300 as 30 minutes.
            if (minute < 0 || (at_ + 2 < text_.size() && isDigit(text_[at_ + 2]))) {
                return unreadable("minutes of other than two digits");
            }
            at_ += 2;
            if (at_ < text_.size() && text_[at_] == ':') {
                second = number(text_, at_ + 1, 2);
                if (second < 0 || (at_ + 3 < text_.size() && isDigit(text_[at_ + 3]))) {
                    return unreadable("seconds of other than two digits");
                }
                at_ += 3;
            }
        } else if (hourDigits == 2 || hourDigits == 4 || hourDigits == 6) {
            hour = number(text_, at_, 2);
            minute = hourDigits >= 4 ? number(text_, at_ + 2, 2) : 0;
            second = hourDigits == 6 ? number(text_, at_ + 4, 2) : 0;
            at_ += hourDigits;
        } else {
            return unreadable("no time of day where one should be");
        }
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == ',') &&
            !takeFraction(at_, false)) {
            return unreadable("a fraction without digits");
        }
        // Must run before zone, which takes everything left in the cell: in "9:30 PM+01:00" it
        // then sees only "+01:00".
        if (halfDay && !halfOfDay(hour)) {
            return TimeProblem::impossible;
        }
        if (!zone()) {
            return TimeProblem::unreadable;
        }
        return clockFields(kind, hour, minute, second);
    }

    // An optional AM or PM (a space before it allowed), which moves hour onto a 24-hour clock.
    bool halfOfDay(std::int64_t& hour)
    {
        // A local position, so that at_ stays before the spaces when no AM or PM follows; zone
        // then refuses "09:30 +01:00" for its space.
        std::size_t at = at_;
        while (at < text_.size() && text_[at] == ' ') {
            ++at;
        }
        const std::string_view rest = text_.substr(at);
        const bool am = rest.size() >= 2 && equalIgnoringAsciiCase(rest.substr(0, 2), "am");
        const bool pm = rest.size() >= 2 && equalIgnoringAsciiCase(rest.substr(0, 2), "pm");
        if (!am && !pm) {
            return true;
        }
        if (hour < 1 || hour > 12) {
            why_ = "hour " + std::to_string(hour) + " on a 12-hour clock";
            return false;
        }
        // The remainder turns 12 into 0 first: 12 AM is 0, 12 PM is 12 and 9 PM is 21.
        hour = (hour % 12) + (pm ? 12 : 0);
        at_ = at + 2;
        return true;
    }

    // Z, z, +hh, +hhmm or +hh:mm at at_, to the end of the cell; or nothing.
    bool zone()
    {
        const std::string_view rest = text_.substr(at_);
        if (rest.empty()) {
            return true;
        }
        time_.zoned = true;
        if (rest == "Z" || rest == "z") {
            return true;
        }
        const bool sign = rest[0] == '+' || rest[0] == '-';
        // Stays -1 unless one of the three shapes matches, so the single test below refuses both a
        // wrong shape and characters that are not digits.
        std::int64_t hours = -1;
        std::int64_t minutes = 0;
        if (sign && rest.size() == 3) {
            hours = number(rest, 1, 2);
        } else if (sign && rest.size() == 5) {
            hours = number(rest, 1, 2);
            minutes = number(rest, 3, 2);
        } else if (sign && rest.size() == 6 && rest[3] == ':') {
            hours = number(rest, 1, 2);
            minutes = number(rest, 4, 2);
        }
        if (hours < 0 || minutes < 0 || hours > LARGEST_OFFSET_HOURS || minutes >= 60) {
            why_ = "text after the time that is not a zone (Z, +hh, +hhmm or +hh:mm)";
            return false;
        }
        const std::int64_t offset = hours * SECONDS_AN_HOUR + minutes * SECONDS_A_MINUTE;
        // East is positive: +05:30 gives 19800 and -05:30 gives -19800.
        time_.offset = static_cast<std::int32_t>(rest[0] == '-' ? -offset : offset);
        return true;
    }

    TimeProblem clockFields(TimeText::Kind kind, std::int64_t hour, std::int64_t minute,
                            std::int64_t second)
    {
        time_.kind = kind;
        // 24:00 is kept as 86400 seconds, so 2024-01-02T24:00 equals 2024-01-03T00:00; with any
        // fraction above zero it is refused.
        const bool midnight =
            hour == 24 && minute == 0 && second == 0 && time_.attos == 0 && time_.beyond.empty();
        if ((hour > 23 && !midnight) || minute > 59) {
            return impossible("no time " + std::to_string(hour) + ":" +
                              std::to_string(minute + 100).substr(1) + " in a day");
        }
        if (second > 59) {
            return impossible("second " + std::to_string(second) +
                              " (a leap second cannot be ordered)");
        }
        time_.seconds = hour * SECONDS_AN_HOUR + minute * SECONDS_A_MINUTE + second;
        return TimeProblem::none;
    }

    std::string_view text_;
    TimeText& time_;
    std::string& why_;
    // Index of the next unread character for the clock, half-day and zone steps; the branches for
    // digits alone use fixed positions instead.
    std::size_t at_ = 0;
};

}  // namespace

// Use time only when the result is none: a failure can leave it partly filled, such as a day whose
// time was refused. why is written only on a failure.
TimeProblem readTimeText(std::string_view cell, TimeText& time, std::string& why)
{
    return Reader(trimmed(cell), time, why).read();
}

void instantOf(const TimeText& time, Instant& instant)
{
    const std::int64_t day =
        time.kind == TimeText::Kind::date || time.kind == TimeText::Kind::dateTime
            ? time.days * SECONDS_A_DAY
            : 0;
    // 2024-01-02T09:30+01:00 gives 1704153600 + 34200 - 3600 = 1704184200. A reading without a
    // zone has offset 0 and so is placed as if in UTC. A time of day alone can go below zero:
    // 00:30+01:00 gives -1800.
    instant.seconds = day + time.seconds - time.offset;
    instant.attos = time.attos;
    instant.beyond.assign(time.beyond);
}

// Only the sign of the result has meaning, as the last comparison may return values other than -1
// and 1. Fractions always count forward from the whole second, so this order also holds before
// 1970.
int compareInstants(const Instant& a, const Instant& b)
{
    if (a.seconds != b.seconds) {
        return a.seconds < b.seconds ? -1 : 1;
    }
    if (a.attos != b.attos) {
        return a.attos < b.attos ? -1 : 1;
    }
    // Digits without trailing zeros: as text, a prefix is the smaller fraction.
    return a.beyond.compare(b.beyond);
}

}  // namespace kestrafin::cli
