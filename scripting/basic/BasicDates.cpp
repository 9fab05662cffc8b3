/*
 * Does the language's date arithmetic, date formatting and date reading on serials, doubles that
 * count days from 30 December 1899. Arguments go through DateOfValue to become a serial. From
 * there PartsOfDate splits it into calendar fields, or it is turned into a straight time line or
 * whole seconds, where adding and subtracting work on both sides of day 0. Results of additions go
 * back to a serial and are range checked before they become a Value. Text takes the opposite path:
 * it is cut into pieces, a time is taken off one end, and the rest must read as a day. Nothing is
 * kept between calls; the name tables are constant.
 */
#include "scripting/basic/BasicDates.h"

#include "scripting/basic/BasicErrors.h"
#include "scripting/basic/BasicLexer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace basic
{

namespace
{

const char* const MonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
const char* const DayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// The earliest and the day after the latest date the language holds: 1 January 100
// and 1 January 10000.
constexpr double FirstSerial = -657434.0;
// The range is half open, so checks use >= FirstSerial and < EndSerial; a time late on 31 December
// 9999 still passes.
constexpr double EndSerial = 2958466.0;

// A serial as a straight time line. Before 30 December 1899 the serial keeps the day
// in its whole part and the time of day as a positive fraction with the day's sign
// (-1.25 is 29 December 1899, 6:00), so the line and the serial differ there.
double LineOfSerial(double serial)
{
    // From day 0 on the two scales are the same, so no conversion is needed.
    if (serial >= 0) return serial;
    const double day = std::trunc(serial);
    // For -1.25 the day is -1 and day - serial is 0.25, which gives -0.75, a quarter of a day
    // after the start of day -1. Adding 0.25 to the serial itself would give -1.0, which is
    // midnight and so runs backwards in time.
    return day + (day - serial);
}

// The inverse of LineOfSerial. Arithmetic is done on the line and must come back through here
// before it is handed out as a date.
double SerialOfLine(double line)
{
    // Whole seconds: sums of fractions of a day do not leave 11:59:59.9999.
    line = std::round(line * 86400.0) / 86400.0;
    if (line >= 0) return line;
    // Floor and not trunc: -0.75 belongs to day -1 with 0.25 of it gone, and comes out as -1 -
    // 0.25 = -1.25.
    const double day = std::floor(line);
    const double time = line - day;
    return time == 0 ? day : day - time;
}

// Seconds since the epoch on the straight line, rounded to whole seconds.
int64_t SecondsOf(double serial)
{
    // The scaled value is rounded, not cut, because a time such as 1/86400 has no exact double and
    // could land just below its second.
    return int64_t(std::llround(LineOfSerial(serial) * 86400.0));
}

// Division that rounds down, where C++ rounds toward zero. Times before day 0 are negative: -1 /
// 86400 would be 0, but that second belongs to day -1. The divisor must not be 0.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The day number (days since 30 December 1899, the date without its time).
int64_t DayNumber(double serial)
{
    return FloorDiv(SecondsOf(serial), 86400);
}

// 1 Sunday .. 7 Saturday of a day number; day 0 was a Saturday.
int WeekdayOfDay(int64_t day)
{
    // Adding 7 lifts the negative remainder C++ gives for days before 0, and 6 makes day 0 a
    // Saturday: (0 + 7 + 6) % 7 + 1 is 7, and day 1 gives 1, Sunday.
    return int(((day % 7) + 7 + 6) % 7) + 1;
}

// The day number on which the week of `day` begins, weeks beginning on firstDay.
int64_t WeekStart(int64_t day, int firstDay)
{
    // The bracket is how many days ago firstDay last came round, 0 to 6. Day 3 is a Tuesday; with
    // weeks from Monday (2) it is (3 - 2 + 7) % 7 = 1 day back, so the week begins on day 2.
    return day - (WeekdayOfDay(day) - firstDay + 7) % 7;
}

// The cast only drops a fraction that a date at midnight does not have, so it is exact for
// negative days too.
int64_t DayOfDate(int year, int month, int day)
{
    double serial = 0;
    SerialOfDate(year, month, day, serial);
    return int64_t(serial);
}

// The day number on which week 1 of the year begins: the week of 1 January, the
// first week with four days in the year, or the first whole week.
int64_t FirstWeekStart(int year, int firstDay, int firstWeek)
{
    const int64_t jan1 = DayOfDate(year, 1, 1);
    switch (firstWeek)
    {
    case 2:
        // A week has at least four days in the year exactly when it holds 4 January, so the week
        // of jan1 + 3 is the one wanted.
        return WeekStart(jan1 + 3, firstDay);
    case 3:
    {
        const int64_t start = WeekStart(jan1, firstDay);
        // Unless 1 January itself begins a week, its week started in the old year and the first
        // whole one is seven days later.
        return start == jan1 ? start : start + 7;
    }
    default:
        return WeekStart(jan1, firstDay);
    }
}

// Counts whole weeks between the start of week 1 and the start of the date's own week. Late
// December stays in its own year, so 31 December 2024 with options 1 and 1 is week 53.
int WeekOfYear(double serial, int firstDay, int firstWeek)
{
    const int64_t day = DayNumber(serial);
    int year = PartsOfDate(serial).Year;
    int64_t first = FirstWeekStart(year, firstDay, firstWeek);
    // With options 2 and 3 the first days of January can lie before week 1; they are numbered as
    // the last week of the year before. Year 100 has no earlier year to fall back on.
    if (day < first && year > 100) first = FirstWeekStart(--year, firstDay, firstWeek);
    return int((WeekStart(day, firstDay) - first) / 7 + 1);
}

// Both days come from the same calendar function, so leap years need no case here: 1 March 2024 is
// 31 + 29 + 1 = 61.
int DayOfYear(const DateParts& p)
{
    return int(DayOfDate(p.Year, p.Month, p.Day) - DayOfDate(p.Year, 1, 1) + 1);
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// at must not be beyond the end of text, since the unsigned subtraction would wrap. Callers pass
// an index inside the pattern.
bool StartsNoCase(std::string_view text, size_t at, std::string_view word)
{
    return text.size() - at >= word.size() && SameNoCase(text.substr(at, word.size()), word);
}

std::string Two(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// The intervals of DateAdd, DateDiff and DatePart.
enum class Interval
{
    Year,
    Quarter,
    Month,
    DayOfYear,
    Day,
    Weekday,
    Week,
    Hour,
    Minute,
    Second,
};

// Reads the interval argument as text and matches the whole of it, ignoring case, so "w" and "ww"
// do not get mixed up. out is set only when 0 is returned.
int IntervalOf(const Value& v, Interval& out)
{
    std::string s;
    if (int err = ToText(v, s)) return err;
    static const struct
    {
        const char* Name;
        Interval Which;
    } names[] = {{"yyyy", Interval::Year},   {"q", Interval::Quarter}, {"m", Interval::Month},
                 {"y", Interval::DayOfYear}, {"d", Interval::Day},     {"w", Interval::Weekday},
                 {"ww", Interval::Week},     {"h", Interval::Hour},    {"n", Interval::Minute},
                 {"s", Interval::Second}};
    for (const auto& n : names)
        if (SameNoCase(s, n.Name)) return out = n.Which, 0;
    return ErrInvalidCall;
}

// firstdayofweek (0 the system's, Sunday here; 1-7) and firstweekofyear (0 the
// system's, the week of 1 January here; 1-3).
int WeekOptions(std::span<Value> args, size_t at, int& firstDay, int& firstWeek)
{
    firstDay = 1;
    firstWeek = 1;
    int32_t n = 0;
    // args[at] is firstweekofyear's left neighbour, firstdayofweek. An argument that is left off
    // or Empty keeps the default of 1, so callers need not check how many they were given.
    if (args.size() > at && !args[at].IsEmpty())
    {
        if (int err = ToLong(args[at], n)) return err;
        if (n < 0 || n > 7) return ErrInvalidCall;
        firstDay = n == 0 ? 1 : n;
    }
    if (args.size() > at + 1 && !args[at + 1].IsEmpty())
    {
        if (int err = ToLong(args[at + 1], n)) return err;
        if (n < 0 || n > 3) return ErrInvalidCall;
        firstWeek = n == 0 ? 1 : n;
    }
    return 0;
}

// Looks ahead for a 12-hour marker, because FormatDatePattern meets the hour before the marker
// that decides how to write it. Quoted text and the character after a backslash are literal and do
// not count.
bool HasAmPm(std::string_view pattern)
{
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] == '"')
        {
            const size_t end = pattern.find('"', i + 1);
            // An unclosed quote makes the rest of the pattern literal, so no marker can follow.
            if (end == std::string_view::npos) return false;
            i = end;
            continue;
        }
        if (pattern[i] == '\\')
        {
            ++i;
            continue;
        }
        if (StartsNoCase(pattern, i, "am/pm") || StartsNoCase(pattern, i, "a/p") ||
            StartsNoCase(pattern, i, "ampm"))
            return true;
    }
    return false;
}

std::string LongTime(const DateParts& p)
{
    // Hours 0 and 12 both show as 12, so midnight is 12:00:00 AM and 13:00 is 1:00:00 PM.
    const int h12 = p.Hour % 12 == 0 ? 12 : p.Hour % 12;
    return std::to_string(h12) + ":" + Two(p.Minute) + ":" + Two(p.Second) + (p.Hour < 12 ? " AM" : " PM");
}

std::string ShortDate(const DateParts& p)
{
    return std::to_string(p.Month) + "/" + std::to_string(p.Day) + "/" + std::to_string(p.Year);
}

std::string LongDate(const DateParts& p)
{
    return std::string(DayNames[p.Weekday - 1]) + ", " + MonthNames[p.Month - 1] + " " +
           std::to_string(p.Day) + ", " + std::to_string(p.Year);
}

// ---------------------------------------------------------------------------
// Reading dates: the text is cut into numbers, words and the marks between them; a
// time of day is taken from its start or its end, and what is left is the date.
// ---------------------------------------------------------------------------

struct DatePiece
{
    enum Kind
    {
        Number,
        Word,
        Mark, // one of / - , . :
    } Which = Number;
    int64_t Value = 0; // a number's value
    int Digits = 0;    // and how many digits it was written with
    // A view into the text given to SplitDateText, which has to outlive the pieces.
    std::string_view Text;
    char Sign = 0; // a mark
};

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Appends the pieces in order and drops blanks. A change from digit to letter also ends a piece,
// so "3:15pm" gives 3, the mark, 15 and pm. Any character outside the known kinds makes the whole
// text no date; empty text succeeds with no pieces, which ParseDate checks.
bool SplitDateText(std::string_view text, std::vector<DatePiece>& pieces)
{
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        DatePiece piece;
        if (c == ' ' || c == '\t')
        {
            ++i;
            continue;
        }
        if (c >= '0' && c <= '9')
        {
            while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            {
                // Nine digits at most keep the value below 1000000000, which fits an int as well
                // as the int64_t.
                if (++piece.Digits > 9) return false;
                piece.Value = piece.Value * 10 + (text[i++] - '0');
            }
        }
        else if (IsLetter(c))
        {
            const size_t start = i;
            while (i < text.size() && IsLetter(text[i]))
                ++i;
            piece.Which = DatePiece::Word;
            piece.Text = text.substr(start, i - start);
        }
        else if (c == '/' || c == '-' || c == ',' || c == '.' || c == ':')
        {
            piece.Which = DatePiece::Mark;
            piece.Sign = c;
            ++i;
        }
        else
            return false;
        pieces.push_back(piece);
    }
    return true;
}

