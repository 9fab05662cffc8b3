#pragma once
// Number text that Corvane reads or writes (G-code, profiles, files) is always in
// the C locale: a Qt application switches the C library to the user's locale,
// which would turn "1.5" into "1,5". Nothing here looks at the locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace platform
{

// Reads a whole decimal number ("12", "-0.5", "1e3"). Leading and trailing blanks are
// allowed; anything else makes it fail and leaves value untouched.
bool ParseDouble(std::string_view text, double& value);
bool ParseInt(std::string_view text, int64_t& value);

// A number as the operator types it into a field: blanks around it, a plus sign, a comma
// for the point when the text has no point ("1,5" is 1.5). Error is from_chars' for the
// number the text starts with; Whole tells whether that number is all the text.
struct TypedNumber
{
    std::errc Error{};
    double Value = 0;
    bool Whole = false;
};
TypedNumber ReadTypedNumber(std::string_view text);
// The whole text as such a number, finite; false for anything else ("12abc", "", "1e400").
bool ParseTypedNumber(std::string_view text, double& value);

// The refusal of a typed value, as every set-up field says it:
// `Field: "typed" is refused; it must be <limits>.` (the typed text without blanks around).
std::string RefusalText(std::string_view field, std::string_view typed, std::string_view limits);

// A limit as a refusal names it: a whole number in full ("1000000000"), a small fraction as
// the operator types it ("0.0001"), others in their shortest form.
std::string LimitText(double value);

// Reads the longest number at the start of text, as C's atof/atoi would: "12abc"
// gives 12, "x5" gives 0. Leading blanks are skipped.
double LeadingDouble(std::string_view text);
int64_t LeadingInt(std::string_view text);

// The shortest text that reads back to the same double ("1250", "0.1", "1e-07").
std::string FormatShortest(double value);

// Real-valued settings as the profile stores them: the exponent-or-fixed style
// ("2.", "0.25", "1000", "1.e-003", "1.25e+003": fixed notation while the decimal
// exponent lies between -1 and the digit count minus 1, else one digit, the point,
// the rest and a signed three-digit exponent; trailing zeros dropped, the point kept
// unless every digit is in front of it). Of the texts in that style the shortest that
// reads back to exactly the same double is written, so saving never drifts a value.
// Infinities and NaN, which no setting can use, are written as "0".
std::string FormatSettingNumber(double value);

// The style above with a fixed number of significant digits (1..17).
std::string FormatExponentOrFixed(double value, int digits);

// Fixed notation with the given number of decimals ("%.4f").
std::string FormatFixed(double value, int decimals);

// The same text written into [first, last): returns its end, or nullptr when it does
// not fit (kFixedTextMax characters always do). The common case (a few decimals, a
// value of ordinary size) takes no general conversion, for writers of many numbers.
constexpr int kFixedTextMax = 512;
char* WriteFixed(char* first, char* last, double value, int decimals);

// A running time as "days:hh:mm:ss" ("1:01:01:01"); negative spans read 0.
std::string FormatClock(int64_t seconds);

} // namespace platform
