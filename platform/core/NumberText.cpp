/*
 * Turns text into numbers and back without regard to the locale, as std::from_chars and
 * std::to_chars do the conversions. The Parse functions accept only a text that is a number from
 * end to end and leave the output alone on failure; the Leading functions take the number at the
 * front and give 0 when there is none. Writing goes through WriteFixed for a set count of
 * decimals, or through Expand and then Rounded for the profile's notation. LimitText and
 * FormatSettingNumber parse their own candidates to make sure the value survives.
 */
#include "platform/core/NumberText.h"

#include <algorithm>
#include <cstddef>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <system_error>

namespace platform
{
namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// from_chars takes no leading '+'; C's readers do.
std::string_view DropPlus(std::string_view s)
{
    // A lone "+" and "+-5" keep their plus, so from_chars refuses them.
    if (!s.empty() && s.front() == '+' && s.size() > 1 && s[1] != '-') s.remove_prefix(1);
    return s;
}
} // namespace

bool ParseDouble(std::string_view text, double& value)
{
    std::string_view s = DropPlus(Trim(text));
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Stopping before the end means trailing text, so "12abc" is refused. "inf" and "nan" pass
    // here, since from_chars reads them.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
    value = v;
    return true;
}

TypedNumber ReadTypedNumber(std::string_view text)
{
    std::string s(Trim(text));
    // A single comma counts as the decimal point when no point is present: "1,5" reads as 1.5.
    // "1,234.5" keeps its comma, so reading stops after the 1 and Whole is false.
    if (s.find('.') == std::string::npos && std::count(s.begin(), s.end(), ',') == 1) s[s.find(',')] = '.';
    std::string_view v(s);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    TypedNumber n;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n.Value);
    n.Error = ec;
    n.Whole = !v.empty() && end == v.data() + v.size();
    return n;
}

bool ParseTypedNumber(std::string_view text, double& value)
{
    const TypedNumber n = ReadTypedNumber(text);
    // The finite test refuses a typed "inf" or "nan", which from_chars accepts.
    if (n.Error != std::errc() || !n.Whole || !std::isfinite(n.Value)) return false;
    value = n.Value;
    return true;
}

std::string RefusalText(std::string_view field, std::string_view typed, std::string_view limits)
{
    std::string text(field);
    text += ": \"";
    text += Trim(typed);
    text += "\" is refused; it must be ";
    text += limits;
    text += ".";
    return text;
}