// The month a word names, in full or by its first three letters: 1-12, else 0.
int MonthOfWord(std::string_view word)
{
    // Other short forms, such as "Sept", are not taken.
    for (int m = 0; m < 12; ++m)
        if (SameNoCase(word, MonthNames[m]) || SameNoCase(word, std::string_view(MonthNames[m]).substr(0, 3)))
            return m + 1;
    return 0;
}

bool IsDayWord(std::string_view word)
{
    for (const char* name : DayNames)
        if (SameNoCase(word, name) || SameNoCase(word, std::string_view(name).substr(0, 3))) return true;
    return false;
}

// 0 none, 1 AM, 2 PM.
int HalfOfWord(std::string_view word)
{
    return SameNoCase(word, "AM") ? 1 : SameNoCase(word, "PM") ? 2 : 0;
}

bool IsMark(const DatePiece& p, char sign)
{
    return p.Which == DatePiece::Mark && p.Sign == sign;
}

// A time of day at pieces [at, end): "h:mm", "h:mm:ss", either with AM or PM, or "h AM".
// end is where the time stops; false when no time starts at `at`.
bool ReadTime(std::span<const DatePiece> p, size_t at, size_t& end, double& time)
{
    // Parts of a time have one or two digits, so a year such as 2024 is not taken for an hour.
    const auto number = [&](size_t i)
    { return i < p.size() && p[i].Which == DatePiece::Number && p[i].Digits <= 2; };
    if (!number(at)) return false;
    int64_t h = p[at].Value, mi = 0, sec = 0;
    size_t i = at + 1;
    if (i < p.size() && IsMark(p[i], ':'))
    {
        if (!number(i + 1)) return false;
        mi = p[i + 1].Value;
        i += 2;
        if (i < p.size() && IsMark(p[i], ':'))
        {
            if (!number(i + 1)) return false;
            sec = p[i + 1].Value;
            i += 2;
        }
    }
    const int half = i < p.size() && p[i].Which == DatePiece::Word ? HalfOfWord(p[i].Text) : 0;
    if (half)
    {
        if (h < 1 || h > 12) return false;
        // The remainder sends 12 to 0 first: 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes
        // 15.
        h = h % 12 + (half == 2 ? 12 : 0);
        ++i;
    }
    else if (i == at + 1)
        return false; // a number alone is no time
    if (h > 23 || mi > 59 || sec > 59) return false;
    // end and time are written only once everything has passed, so a failed attempt leaves the
    // caller's values as they were.
    end = i;
    time = double(h * 3600 + mi * 60 + sec) / 86400.0;
    return true;
}

int CurrentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// A number that can only be a year: more than two digits, or above any day.
bool IsYearNumber(const DatePiece& n)
{
    return n.Digits > 2 || n.Value > 31;
}

// The day a date names: numbers with "/" or "-" between them, month first ("3/5/2024")
// or year first ("2024-03-05"), or a month's name with a day and a year in either order.
// A day's name may lead.
bool ReadDay(std::span<const DatePiece> p, bool yearMayLack, double& day)
{
    size_t i = 0;
    // The day's name is skipped and not compared with the date. Alone it is no date: the loop
    // below then sees no piece and afterMark stays true.
    if (i < p.size() && p[i].Which == DatePiece::Word && IsDayWord(p[i].Text))
    {
        ++i;
        if (i < p.size() && IsMark(p[i], ',')) ++i;
    }
    int month = 0; // from its name
    DatePiece numbers[3];
    size_t count = 0;
    std::string marks; // between the pieces
    // Starts as true so that a leading mark is refused just like a doubled one.
    bool afterMark = true;
    for (; i < p.size(); ++i)
    {
        const DatePiece& q = p[i];
        if (q.Which == DatePiece::Mark)
        {
            // One mark between two pieces; none before the first or after the last.
            if (afterMark || q.Sign == ':') return false;
            marks += q.Sign;
            afterMark = true;
            continue;
        }
        if (q.Which == DatePiece::Word)
        {
            if (month) return false;
            month = MonthOfWord(q.Text);
            if (!month) return false;
        }
        else
        {
            if (count == 3) return false;
            numbers[count++] = q;
        }
        afterMark = false;
    }
    // Catches a trailing mark as well as text with no pieces left.
    if (afterMark) return false;

    int64_t year = 0, dayOfMonth = 0;
    bool haveYear = true;
    if (month)
    {
        if (count == 2)
        {
            // "2024 March 5" has the year first; otherwise the second number is the year, so "5
            // March 24" is day 5 of year 24, widened below.
            const bool yearFirst = IsYearNumber(numbers[0]);
            year = numbers[yearFirst ? 0 : 1].Value;
            dayOfMonth = numbers[yearFirst ? 1 : 0].Value;
        }
        else if (count == 1 && IsYearNumber(numbers[0]))
        {
            // A month and a year without a day mean the first of the month: "March 2024" is 1
            // March 2024.
            year = numbers[0].Value;
            dayOfMonth = 1;
        }
        else if (count == 1)
        {
            // One small number is a day, so "March 5" has no year and is left to yearMayLack.
            dayOfMonth = numbers[0].Value;
            haveYear = false;
        }
        else
            return false;
    }
    else
    {
        // The same mark, "/" or "-", between every two numbers.
        if (count < 2 || marks.size() != count - 1 || (marks[0] != '/' && marks[0] != '-') ||
            marks.find_first_not_of(marks[0]) != std::string::npos)
            return false;
        // Year first needs three numbers. "2024-03" falls to the other branch, where 2024 is taken
        // as the month and refused.
        if (count == 3 && IsYearNumber(numbers[0]))
        {
            year = numbers[0].Value;
            month = int(std::min<int64_t>(numbers[1].Value, 13));
            dayOfMonth = numbers[2].Value;
        }
        else
        {
            // 13 stands for any number too large to be a month and fails the range check below.
            // Day and month are not swapped to rescue a date, so "13/5/2024" is refused.
            month = int(std::min<int64_t>(numbers[0].Value, 13));
            dayOfMonth = numbers[1].Value;
            if (count == 3)
                year = numbers[2].Value;
            else
                haveYear = false;
        }
    }
    if (!haveYear)
    {
        if (!yearMayLack) return false;
        // Years below 100 get their century in the branch after this: 29 becomes 2029 and 30
        // becomes 1930.
        year = CurrentYear();
    }
    else if (year < 100)
        year += year < 30 ? 2000 : 1900;
    if (month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > 31) return false;
    // 31 April or 30 February carry into the next month: no such day.
    return SerialOfDate(year, month, dayOfMonth, day) && PartsOfDate(day).Month == month;
}

} // namespace

