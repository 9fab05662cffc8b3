/*
 * Formats and parses numbers, dates and times by the conventions of a named system locale, and
 * converts dates to and from day-number serials. A UserLocale opens its locale and copies the
 * conventions into members when constructed; the formatting and parsing methods work from those
 * copies and the open handle, leaving the process's global locale alone. One current instance is
 * shared and can be replaced as a whole. UseUtf8Characters stands apart: it does change the
 * process's own character type.
 */
#include "platform/core/UserLocale.h"

#include "platform/core/NumberText.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <strings.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace platform
{

struct UserLocale::Handle
{
    locale_t Locale = nullptr;
    ~Handle()
    {
        if (Locale) freelocale(Locale);
    }
};

UserLocale::UserLocale() : UserLocale(std::string("C")) {}

// An unknown name still gives a usable object: it works with the conventions of "C", while Valid()
// tells that the name was not accepted.
UserLocale::UserLocale(const std::string& name) : m_Handle(std::make_unique<Handle>()), m_Name(name)
{
    m_Handle->Locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    m_Valid = m_Handle->Locale != nullptr;
    if (!m_Valid) m_Handle->Locale = newlocale(LC_ALL_MASK, "C", nullptr);
    ReadConventions();
}

UserLocale::~UserLocale() = default;

namespace
{
// The empty name asks for the locale set in the environment. A reference obtained from Current()
// lasts only until the next successful SetCurrent, which destroys the object behind it.
std::unique_ptr<UserLocale>& CurrentSlot()
{
    static std::unique_ptr<UserLocale> current = std::make_unique<UserLocale>(std::string());
    return current;
}

std::string Text(const char* s)
{
    return s ? std::string(s) : std::string();
}

// localeconv's char fields hold CHAR_MAX for "not given".
int Flag(char value, int fallback)
{
    return value == CHAR_MAX ? fallback : int(value);
}
} // namespace

const UserLocale& UserLocale::Current()
{
    return *CurrentSlot();
}

// The new locale is built and checked first, so a bad name leaves the current one in place.
bool UserLocale::SetCurrent(const std::string& name)
{
    auto next = std::make_unique<UserLocale>(name);
    if (!next->Valid()) return false;
    CurrentSlot() = std::move(next);
    return true;
}

void UserLocale::ReadConventions()
{
    locale_t loc = m_Handle->Locale;
    if (!loc) return;
    // localeconv reads the calling thread's locale: switch this thread to ours for the call.
    // The returned record is only valid until the next call, so everything is copied at once.
    locale_t previous = uselocale(loc);
    const lconv* lc = localeconv();
    m_DecimalPoint = Text(lc->decimal_point);
    if (m_DecimalPoint.empty()) m_DecimalPoint = ".";
    m_ThousandsSep = Text(lc->thousands_sep);
    m_Grouping = Text(lc->grouping);
    Monetary& m = m_Monetary;
    m.CurrencySymbol = Text(lc->currency_symbol);
    m.DecimalPoint = Text(lc->mon_decimal_point);
    // Must follow the reading of m_DecimalPoint, which stands in for a missing monetary point.
    if (m.DecimalPoint.empty()) m.DecimalPoint = m_DecimalPoint;
    m.ThousandsSep = Text(lc->mon_thousands_sep);
    m.Grouping = Text(lc->mon_grouping);
    m.PositiveSign = Text(lc->positive_sign);
    m.NegativeSign = Text(lc->negative_sign);
    if (m.NegativeSign.empty()) m.NegativeSign = "-";
    // The fallbacks serve locales such as "C" that give no monetary rules: two decimals, the
    // symbol in front without a space, and the sign before both.
    m.FracDigits = Flag(lc->frac_digits, 2);
    m.PositiveSymbolFirst = Flag(lc->p_cs_precedes, 1);
    m.NegativeSymbolFirst = Flag(lc->n_cs_precedes, 1);
    m.PositiveSepBySpace = Flag(lc->p_sep_by_space, 0);
    m.NegativeSepBySpace = Flag(lc->n_sep_by_space, 0);
    m.PositiveSignPosition = Flag(lc->p_sign_posn, 1);
    m.NegativeSignPosition = Flag(lc->n_sign_posn, 1);
    // The thread gets its former locale back; the nl_langinfo_l calls below take theirs as an
    // argument.
    uselocale(previous);

    m_DateFormat = Text(nl_langinfo_l(D_FMT, loc));
    m_TimeFormat = Text(nl_langinfo_l(T_FMT, loc));
    m_Am = Text(nl_langinfo_l(AM_STR, loc));
    m_Pm = Text(nl_langinfo_l(PM_STR, loc));
    if (m_DateFormat.empty()) m_DateFormat = "%m/%d/%y";
    if (m_TimeFormat.empty()) m_TimeFormat = "%H:%M:%S";
}

namespace
{
// True for an empty string too, which lets FormatNumber accept ".5" and "5.".
bool IsDigits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Adds one to a string of decimal digits; true when it carried out of the front.
bool Increment(std::string& digits)
{
    // Runs from the last digit: "199" becomes "200" and returns false, "99" becomes "00" and
    // returns true. An empty string returns true at once, and FormatNumber relies on that when no
    // decimals are wanted.
    for (size_t i = digits.size(); i-- > 0;)
    {
        if (digits[i] != '9')
        {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}
} // namespace

// Takes a number in C notation, with an optional sign and a '.' as the point, and works on its
// digits as text, so no binary rounding creeps in. The sign is set aside first, so halves round
// away from zero: "-2.5" with no decimals gives "-3".
std::string UserLocale::FormatNumber(std::string_view plain, int decimals) const
{
    if (decimals < 0) decimals = 0;
    std::string_view s = plain;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
    {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const size_t point = s.find('.');
    std::string whole(s.substr(0, point));
    std::string fraction(point == std::string_view::npos ? std::string_view() : s.substr(point + 1));
    // An exponent lands here as well: with a decimal comma, "1.5e+20" becomes "1,5e+20". An empty
    // text or a lone sign comes back unchanged.
    if ((whole.empty() && fraction.empty()) || !IsDigits(whole) || !IsDigits(fraction))
    {
        // Not a plain number (a NaN or infinity printed by printf): only the point is mapped.
        std::string out(plain);
        const size_t dot = out.find('.');
        if (dot != std::string::npos) out.replace(dot, 1, m_DecimalPoint);
        return out;
    }

    // Round half up to the asked number of decimals, or pad with zeros.
    if (int(fraction.size()) > decimals)
    {
        const bool up = fraction[size_t(decimals)] >= '5';
        fraction.resize(size_t(decimals));
        // A carry out of the fraction goes on into the whole part: "2.996" with two decimals turns
        // "99" into "00" and "2" into "3".
        if (up && Increment(fraction))
        {
            if (whole.empty()) whole = "0";
            // A carry out of the whole part needs a new leading digit: "999.5" with no decimals
            // leaves "000", which becomes "1000".
            if (Increment(whole)) whole.insert(whole.begin(), '1');
        }
    }
    fraction.append(size_t(decimals) - fraction.size(), '0');

    // A leading zero before the point; no superfluous zeros in front of the digits.
    const size_t firstDigit = whole.find_first_not_of('0');
    whole = firstDigit == std::string::npos ? std::string("0") : whole.substr(firstDigit);

    std::string grouped;
    grouped.reserve(whole.size() * 2);
    const size_t n = whole.size();
    for (size_t i = 0; i < n; ++i)
    {
        // Separators are counted from the right: in "1234567" they go before the digits at index 1
        // and 4, where six and three digits remain.
        if (i > 0 && (n - i) % 3 == 0) grouped += m_ThousandsSep;
        grouped += whole[i];
    }
    std::string out;
    // Tested after rounding, so "-0.004" with two decimals gives "0.00" without a minus sign.
    const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
    if (negative && !zero) out += '-';
    out += grouped;
    if (decimals > 0)
    {
        out += m_DecimalPoint;
        out += fraction;
    }
    return out;
}

// The thousands separators must go before the decimal point is mapped. With '.' for thousands and
// ',' for decimals, "1.234,5" becomes "1234,5" and then "1234.5"; in the other order both points
// would be removed.
std::string UserLocale::ToCNumber(std::string_view text) const
{
    std::string s(text);
    auto removeAll = [&s](const std::string& what)
    {
        if (what.empty()) return;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at))
            s.erase(at, what.size());
    };
    removeAll(m_ThousandsSep);
    removeAll(m_Monetary.CurrencySymbol);
    if (m_DecimalPoint != ".")
        for (size_t at = s.find(m_DecimalPoint); at != std::string::npos; at = s.find(m_DecimalPoint, at + 1))
            s.replace(at, m_DecimalPoint.size(), ".");
    return s;
}

double UserLocale::ParseNumber(std::string_view text) const
{
    return LeadingDouble(ToCNumber(text));
}

std::string UserLocale::Strftime(const char* format, const std::tm& when) const
{
    if (!format || !*format) return std::string();
    std::vector<char> buffer(64);
    for (int tries = 0; tries < 8; ++tries)
    {
        // strftime_l returns 0 both when the buffer is too small and when the result is empty, as
        // "%p" can be in some locales. The number of tries is therefore bounded: the buffer grows
        // from 64 bytes to 1 MiB, and then the result is taken as empty.
        const size_t n = strftime_l(buffer.data(), buffer.size(), format, &when, m_Handle->Locale);
        if (n > 0) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 4);
    }
    return std::string();
}

std::string UserLocale::FormatDateTime(const std::tm& when) const
{
    std::string text = Strftime(m_DateFormat.c_str(), when);
    // A time of exactly midnight is left out, so such a value shows as a date alone.
    if (when.tm_hour != 0 || when.tm_min != 0 || when.tm_sec != 0)
    {
        if (!text.empty()) text += ' ';
        text += Strftime(m_TimeFormat.c_str(), when);
    }
    return text;
}

namespace
{
// strptime_l returns null when the text does not match, and otherwise the place where it stopped.
// Text left over there means that the format covered only part of the input.
bool OnlyBlanksLeft(const char* end)
{
    if (!end) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0';
}
} // namespace

bool UserLocale::ParseDateTime(std::string_view text, std::tm& when) const
{
    const std::string s(text);
    const std::string both = m_DateFormat + " " + m_TimeFormat;
    struct Try
    {
        const char* Format;
        bool HasDate;
    };
    // The first format that uses up the whole text wins, so the locale's own forms take precedence
    // over the fixed ones.
    const Try tries[] = {{both.c_str(), true},
                         {m_DateFormat.c_str(), true},
                         {m_TimeFormat.c_str(), false},
                         {"%Y-%m-%d %H:%M:%S", true},
                         {"%Y-%m-%d", true},
                         {"%H:%M:%S", false},
                         {"%H:%M", false}};
    for (const Try& t : tries)
    {
        // Fresh for each try, because a failed strptime_l may leave some fields filled in.
        std::tm tm{};
        const char* end = strptime_l(s.c_str(), t.Format, &tm, m_Handle->Locale);
        if (!OnlyBlanksLeft(end)) continue;
        if (!t.HasDate)
        {
            // A time alone stands on the day the date numbers start from.
            tm.tm_year = 1899 - 1900;
            // Months count from 0 here, so this is 30 December 1899, serial 0: "06:00" passed on
            // to DateToSerial gives 0.25.
            tm.tm_mon = 11;
            tm.tm_mday = 30;
        }
        // A date format that sets no day leaves tm_mday at 0 and is refused here. The caller's
        // value is written only on success.
        if (tm.tm_mday < 1 || tm.tm_mon < 0 || tm.tm_mon > 11) continue;
        when = tm;
        return true;
    }
    return false;
}

namespace
{
// Days from 1 March of year 0 (proleptic Gregorian) to the date.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // January and February count as the end of the previous year, which puts the leap day last in
    // the year.
    y -= m <= 2;
    // Every 400 years have 146097 days. The shift by 399 makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The month term gives the days before a month, counted from March: 0 for March, 31 for April,
    // 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// The inverse of DaysFromCivil: it finds the 400-year era, then the year within it, then the month
// counted from March, and turns January and February back into the following calendar year.
void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

// Serial 0 is 30 December 1899, so 1 January 1900 is 2 and 1 January 1970 is 25569.
const int64_t kSerialEpoch = DaysFromCivil(1899, 12, 30);
} // namespace

double DateToSerial(int year, int month, int day, int hour, int minute, int second)
{
    // Months and days outside their ranges roll over, as the Windows conversion does not:
    // callers pass checked values, and this keeps the arithmetic defined for any input.
    int64_t y = year;
    int64_t m = int64_t(month) - 1;
    // Division rounds toward zero, so negative months are shifted first: month 0 gives December of
    // the year before, month 13 January of the year after.
    y += m >= 0 ? m / 12 : (m - 11) / 12;
    m = ((m % 12) + 12) % 12;
    // The day is added as an offset from the first of the month, so day 0 is the last day of the
    // month before.
    const int64_t days = DaysFromCivil(y, int(m) + 1, 1) + (int64_t(day) - 1) - kSerialEpoch;
    // The time is a fraction of a day: 06:00 on 29 December 1899 is day -1 and 0.25, which gives
    // -1.25.
    const double time = (double(hour) * 3600.0 + double(minute) * 60.0 + double(second)) / 86400.0;
    // Before the epoch the whole days are negative and the time still runs forward.
    return days >= 0 ? double(days) + time : double(days) - time;
}

// The outputs are left untouched on false. The negated range test also turns away NaN, which fails
// every comparison.
bool SerialToDate(double serial, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    // Years 100 to 9999, as the automation date allows.
    if (!(serial >= -657434.0 && serial < 2958466.0)) return false;
    // Truncation goes toward zero, matching DateToSerial: -1.25 splits into day -1 and 0.25, again
    // 06:00.
    double whole = std::trunc(serial);
    double fraction = std::fabs(serial - whole);
    int64_t seconds = std::llround(fraction * 86400.0);
    if (seconds >= 86400)
    {
        seconds -= 86400;
        whole += serial >= 0 ? 1 : -1;
    }
    CivilFromDays(int64_t(whole) + kSerialEpoch, year, month, day);
    hour = int(seconds / 3600);
    minute = int(seconds / 60 % 60);
    second = int(seconds % 60);
    return true;
}

namespace
{
bool CharactersAreUtf8()
{
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}
} // namespace

std::string UseUtf8Characters()
{
    const char* now = setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string name = now ? now : "C";
    if (CharactersAreUtf8()) return name;
    // "de_DE.ISO-8859-1@euro" becomes "de_DE.UTF-8"; C and POSIX have no language to keep.
    const std::string language = name.substr(0, name.find_first_of(".@"));
    std::vector<std::string> tries;
    // The user's own language comes first, then neutral or common locales that may be installed.
    if (!language.empty() && language != "C" && language != "POSIX") tries.push_back(language + ".UTF-8");
    tries.insert(tries.end(), {"C.UTF-8", "C.utf8", "en_US.UTF-8"});
    for (const std::string& candidate : tries)
        if (const char* taken = setlocale(LC_CTYPE, candidate.c_str()); taken && CharactersAreUtf8())
            return taken;
    // No UTF-8 locale on this system: the character type stays as it was.
    setlocale(LC_CTYPE, name.c_str());
    return name;
}

} // namespace platform
