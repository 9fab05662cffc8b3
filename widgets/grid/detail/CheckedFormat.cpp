/*
 * Turns printf-style formats and their arguments into text with the C locale in force on the
 * calling thread, so a decimal point stays a point whatever locale the program runs in.
 * FormatArgument wraps a value with its kind; FormatChecked walks the format, rebuilds each
 * conversion from accepted parts and prints it only if the argument's kind fits. FormatInCLocale
 * hands the format and its va_list straight to vsnprintf, so its caller must match the two. Text
 * is measured first and written second.
 */
#include "widgets/grid/detail/CheckedFormat.h"

#include <QString>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace corvane::detail
{

namespace
{
// The C locale, made once; printf uses it on this thread while a cell's text is made.
locale_t CLocale()
{
    // A function static is initialised once even if threads race here. It is never freed, because
    // a thread may still be using it.
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Swaps the calling thread's locale and puts the previous one back on leaving the scope, early
// returns included. A copy would restore twice, so copying is ruled out.
class CLocaleScope
{
  public:
    CLocaleScope() : m_Previous(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_Previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t m_Previous;
};

// One conversion of a checked format, printed whole whatever its length.
template <class Value> std::optional<std::string> Print(const std::string& spec, Value value)
{
    // The first call only counts: "%05lld" with 42 gives 5, so the buffer gets 6 bytes to hold the
    // terminator, which the resize then drops.
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n < 0) return std::nullopt;
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), spec.c_str(), value);
    text.resize(size_t(n));
    return text;
}
} // namespace

FormatValue FormatArgument(long long v)
{
    FormatValue f;
    f.kind = FormatValue::Signed;
    f.i = v;
    // Both forms are kept so that a signed value may also meet %x or %u: -1 under %x prints
    // sixteen f digits, even if it came in as an int.
    f.u = static_cast<unsigned long long>(v);
    return f;
}
FormatValue FormatArgument(int v)
{
    return FormatArgument(static_cast<long long>(v));
}
FormatValue FormatArgument(long v)
{
    return FormatArgument(static_cast<long long>(v));
}
FormatValue FormatArgument(unsigned long long v)
{
    FormatValue f;
    f.kind = FormatValue::Unsigned;
    f.u = v;
    f.i = static_cast<long long>(v);
    return f;
}
FormatValue FormatArgument(unsigned v)
{
    return FormatArgument(static_cast<unsigned long long>(v));
}
FormatValue FormatArgument(unsigned long v)
{
    return FormatArgument(static_cast<unsigned long long>(v));
}
FormatValue FormatArgument(double v)
{
    FormatValue f;
    f.kind = FormatValue::Real;
    f.d = v;
    return f;
}
FormatValue FormatArgument(const char* v)
{
    FormatValue f;
    f.kind = FormatValue::Text;
    // A std::string must not be built from a null pointer, so null becomes empty text.
    f.s = v ? v : "";
    return f;
}
FormatValue FormatArgument(const QString& v)
{
    FormatValue f;
    f.kind = FormatValue::Text;
    // The bytes are UTF-8, so a width or precision on %s counts bytes, not characters.
    f.s = v.toStdString();
    return f;
}

std::string FormatInCLocale(const char* format, va_list args)
{
    if (!format) return std::string();
    const CLocaleScope c;
    va_list copy;
    // vsnprintf uses up the list it reads, so the measuring call gets a copy and the writing call
    // the original.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(n));
    return text;
}

std::optional<std::string> FormatChecked(const std::string& format, std::initializer_list<FormatValue> args)
{
    const CLocaleScope c;
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
        {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%')
        {
            out += '%';
            ++i;
            continue;
        }
        // Rebuild the conversion from what is safe: flags, a width and a precision in digits;
        // the length is ours, from the argument's kind.
        std::string spec = "%";
        size_t j = i + 1;
        const auto take = [&](const char* allowed)
        {
            // strchr also finds the terminator of its own string, so a zero byte must be ruled out
            // before it is asked.
            while (j < format.size() && format[j] != '\0' && std::strchr(allowed, format[j]))
                spec += format[j++];
        };
        take("-+ #0");
        take("0123456789");
        if (j < format.size() && format[j] == '.')
        {
            spec += format[j++];
            take("0123456789");
        }
        // The length is dropped, not obeyed: %hd with 70000 prints 70000.
        while (j < format.size() && format[j] != '\0' && std::strchr("hlLqjzt", format[j]))
            ++j;
        if (j >= format.size() || arg == args.end()) return std::nullopt;
        const char conversion = format[j];
        const bool integer = arg->kind == FormatValue::Signed || arg->kind == FormatValue::Unsigned;
        std::optional<std::string> piece;
        // A '*' or an 'n' arrives here as the conversion character, matches no branch and leaves
        // the piece empty.
        if ((conversion == 'd' || conversion == 'i') && integer)
            piece = Print(spec + "ll" + conversion, arg->i);
        else if (conversion != '\0' && std::strchr("uoxX", conversion) && integer)
            piece = Print(spec + "ll" + conversion, arg->u);
        else if (conversion != '\0' && std::strchr("fFeEgGaA", conversion) && arg->kind == FormatValue::Real)
            piece = Print(spec + conversion, arg->d);
        else if (conversion == 'c' && integer)
            piece = Print(spec + 'c', int(arg->i));
        else if (conversion == 's' && arg->kind == FormatValue::Text)
            piece = Print(spec + 's', arg->s.c_str());
        if (!piece) return std::nullopt;
        out += *piece;
        ++arg;
        // The loop's own step then moves past the conversion character. Arguments left over at the
        // end are ignored.
        i = j;
    }
    return out;
}

} // namespace corvane::detail
