#pragma once
// printf-style text for grid cells, always in the C locale: with a format checked by the
// compiler (FormatInCLocale), or with a format only known at run time whose every conversion
// is checked against the argument given for it (FormatChecked).

#include <cstdarg>
#include <initializer_list>
#include <optional>
#include <string>

class QString;

namespace corvane::detail
{

// One argument of a run-time format, with its kind.
struct FormatValue
{
    enum Kind
    {
        Signed,
        Unsigned,
        Real,
        Text,
    } kind = Signed;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    std::string s;
};

FormatValue FormatArgument(long long value);
FormatValue FormatArgument(int value);
FormatValue FormatArgument(long value);
FormatValue FormatArgument(unsigned long long value);
FormatValue FormatArgument(unsigned value);
FormatValue FormatArgument(unsigned long value);
FormatValue FormatArgument(double value);
FormatValue FormatArgument(const char* value);
FormatValue FormatArgument(const QString& value);

std::string FormatInCLocale(const char* format, va_list args);

// The text, or none when a conversion has no argument, an argument of another kind, or is one
// that could read or write what was not passed (%n, a width or precision given as *).
std::optional<std::string> FormatChecked(const std::string& format, std::initializer_list<FormatValue> args);

} // namespace corvane::detail