// Reads a date, a time or both. A time alone leaves the day at 0, so "6:00" is 0.25. yearMayLack
// lets a date without a year take the current one. serial is written only on success.
bool ParseDate(std::string_view text, double& serial, bool yearMayLack)
{
    std::vector<DatePiece> pieces;
    if (!SplitDateText(text, pieces) || pieces.empty()) return false;
    const std::span<const DatePiece> all(pieces);
    // The time, when there is one, is at the end or at the start.
    double time = 0;
    // The date is the pieces [dateFrom, dateTo). A time moves one of the two bounds; when it
    // covers the whole text dateTo becomes 0 and the range is empty.
    size_t dateFrom = 0, dateTo = all.size();
    // Going from the front finds the longest time first: "10:20:30" is taken whole before "20:30"
    // is tried. A time in the middle is passed over, and its ":" or its AM or PM then makes
    // ReadDay refuse the text.
    for (size_t at = 0; at < all.size(); ++at)
    {
        size_t end = 0;
        if (!ReadTime(all, at, end, time)) continue;
        if (end == all.size())
            dateTo = at;
        else if (at == 0)
            dateFrom = end;
        else
            continue;
        break;
    }
    const bool hasTime = dateFrom > 0 || dateTo < all.size();
    double day = 0;
    if (dateFrom < dateTo)
    {
        if (!ReadDay(all.subspan(dateFrom, dateTo - dateFrom), yearMayLack, day)) return false;
    }
    else if (!hasTime)
        return false;
    // On days before 0 the time is subtracted, as serials keep it there: day -1 at 6:00 is -1.25.
    serial = day + (day < 0 ? -time : time);
    return true;
}

