#pragma once
// The language's own library: functions, the Err object's members, and the vb
// constants. Names are found once by the compiler; the run loop calls by number.

#include "scripting/basic/BasicValue.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace basic
{

enum class Builtin : uint16_t
{
    Abs,
    Sgn,
    Int,
    Fix,
    Sqr,
    Exp,
    Log,
    Sin,
    Cos,
    Tan,
    Atn,
    Rnd,
    Randomize,
    Len,
    Left,
    Right,
    Mid,
    InStr,
    LCase,
    UCase,
    Trim,
    LTrim,
    RTrim,
    Space,
    Chr,
    Asc,
    Str,
    Val,
    Hex,
    Format,
    CInt,
    CLng,
    CDbl,
    CStr,
    CBool,
    IsNumeric,
    Timer,
    DoEvents,
    MsgBox,
    InputBox,
    Eof,
    FreeFile,
    ErrNumber,
    ErrDescription,
    ErrSource,
    ErrRaise,
    ErrClear,
    // Functions on array variables themselves; the compiler passes references.
    UBound,
    LBound,
    Erase,
    // Dates and the clock.
    Now,
    Date,
    Time,
    DateText, // Date$: "mm-dd-yyyy"
    TimeText, // Time$: "hh:mm:ss"
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    Weekday,
    DateSerial,
    TimeSerial,
    CDate,
    // Text, arrays and values.
    IIf,
    Replace,
    String,
    StrComp,
    Split,
    Join,
    Array,
    Beep,
    CSng,
    Oct,
    IsEmpty,
    IsArray,
    TypeName,
    VarType,
    WriteFields, // the line Write # puts out for its values
    // Null, more text, numbers and dates.
    IsNull,
    InStrRev,
    StrReverse,
    FormatNumber,
    FormatPercent,
    FormatCurrency,
    FormatDateTime,
    Round,
    DateAdd,
    DateDiff,
    DatePart,
    DateValue,
    TimeValue,
    MonthName,
    WeekdayName,
    // Files, folders and the environment (the run loop serves them).
    Dir,
    Kill,
    FileCopy,
    MkDir,
    RmDir,
    FileLen,
    Lof,
    Seek, // Seek(n): the byte position where the file's next read or write starts
    Loc,  // Loc(n): the position of a binary file's last byte read or written
    Environ,
    CurDir,
    Erl,
    NameFile, // Name old As new
    // Mid(s, start[, length]) = text: [a Ref to s, start, length or Empty, text]
    MidStatement,
    IsDate,
};

struct BuiltinInfo
{
    std::string_view Name; // lower case
    Builtin Id;
    uint8_t MinArgs;
    uint8_t MaxArgs; // 255: any number (Erase)
    Type Result;     // Empty: Variant
    bool TextSuffix; // may be written with "$" (Left$)
};

// The library function of that lower-case name (with its type character), or null.
const BuiltinInfo* FindBuiltin(std::string_view lowerName, char suffix);
const BuiltinInfo& BuiltinOf(Builtin id);

// The vb constants (vbCrLf, vbYesNo, ...): true and the value when the name is one.
bool FindLibraryConstant(std::string_view lowerName, Value& value);

// Format(value, pattern): number patterns of "0", "#", ".", ",", "%" and literal
// characters, date and time patterns, and the named formats ("Fixed", "Short Date",
// "Yes/No", ...); returns 0 or an error number.
int FormatValue(const Value& v, std::string_view pattern, std::string& out);

// The language's random number generator: Rnd's 24-bit sequence.
class RandomSequence
{
  public:
    // Rnd(n): n < 0 restarts from n, n = 0 repeats the last number, otherwise the next.
    float Next(double n = 1.0);
    void Seed(double seed);

  private:
    uint32_t m_Seed = 0x50000;
    float m_Last = 0;
};

} // namespace basic
