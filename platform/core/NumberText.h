#pragma once
// Number text that Corvane reads or writes (G-code, profiles, files) is always in
// the C locale: a Qt application switches the C library to the user's locale,
// which would turn "1.5" into "1,5". Nothing here looks at the locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform
{

// Reads a whole decimal number ("12", "-0.5", "1e3"). Leading and trailing blanks are
// allowed; anything else makes it fail and leaves value untouched.
bool ParseDouble(std::string_view text, double& value);
bool ParseInt(std::string_view text, int64_t& value);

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