// Decides between a date pattern and a number pattern. One digit placeholder outside quotes
// settles it as not a date, even after date letters.
bool IsDatePattern(std::string_view pattern)
{
    bool dated = false;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = LowerAscii(pattern[i]);
        if (c == '"')
        {
            const size_t end = pattern.find('"', i + 1);
            // After an unclosed quote all is literal, so what was found before it decides.
            if (end == std::string_view::npos) break;
            i = end;
            continue;
        }
        if (c == '\\')
        {
            ++i;
            continue;
        }
        if (c == '0' || c == '#' || c == '%') return false;
        if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 'n' || c == 's' || c == 'w' || c == 'q' ||
            c == 'c' || StartsNoCase(pattern, i, "ttttt") || StartsNoCase(pattern, i, "am/pm") ||
            StartsNoCase(pattern, i, "a/p"))
            dated = true;
    }
    return dated;
}

// Walks the pattern one run of equal letters at a time, ignoring case; the length of the run picks
// the form. Branches that take fewer letters than the run cut it back, and the rest is read again
// as a new placeholder.
std::string FormatDatePattern(double serial, std::string_view pattern)
{
    const DateParts p = PartsOfDate(serial);
    const bool twelve = HasAmPm(pattern);
    std::string out;
    // "m" right after an hour (separators between them allowed) is the minute.
    bool afterHour = false;
    for (size_t i = 0; i < pattern.size();)
    {
        const char raw = pattern[i];
        const char c = LowerAscii(raw);
        size_t run = 1;
        while (i + run < pattern.size() && LowerAscii(pattern[i + run]) == c)
            ++run;
        if (raw == '"')
        {
            const size_t end = pattern.find('"', i + 1);
            // Without a closing quote the rest of the pattern is copied, and i ends one past the
            // size, which the loop condition allows for.
            const size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        if (raw == '\\')
        {
            if (i + 1 < pattern.size()) out += pattern[i + 1];
            i += 2;
            continue;
        }
        // The markers are tested before the switch, which would otherwise read their "m" as the
        // month. The case of the first letter picks the case of the result: "a/p" gives "a" or
        // "p".
        if (StartsNoCase(pattern, i, "am/pm") || StartsNoCase(pattern, i, "a/p"))
        {
            const bool whole = StartsNoCase(pattern, i, "am/pm");
            const bool lower = raw == 'a';
            const char* text = p.Hour < 12 ? (lower ? "am" : "AM") : (lower ? "pm" : "PM");
            out += whole ? std::string(text) : std::string(1, text[0]);
            i += whole ? 5 : 3;
            continue;
        }
        if (StartsNoCase(pattern, i, "ampm"))
        {
            out += p.Hour < 12 ? "AM" : "PM";
            i += 4;
            continue;
        }
        if (c == 't' && run >= 5)
        {
            out += LongTime(p);
            i += 5;
            continue;
        }
        switch (c)
        {
        case 'c':
            out += FormatDate(serial);
            run = 1;
            break;
        case 'd':
            if (run == 1)
                out += std::to_string(p.Day);
            else if (run == 2)
                out += Two(p.Day);
            else if (run == 3)
                out += std::string(DayNames[p.Weekday - 1]).substr(0, 3);
            else if (run == 4)
                out += DayNames[p.Weekday - 1];
            else if (run == 5)
                out += ShortDate(p);
            else
            {
                out += LongDate(p);
                // Six letters are used up, so a seventh "d" begins a new run and prints the day
                // number.
                run = 6;
            }
            afterHour = false;
            break;
        case 'w':
            run = std::min<size_t>(run, 2);
            out += std::to_string(run == 1 ? p.Weekday : WeekOfYear(serial, 1, 1));
            afterHour = false;
            break;
        case 'm':
            // Three or more letters mean a month's name even after an hour.
            if (afterHour && run <= 2)
                out += run == 1 ? std::to_string(p.Minute) : Two(p.Minute);
            else if (run == 1)
                out += std::to_string(p.Month);
            else if (run == 2)
                out += Two(p.Month);
            else if (run == 3)
                out += std::string(MonthNames[p.Month - 1]).substr(0, 3);
            else
                out += MonthNames[p.Month - 1];
            afterHour = false;
            break;
        case 'q':
            run = 1;
            out += std::to_string((p.Month - 1) / 3 + 1);
            afterHour = false;
            break;
        case 'y':
            if (run == 1)
                out += std::to_string(DayOfYear(p));
            else if (run == 2)
                out += Two(p.Year % 100);
            else
            {
                out += std::to_string(p.Year);
                // "yyy" also prints the full year; letters beyond four begin a new run.
                run = std::min<size_t>(run, 4);
            }
            afterHour = false;
            break;
        case 'h':
        {
            run = std::min<size_t>(run, 2);
            // twelve was found from the whole pattern, so the hour is right even when the marker
            // comes last: 13 prints as 1, and 0 as 12.
            const int h = twelve ? (p.Hour % 12 == 0 ? 12 : p.Hour % 12) : p.Hour;
            out += run == 1 ? std::to_string(h) : Two(h);
            afterHour = true;
            break;
        }
        case 'n':
            run = std::min<size_t>(run, 2);
            out += run == 1 ? std::to_string(p.Minute) : Two(p.Minute);
            afterHour = false;
            break;
        case 's':
            run = std::min<size_t>(run, 2);
            out += run == 1 ? std::to_string(p.Second) : Two(p.Second);
            afterHour = false;
            break;
        default:
            // Separators and any other character stand for themselves.
            out += raw;
            run = 1;
            break;
        }
        i += run;
    }
    return out;
}

// Names match whole and without regard to case. When none does, out is left as it was so the
// caller can try something else.
bool FormatNamedDate(double serial, std::string_view name, std::string& out)
{
    const DateParts p = PartsOfDate(serial);
    if (SameNoCase(name, "General Date"))
        out = FormatDate(serial);
    else if (SameNoCase(name, "Long Date"))
        out = LongDate(p);
    else if (SameNoCase(name, "Medium Date"))
        out = FormatDatePattern(serial, "dd-mmm-yy");
    else if (SameNoCase(name, "Short Date"))
        out = ShortDate(p);
    else if (SameNoCase(name, "Long Time"))
        out = LongTime(p);
    else if (SameNoCase(name, "Medium Time"))
        out = FormatDatePattern(serial, "hh:nn AM/PM");
    else if (SameNoCase(name, "Short Time"))
        out = FormatDatePattern(serial, "hh:nn");
    else
        return false;
    return true;
}

int DateOfValue(const Value& v, double& serial)
{
    if (v.IsString())
    {
        // A date is tried before a number. "3/5" becomes 5 March of the current year, while "1.5"
        // is refused as a date because of its "." and is read as a number of days.
        if (ParseDate(v.Str(), serial, true)) return 0;
        if (ParseNumber(v.Str(), serial)) return 0;
        return ErrTypeMismatch;
    }
    if (int err = ToDouble(v, serial)) return err;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(serial >= FirstSerial && serial < EndSerial)) return ErrOverflow;
    return 0;
}

