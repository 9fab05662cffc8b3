#pragma once
// A DRO's format text from the screen set is parsed, never handed to printf: it
// must hold exactly one numeric conversion (flags, width, precision, an optional
// length letter, then d i u o x X c e E f F g G); the conversion letter chooses
// whether the value is shown as a whole number (truncated toward zero) or as a
// double. "%%" and a stray "%" show "%". Anything else falls back to "%+.4f".
// Numbers are always written in the C locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane
{

struct DroFormat
{
    std::string prefix, suffix; // literal text around the conversion
    bool left = false, plus = false, space = false, zero = false, alternate = false;
    int width = 0;
    int precision = -1;    // -1: none given
    int lengthLetters = 0; // count of l's: 2 selects 64-bit whole numbers
    char conversion = 'f';

    bool IsWholeNumber() const;
    std::string Format(double value) const;
};

// Parses a format; false for an invalid one (out is then "%+.4f").
bool ParseDroFormat(std::string_view text, DroFormat& out);

// Typing into a DRO keeps at most this many decimal places.
inline constexpr int DroEntryDecimals = 4;

// Text pasted into a DRO, read as the keys that type the same number: blanks around it, a sign
// before the digits, one decimal point or comma. Keys holds what to type ("-12,5" for
// " -12,5 "; a plus sign is no key); empty when the text is no such number, and Refused then
// says what a DRO takes, as a refusal's "it must be ..." names it.
struct PastedNumber
{
    std::string Keys;
    std::string Refused;
};
PastedNumber ReadPastedNumber(std::string_view text);

} // namespace corvane
