#include "scripting/basic/BasicDates.h"

#include "scripting/basic/BasicErrors.h"
#include "scripting/basic/BasicLexer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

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
constexpr double EndSerial = 2958466.0;

// A serial as a straight time line. Before 30 December 1899 the serial keeps the day
// in its whole part and the time of day as a positive fraction with the day's sign
// (-1.25 is 29 December 1899, 6:00), so the line and the serial differ there.
double LineOfSerial(double serial)
{
    if (serial >= 0) return serial;
    const double day = std::trunc(serial);
    return day + (day - serial);
}

double SerialOfLine(double line)
{
    // Whole seconds: sums of fractions of a day do not leave 11:59:59.9999.
    line = std::round(line * 86400.0) / 86400.0;
    if (line >= 0) return line;
    const double day = std::floor(line);
    const double time = line - day;
    return time == 0 ? day : day - time;
}

// Seconds since the epoch on the straight line, rounded to whole seconds.
int64_t SecondsOf(double serial)
{
    return int64_t(std::llround(LineOfSerial(serial) * 86400.0));
}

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
    return int(((day % 7) + 7 + 6) % 7) + 1;
}

// The day number on which the week of `day` begins, weeks beginning on firstDay.
int64_t WeekStart(int64_t day, int firstDay)
{
    return day - (WeekdayOfDay(day) - firstDay + 7) % 7;
}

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
        return WeekStart(jan1 + 3, firstDay);
    case 3:
    {
        const int64_t start = WeekStart(jan1, firstDay);
        return start == jan1 ? start : start + 7;
    }
    default:
        return WeekStart(jan1, firstDay);
    }
}

int WeekOfYear(double serial, int firstDay, int firstWeek)
{
    const int64_t day = DayNumber(serial);
    int year = PartsOfDate(serial).Year;
    int64_t first = FirstWeekStart(year, firstDay, firstWeek);
    if (day < first && year > 100) first = FirstWeekStart(--year, firstDay, firstWeek);
    return int((WeekStart(day, firstDay) - first) / 7 + 1);
}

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

bool HasAmPm(std::string_view pattern)
{
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] == '"')
        {
            const size_t end = pattern.find('"', i + 1);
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

} // namespace

bool IsDatePattern(std::string_view pattern)
{
    bool dated = false;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = LowerAscii(pattern[i]);
        if (c == '"')
        {
            const size_t end = pattern.find('"', i + 1);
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
                run = std::min<size_t>(run, 4);
            }
            afterHour = false;
            break;
        case 'h':
        {
            run = std::min<size_t>(run, 2);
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
        if (ParseDate(v.Str(), serial)) return 0;
        if (ParseNumber(v.Str(), serial)) return 0;
        return ErrTypeMismatch;
    }
    if (int err = ToDouble(v, serial)) return err;
    if (!(serial >= FirstSerial && serial < EndSerial)) return ErrOverflow;
    return 0;
}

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
        const int64_t m0 = int64_t(p.Month) - 1 + months;
        const int64_t year = p.Year + FloorDiv(m0, 12);
        const int64_t month = m0 - FloorDiv(m0, 12) * 12 + 1;
        if (year < 100 || year > 9999) return ErrInvalidCall;
        double first = 0, next = 0;
        SerialOfDate(year, month, 1, first);
        if (!SerialOfDate(year, month + 1, 1, next)) next = first + 31;
        const double day = std::min<double>(first + p.Day - 1, next - 1);
        result = day + (line - std::floor(line));
        break;
    }
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday:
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
    result = SerialOfLine(result);
    if (!(result >= FirstSerial && result < EndSerial)) return ErrInvalidCall;
    out = Value::Date(result);
    return 0;
}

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
        r = (FloorDiv(sb, 86400) - FloorDiv(sa, 86400)) / 7;
        break;
    case Interval::Week:
        r = (WeekStart(FloorDiv(sb, 86400), firstDay) - WeekStart(FloorDiv(sa, 86400), firstDay)) / 7;
        break;
    case Interval::Hour:
        r = FloorDiv(sb, 3600) - FloorDiv(sa, 3600);
        break;
    case Interval::Minute:
        r = FloorDiv(sb, 60) - FloorDiv(sa, 60);
        break;
    case Interval::Second:
        r = sb - sa;
        break;
    }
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
    const std::string name = DayNames[(d - 1 + firstDay - 1) % 7];
    out = Value::String(abbreviate ? name.substr(0, 3) : name);
    return 0;
}

} // namespace basic
