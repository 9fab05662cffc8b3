/*
 * Parses a number format into flags, width, precision, conversion letter and the literal text
 * around it, and writes values from those fields. ReadConversion reads a single conversion for
 * ParseDroFormat, which accepts a text with exactly one and otherwise hands back a fallback;
 * Format then works from the parsed fields alone. Separately, pasted text is checked and turned
 * into the keys that would type it.
 */
#include "app/DroFormat.h"

#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>

namespace corvane
{

namespace
{

bool IsConversion(char c)
{
    // strchr also finds the end mark of its string, so without the second test a zero character in
    // the text would pass as a conversion.
    return std::strchr("diuoxXceEfFgG", c) != nullptr && c != '\0';
}

DroFormat Fallback()
{
    DroFormat f;
    f.plus = true;
    f.precision = 4;
    f.conversion = 'f';
    return f;
}

// Tries to read one conversion after the "%" at text[pos]; on success pos moves
// past it.
bool ReadConversion(std::string_view text, size_t& pos, DroFormat& f)
{
    size_t i = pos + 1;
    // Works on a copy, so a failure leaves f and pos as they were and the caller can show the "%"
    // as text.
    DroFormat spec = f;
    for (; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '-')
            spec.left = true;
        else if (c == '+')
            spec.plus = true;
        else if (c == ' ')
            spec.space = true;
        else if (c == '0')
            spec.zero = true;
        else if (c == '#')
            spec.alternate = true;
        else
            break;
    }
    int width = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    {
        width = width * 10 + (text[i] - '0');
        // Tested after each digit, so a long row of digits cannot overflow width.
        if (width > 64) return false; // a DRO never needs more room than this
        ++i;
    }
    int precision = -1;
    if (i < text.size() && text[i] == '.')
    {
        precision = 0;
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        {
            precision = precision * 10 + (text[i] - '0');
            if (precision > 20) return false;
            ++i;
        }
    }
    int lengthLetters = 0;
    while (i < text.size() && (text[i] == 'l' || text[i] == 'h' || text[i] == 'L') && lengthLetters < 2)
    {
        // h and L are read over without effect; a third l ends the loop and then fails as a
        // conversion letter.
        if (text[i] == 'l') ++lengthLetters;
        ++i;
    }
    if (i >= text.size() || !IsConversion(text[i])) return false;
    spec.width = width;
    spec.precision = precision;
    spec.lengthLetters = lengthLetters;
    spec.conversion = text[i];
    f = spec;
    pos = i + 1;
    return true;
}

} // namespace

bool ParseDroFormat(std::string_view text, DroFormat& out)
{
    DroFormat f;
    int conversions = 0;
    std::string literal;
    for (size_t pos = 0; pos < text.size();)
    {
        char c = text[pos];
        if (c != '%')
        {
            literal += c;
            ++pos;
            continue;
        }
        if (pos + 1 < text.size() && text[pos + 1] == '%')
        {
            literal += '%';
            pos += 2;
            continue;
        }
        size_t at = pos;
        DroFormat spec = f;
        if (ReadConversion(text, at, spec))
        {
            if (++conversions > 1) break;
            // What was collected so far is the prefix, and literal starts again for the suffix: "X
            // %8.3f mm" gives "X " and " mm".
            spec.prefix = literal;
            literal.clear();
            f = spec;
            pos = at;
            continue;
        }
        // A "%" that starts no valid conversion is shown as it stands, unless it
        // starts a conversion that would read something other than a number.
        size_t j = pos + 1;
        while (j < text.size() && std::strchr("-+ 0#123456789.lhLjzt", text[j]))
            ++j;
        // "%5s" stops here on s and makes the format invalid, while "% run" stops on r and keeps
        // its "%".
        if (j < text.size() && std::strchr("spn*aA", text[j]))
        {
            conversions = 2; // invalid
            break;
        }
        literal += '%';
        ++pos;
    }
    if (conversions != 1)
    {
        out = Fallback();
        return false;
    }
    f.suffix = literal;
    out = f;
    return true;
}

bool DroFormat::IsWholeNumber() const
{
    return std::strchr("diuoxXc", conversion) != nullptr;
}