// Months, quarters and years move by the calendar and clip the day; the other intervals are fixed
// lengths added on the straight line. args must hold all three arguments.
int DateAddOf(std::span<Value> args, Value& out)
{
    Interval which{};
    if (int err = IntervalOf(args[0], which)) return err;
    int32_t n = 0;
    if (int err = ToLong(args[1], n)) return err;
    double serial = 0;
    if (int err = DateOfValue(args[2], serial)) return err;
    const double line = LineOfSerial(serial);
    double result = 0;
    switch (which)
    {
    case Interval::Year:
    case Interval::Quarter:
    case Interval::Month:
    {
        // A day beyond the new month's end becomes its last day (31 January plus a
        // month is 28 or 29 February).
        const int64_t months = int64_t(n) * (which == Interval::Year      ? 12
                                             : which == Interval::Quarter ? 3
                                                                          : 1);
        const DateParts p = PartsOfDate(serial);
        // Months are counted from 0 here so that FloorDiv can carry years both ways. March 2024
        // less 5 months is 2 - 5 = -3, which gives year 2023 and month -3 + 12 + 1 = 10, October.
        const int64_t m0 = int64_t(p.Month) - 1 + months;
        const int64_t year = p.Year + FloorDiv(m0, 12);
        const int64_t month = m0 - FloorDiv(m0, 12) * 12 + 1;
        if (year < 100 || year > 9999) return ErrInvalidCall;
        double first = 0, next = 0;
        SerialOfDate(year, month, 1, first);
        // The first of the following month gives the length of this one. After December 9999 there
        // is no such date, and 31 days, December's length, take its place.
        if (!SerialOfDate(year, month + 1, 1, next)) next = first + 31;
        // For 31 January 2024 plus a month, first + 30 would be 2 March, and next - 1, 29
        // February, is smaller and wins.
        const double day = std::min<double>(first + p.Day - 1, next - 1);
        // day is a whole number and so the same on both scales; the time of day is added on the
        // line, where it is positive before day 0 too.
        result = day + (line - std::floor(line));
        break;
    }
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday:
        // "y", "d" and "w" all add calendar days; "w" does not skip weekends.
        result = line + n;
        break;
    case Interval::Week:
        result = line + 7.0 * n;
        break;
    case Interval::Hour:
        result = line + n / 24.0;
        break;
    case Interval::Minute:
        result = line + n / 1440.0;
        break;
    case Interval::Second:
        result = line + n / 86400.0;
        break;
    }
    // Needed for each branch, since result is still on the line. The range check after it must see
    // the serial.
    result = SerialOfLine(result);
    if (!(result >= FirstSerial && result < EndSerial)) return ErrInvalidCall;
    out = Value::Date(result);
    return 0;
}