std::string LimitText(double v)
{
    // Below 1e15 a whole value fits a long long and is written without a point, 5.0 as "5".
    if (v == std::trunc(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    // Takes the fewest decimals that read back as the same value, to avoid an exponent where
    // possible: 0.00001 gives "0.00001" at five decimals, where FormatShortest gives "1e-05".
    for (int decimals = 1; decimals <= 6 && std::abs(v) >= 1e-6 && std::abs(v) < 1e15; ++decimals)
    {
        const std::string fixed = FormatFixed(v, decimals);
        double back = 0;
        if (ParseDouble(fixed, back) && back == v) return fixed;
    }
    return FormatShortest(v);
}

bool ParseInt(std::string_view text, int64_t& value)
{
    std::string_view s = DropPlus(Trim(text));
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
    value = v;
    return true;
}

// Text after the number is ignored: "12.5mm" gives 12.5. Text without a number and a value out of
// range both give 0.
double LeadingDouble(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    text = DropPlus(text);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) return 0;
    return ec == std::errc() ? v : 0;
}

int64_t LeadingInt(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    text = DropPlus(text);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // An overflowing number gives 0, not the nearest limit.
    return ec == std::errc() ? v : 0;
}

std::string FormatShortest(double value)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

namespace
{
// The exact decimal expansion of a double's magnitude (it has at most 767 significant digits),
// as far as rounding to 17 digits needs it: its first 18 digits and its decimal exponent.
struct Expansion
{
    // Seventeen digits to keep and one more to decide the rounding.
    char Digits[18];
    int Exponent = 0;
};

bool Expand(double value, Expansion& out)
{
    thread_local char exact[1024];
    // 780 places after the point exceed the longest expansion, so the digits are exact and not
    // already rounded. The last byte of the buffer is held back for the terminator that atoi
    // needs.
    auto [end, ec] =
        std::to_chars(exact, exact + sizeof exact - 1, std::fabs(value), std::chars_format::scientific, 780);
    if (ec != std::errc()) return false;
    *end = '\0';
    const char* ePos = std::find(exact, end, 'e');
    size_t n = 0;
    for (const char* p = exact; p < ePos && n < sizeof out.Digits; ++p)
        if (*p != '.') out.Digits[n++] = *p;
    std::fill(out.Digits + n, std::end(out.Digits), '0');
    out.Exponent = ePos < end ? std::atoi(ePos + 1) : 0;
    return true;
}

// The expansion rounded by hand to the given digits, half away from zero, as the profile's
// writer always did (1250 with two digits is "1.3e+003", not the "1.2e+003" of round-half-even).
std::string Rounded(const Expansion& x, bool negative, int digits)
{
    const std::string sign = negative ? "-" : "";
    int exponent = x.Exponent;
    std::string mantissa(x.Digits, static_cast<size_t>(digits));
    // The first dropped digit settles it alone, as exactly half also rounds up. Digits must be 1
    // to 17 for this index to stay inside the array.
    if (x.Digits[digits] >= '5')
    {
        int i = digits - 1;
        // Carries through trailing nines. When all are nines the number gains a place: 9.99 to two
        // digits goes from "99" to "10" with exponent 1, written as "10".
        while (i >= 0 && mantissa[static_cast<size_t>(i)] == '9')
            mantissa[static_cast<size_t>(i--)] = '0';
        if (i >= 0)
            ++mantissa[static_cast<size_t>(i)];
        else
        {
            mantissa.insert(mantissa.begin(), '1');
            mantissa.pop_back();
            ++exponent;
        }
    }

    auto stripZeros = [](std::string s)
    {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        return s;
    };

    // Plain notation serves exponents from -1 to digits - 1. The point stays even when no decimals
    // remain: 5 with three digits is "5.", with one digit "5".
    if (exponent >= -1 && exponent < digits)
    {
        if (exponent == -1) return sign + "0." + stripZeros(mantissa);
        std::string whole = mantissa.substr(0, static_cast<size_t>(exponent) + 1);
        if (static_cast<int>(mantissa.size()) == exponent + 1) return sign + whole;
        return sign + whole + "." + stripZeros(mantissa.substr(static_cast<size_t>(exponent) + 1));
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%03d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return sign + mantissa.substr(0, 1) + "." + stripZeros(mantissa.substr(1)) + exp;
}
} // namespace

std::string FormatExponentOrFixed(double value, int digits)
{
    if (!std::isfinite(value) || value == 0) return "0";
    Expansion x;
    if (!Expand(value, x)) return "0";
    // The clamp keeps Rounded within the 18 digits that Expand supplies.
    return Rounded(x, value < 0, std::clamp(digits, 1, 17));
}

std::string FormatSettingNumber(double value)
{
    Expansion x;
    if (!std::isfinite(value) || value == 0 || !Expand(value, x)) return "0";
    // The shortest of the roundings that reads back as the same value; one expansion serves all.
    std::string best;
    // All lengths are tried because more digits can give a shorter text: 1250 is "1.25e+003" with
    // three digits but "1250" with four. On equal length the fewer digits win.
    for (int digits = 1; digits <= 17; ++digits)
    {
        std::string text = Rounded(x, value < 0, digits);
        double back = 0;
        if (!ParseDouble(text, back) || back != value) continue;
        if (best.empty() || text.size() < best.size()) best = text;
    }
    return best.empty() ? Rounded(x, value < 0, 17) : best;
}

// Returns the end of the text, which gets no terminator, or null when it does not fit.
char* WriteFixed(char* first, char* last, double value, int decimals)
{
    // value * 10^decimals rounded to an integer, then its digits with the point put
    // in. The product is within half a unit in its last place of the exact one, so
    // the rounding is certain unless the fraction lies within a few of those units of
    // one half (a true tie such as 0.0078125, or too close to tell): those, and
    // large or odd values, take the exact general conversion.
    static constexpr double kScale[10] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals >= 0 && decimals <= 9 && std::isfinite(value))
    {
        const double scaled = std::fabs(value) * kScale[decimals];
        if (scaled < 1e13)
        {
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;
            // The margin grows with the product, as its rounding error does, and reaches 0.01 at
            // 1e13.
            const double margin = std::max(scaled, 1.0) * 1e-15;
            if (std::fabs(fraction - 0.5) > margin)
            {
                // For 3.14159 with two decimals, scaled is 314.159 and n is 314, which splits into
                // 3 and 14.
                const uint64_t n = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
                const uint64_t scale = static_cast<uint64_t>(kScale[decimals]);
                char integer[24];
                const char* integerEnd = std::to_chars(integer, integer + sizeof integer, n / scale).ptr;
                // The sign comes from the value, not from n, so -0.001 with two decimals is
                // "-0.00", as to_chars writes it.
                const bool negative = std::signbit(value);
                const ptrdiff_t length =
                    (integerEnd - integer) + (negative ? 1 : 0) + (decimals > 0 ? decimals + 1 : 0);
                // Checked before the first write, so this path never leaves a partial number
                // behind.
                if (last - first < length) return nullptr;
                char* out = first;
                if (negative) *out++ = '-';
                out = std::copy(static_cast<const char*>(integer), integerEnd, out);
                if (decimals == 0) return out;
                *out++ = '.';
                // The decimals from the last, two at a time.
                static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                                                 "25262728293031323334353637383940414243444546474849"
                                                 "50515253545556575859606162636465666768697071727374"
                                                 "75767778798081828384858687888990919293949596979899";
                uint64_t rest = n % scale;
                int at = decimals;
                // Filling from the right keeps leading zeros: a rest of 45 with three decimals
                // writes "45" last, and the odd digit in front becomes '0'.
                for (; at >= 2; at -= 2, rest /= 100)
                    std::memcpy(out + at - 2, kPairs + 2 * (rest % 100), 2);
                if (at == 1) out[0] = static_cast<char>('0' + rest);
                return out + decimals;
            }
        }
    }
    const auto [end, ec] = std::to_chars(first, last, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? end : nullptr;
}

std::string FormatFixed(double value, int decimals)
{
    char buf[kFixedTextMax];
    char* end = WriteFixed(buf, buf + sizeof buf, value, decimals);
    // A value too long for the buffer becomes "0" rather than a cut number.
    return end != nullptr ? std::string(buf, end) : std::string("0");
}

std::string FormatClock(int64_t seconds)
{
    if (seconds < 0) seconds = 0;
    auto two = [](int64_t v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); };
    // Days are not padded and the other parts have two digits: 93784 seconds give "1:02:03:04".
    // The remainders keep each part below 100, as two requires.
    return std::to_string(seconds / 86400) + ":" + two(seconds / 3600 % 24) + ":" + two(seconds / 60 % 60) +
           ":" + two(seconds % 60);
}

} // namespace platform