std::string DroFormat::Format(double value) const
{
    std::string digits; // the number without sign
    std::string sign;
    std::string radixPrefix;
    char buf[512];
    if (IsWholeNumber())
    {
        // Truncated toward zero, held in the range of the argument type.
        const bool wide = lengthLetters >= 2 || lengthLetters == 1;
        double t = std::isnan(value) ? 0.0 : std::trunc(value);
        // Converting a double outside the integer's range is undefined, so the value is held
        // first; 9.2e18 lies just below 2^63. Without an l, 3e9 shows as 2147483647.
        const double lim = wide ? 9.2e18 : 2147483647.0;
        if (t > lim) t = lim;
        if (t < -lim) t = -lim;
        int64_t n = int64_t(t);
        if (!wide) n = int32_t(n);
        const bool isSigned = conversion == 'd' || conversion == 'i';
        // Unsigned conversions show the two's complement bits of a negative value and no sign: -1
        // with x gives ffffffff.
        uint64_t magnitude;
        if (isSigned)
        {
            magnitude = n < 0 ? uint64_t(-(n + 1)) + 1 : uint64_t(n);
            sign = n < 0 ? "-" : plus ? "+" : space ? " " : "";
        }
        else
            magnitude = wide ? uint64_t(n) : uint64_t(uint32_t(n));
        if (conversion == 'c')
            digits = std::string(1, char(magnitude & 0xFF));
        else
        {
            const int base = (conversion == 'x' || conversion == 'X') ? 16 : conversion == 'o' ? 8 : 10;
            auto r = std::to_chars(buf, buf + sizeof buf, magnitude, base);
            digits.assign(buf, r.ptr);
            if (conversion == 'X')
                for (auto& ch : digits)
                    ch = char(std::toupper(static_cast<unsigned char>(ch)));
            // Precision is a least number of digits here, as in printf: 7 with "%.3d" gives 007,
            // and 0 with "%.0d" gives no digit.
            if (precision >= 0)
            {
                if (precision == 0 && magnitude == 0)
                    digits.clear();
                else if (int(digits.size()) < precision)
                    digits.insert(0, size_t(precision) - digits.size(), '0');
            }
            // A nonzero magnitude also means that digits is not empty, which digits[0] below
            // relies on.
            if (alternate && magnitude != 0)
            {
                if (conversion == 'x')
                    radixPrefix = "0x";
                else if (conversion == 'X')
                    radixPrefix = "0X";
                else if (conversion == 'o' && digits[0] != '0')
                    digits.insert(0, "0");
            }
        }
    }
    else
    {
        const int p = precision < 0 ? 6 : precision;
        // The sign comes from the value before rounding, so -0.00001 with "%.4f" shows as
        // "-0.0000".
        const bool negative = std::signbit(value) && !std::isnan(value);
        const double a = std::fabs(value);
        sign = negative ? "-" : plus ? "+" : space ? " " : "";
        if (std::isnan(a))
            digits = std::isupper(static_cast<unsigned char>(conversion)) ? "NAN" : "nan";
        else if (std::isinf(a))
            digits = std::isupper(static_cast<unsigned char>(conversion)) ? "INF" : "inf";
        else
        {
            std::chars_format fmt = std::chars_format::fixed;
            int prec = p;
            if (conversion == 'e' || conversion == 'E')
                fmt = std::chars_format::scientific;
            else if (conversion == 'g' || conversion == 'G')
            {
                fmt = std::chars_format::general;
                prec = p == 0 ? 1 : p;
            }
            // The parser stops precision at 20, so the longest text, 309 digits, the point and 20
            // decimals, takes 330 of the 512 characters; a higher limit needs a larger buffer.
            auto r = std::to_chars(buf, buf + sizeof buf, a, fmt, prec);
            digits.assign(buf, r.ptr);
            if (std::isupper(static_cast<unsigned char>(conversion)))
                for (auto& ch : digits)
                    ch = char(std::toupper(static_cast<unsigned char>(ch)));
            if (alternate && digits.find('.') == std::string::npos)
            {
                // The point goes before an exponent: "%#.0e" of 5 gives "5.e+00".
                size_t e = digits.find_first_of("eE");
                digits.insert(e == std::string::npos ? digits.size() : e, ".");
            }
        }
    }

    std::string body = sign + radixPrefix + digits;
    // Width covers sign, radix prefix and digits, not the literal text around them.
    const size_t w = size_t(width);
    if (body.size() < w)
    {
        const size_t pad = w - body.size();
        // Left alignment, a precision on a whole number, and infinity or NaN all rule out zeros.
        // Zeros go in after the sign and radix prefix: "%08.2f" of -3.5 gives "-0003.50".
        const bool zeroPad = zero && !left && !(IsWholeNumber() && precision >= 0) && std::isfinite(value);
        if (left)
            body.append(pad, ' ');
        else if (zeroPad)
            body.insert(sign.size() + radixPrefix.size(), pad, '0');
        else
            body.insert(0, pad, ' ');
    }
    return prefix + body + suffix;
}

PastedNumber ReadPastedNumber(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    PastedNumber out;
    std::string keys;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    {
        if (text[i] == '-') keys += '-';
        ++i;
    }
    int digits = 0, decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
        {
            ++digits;
            // Trailing zeros count too: "1.00000" has five decimals and is refused.
            if (point) ++decimals;
        }
        else if ((c == '.' || c == ',') && !point)
            point = true;
        else
            break;
        keys += c;
    }
    // Stopping before the end means a character that does not fit, such as the second separator in
    // "1.234,5"; the digit count refuses a lone sign or point. Exactly one of Keys and Refused
    // gets filled.
    if (i != text.size() || digits == 0)
        out.Refused = "a number such as -12.5 or 12,5 (digits, a sign before them, one decimal point)";
    else if (decimals > DroEntryDecimals)
        out.Refused = "a number of at most " + std::to_string(DroEntryDecimals) + " decimal places";
    else
        out.Keys = std::move(keys);
    return out;
}

} // namespace corvane