// The result is negative when the second date is the earlier one.
int DateDiffOf(std::span<Value> args, Value& out)
{
    Interval which{};
    if (int err = IntervalOf(args[0], which)) return err;
    double a = 0, b = 0;
    if (int err = DateOfValue(args[1], a)) return err;
    if (int err = DateOfValue(args[2], b)) return err;
    int firstDay = 1, firstWeek = 1;
    if (int err = WeekOptions(args, 3, firstDay, firstWeek)) return err;
    const DateParts pa = PartsOfDate(a), pb = PartsOfDate(b);
    const int64_t sa = SecondsOf(a), sb = SecondsOf(b);
    int64_t r = 0;
    // Each counts the boundaries of its interval crossed from the first date to the
    // second: from 31 December to 1 January is one year.
    switch (which)
    {
    case Interval::Year:
        r = pb.Year - pa.Year;
        break;
    case Interval::Quarter:
        // Quarters are numbered through from year 0, so December 2023 to January 2024 is 8096 -
        // 8095 = 1.
        r = (int64_t(pb.Year) * 4 + (pb.Month - 1) / 3) - (int64_t(pa.Year) * 4 + (pa.Month - 1) / 3);
        break;
    case Interval::Month:
        r = (int64_t(pb.Year) * 12 + pb.Month) - (int64_t(pa.Year) * 12 + pa.Month);
        break;
    case Interval::DayOfYear:
    case Interval::Day:
        r = FloorDiv(sb, 86400) - FloorDiv(sa, 86400);
        break;
    case Interval::Weekday:
        // Unlike the others this counts full spans of seven days, rounding toward zero: six days
        // apart is 0 in either direction.
        r = (FloorDiv(sb, 86400) - FloorDiv(sa, 86400)) / 7;
        break;
    case Interval::Week:
        // Compares the starts of the two weeks, so Saturday to the next day is 1 when weeks begin
        // on Sunday. Both starts fall on the same weekday and the division is exact.
        r = (WeekStart(FloorDiv(sb, 86400), firstDay) - WeekStart(FloorDiv(sa, 86400), firstDay)) / 7;
        break;
    case Interval::Hour:
        // Rounding down before subtracting counts clock hours: 1:59 to 2:00 is 1, though a minute
        // has passed.
        r = FloorDiv(sb, 3600) - FloorDiv(sa, 3600);
        break;
    case Interval::Minute:
        r = FloorDiv(sb, 60) - FloorDiv(sa, 60);
        break;
    case Interval::Second:
        r = sb - sa;
        break;
    }
    // Seconds pass the limit of a Long after about 68 years, so a far pair of dates gives an
    // overflow error in place of a wrapped number.
    if (r < INT32_MIN || r > INT32_MAX) return ErrOverflow;
    out = Value::Long(int32_t(r));
    return 0;
}

int DatePartOf(std::span<Value> args, Value& out)
{
    Interval which{};
    if (int err = IntervalOf(args[0], which)) return err;
    double serial = 0;
    if (int err = DateOfValue(args[1], serial)) return err;
    int firstDay = 1, firstWeek = 1;
    if (int err = WeekOptions(args, 2, firstDay, firstWeek)) return err;
    const DateParts p = PartsOfDate(serial);
    int r = 0;
    switch (which)
    {
    case Interval::Year:
        r = p.Year;
        break;
    case Interval::Quarter:
        r = (p.Month - 1) / 3 + 1;
        break;
    case Interval::Month:
        r = p.Month;
        break;
    case Interval::DayOfYear:
        r = DayOfYear(p);
        break;
    case Interval::Day:
        r = p.Day;
        break;
    case Interval::Weekday:
        // Renumbers the day so that firstDay is 1: with weeks from Monday (2), Sunday is (1 - 2 +
        // 7) % 7 + 1 = 7.
        r = (p.Weekday - firstDay + 7) % 7 + 1;
        break;
    case Interval::Week:
        r = WeekOfYear(serial, firstDay, firstWeek);
        break;
    case Interval::Hour:
        r = p.Hour;
        break;
    case Interval::Minute:
        r = p.Minute;
        break;
    case Interval::Second:
        r = p.Second;
        break;
    }
    out = Value::Integer(r);
    return 0;
}

// Gives the same number as DatePart with "w".
int WeekdayOf(std::span<Value> args, Value& out)
{
    double serial = 0;
    if (int err = DateOfValue(args[0], serial)) return err;
    int firstDay = 1, firstWeek = 1;
    if (int err = WeekOptions(args, 1, firstDay, firstWeek)) return err;
    out = Value::Integer((PartsOfDate(serial).Weekday - firstDay + 7) % 7 + 1);
    return 0;
}

int MonthNameOf(std::span<Value> args, Value& out)
{
    int32_t m = 0;
    if (int err = ToLong(args[0], m)) return err;
    // The check has to come before the table is indexed with m - 1.
    if (m < 1 || m > 12) return ErrInvalidCall;
    bool abbreviate = false;
    if (args.size() > 1)
        if (int err = ToBool(args[1], abbreviate)) return err;
    const std::string name = MonthNames[m - 1];
    out = Value::String(abbreviate ? name.substr(0, 3) : name);
    return 0;
}

int WeekdayNameOf(std::span<Value> args, Value& out)
{
    int32_t d = 0;
    if (int err = ToLong(args[0], d)) return err;
    if (d < 1 || d > 7) return ErrInvalidCall;
    bool abbreviate = false;
    if (args.size() > 1 && !args[1].IsEmpty())
        if (int err = ToBool(args[1], abbreviate)) return err;
    int firstDay = 1, firstWeek = 1;
    if (int err = WeekOptions(args, 2, firstDay, firstWeek)) return err;
    // Undoes the numbering of WeekdayOf for the same firstDay: day 1 with weeks from Monday (2) is
    // index (0 + 1) % 7 = 1, Monday.
    const std::string name = DayNames[(d - 1 + firstDay - 1) % 7];
    out = Value::String(abbreviate ? name.substr(0, 3) : name);
    return 0;
}

} // namespace basic
