/*
 * Holds the script library: a table of built-in functions, a table of named constants, and the
 * code of the functions that work from their arguments alone. FindBuiltin and FindLibraryConstant
 * look up a name; a function's id then goes with its argument values to CallPureBuiltin, whose
 * switch runs the matching helper and fills out. Failure travels back as an int error number, 0
 * meaning success, except in ArrayOf, which throws. Format, FormatNumber, FormatPercent and
 * FormatCurrency meet in FormatValue, which takes a text, date or number path and does its
 * rounding on decimal digits. The tables are constant; RandomSequence is the part that keeps state
 * from one call to the next.
 */
#include "scripting/basic/BasicLibrary.h"

#include "scripting/basic/BasicDates.h"
#include "scripting/basic/BasicErrors.h"
#include "scripting/basic/BasicLibraryCalls.h"
#include "scripting/basic/BasicLexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace basic
{

namespace
{
// Each row gives the lower-case name, the id, the fewest and most arguments, the result type and
// whether a "$" may follow the name. The helpers index args by these counts without checking them
// again: Substring, for instance, reads args[0] and args[1] unasked because "left" demands two. A
// changed count therefore needs a look at the code that reads the arguments. The first row is also
// what BuiltinOf falls back on.
constexpr std::array Builtins = {
    BuiltinInfo{"abs", Builtin::Abs, 1, 1, Type::Empty, false},
    BuiltinInfo{"sgn", Builtin::Sgn, 1, 1, Type::Integer, false},
    BuiltinInfo{"int", Builtin::Int, 1, 1, Type::Empty, false},
    BuiltinInfo{"fix", Builtin::Fix, 1, 1, Type::Empty, false},
    BuiltinInfo{"sqr", Builtin::Sqr, 1, 1, Type::Double, false},
    BuiltinInfo{"exp", Builtin::Exp, 1, 1, Type::Double, false},
    BuiltinInfo{"log", Builtin::Log, 1, 1, Type::Double, false},
    BuiltinInfo{"sin", Builtin::Sin, 1, 1, Type::Double, false},
    BuiltinInfo{"cos", Builtin::Cos, 1, 1, Type::Double, false},
    BuiltinInfo{"tan", Builtin::Tan, 1, 1, Type::Double, false},
    BuiltinInfo{"atn", Builtin::Atn, 1, 1, Type::Double, false},
    BuiltinInfo{"rnd", Builtin::Rnd, 0, 1, Type::Single, false},
    BuiltinInfo{"randomize", Builtin::Randomize, 0, 1, Type::Empty, false},
    BuiltinInfo{"len", Builtin::Len, 1, 1, Type::Long, false},
    BuiltinInfo{"left", Builtin::Left, 2, 2, Type::String, true},
    BuiltinInfo{"right", Builtin::Right, 2, 2, Type::String, true},
    BuiltinInfo{"mid", Builtin::Mid, 2, 3, Type::String, true},
    BuiltinInfo{"instr", Builtin::InStr, 2, 4, Type::Long, false},
    BuiltinInfo{"lcase", Builtin::LCase, 1, 1, Type::String, true},
    BuiltinInfo{"ucase", Builtin::UCase, 1, 1, Type::String, true},
    BuiltinInfo{"trim", Builtin::Trim, 1, 1, Type::String, true},
    BuiltinInfo{"ltrim", Builtin::LTrim, 1, 1, Type::String, true},
    BuiltinInfo{"rtrim", Builtin::RTrim, 1, 1, Type::String, true},
    BuiltinInfo{"space", Builtin::Space, 1, 1, Type::String, true},
    BuiltinInfo{"chr", Builtin::Chr, 1, 1, Type::String, true},
    BuiltinInfo{"asc", Builtin::Asc, 1, 1, Type::Integer, false},
    BuiltinInfo{"str", Builtin::Str, 1, 1, Type::String, true},
    BuiltinInfo{"val", Builtin::Val, 1, 1, Type::Double, false},
    BuiltinInfo{"hex", Builtin::Hex, 1, 1, Type::String, true},
    BuiltinInfo{"format", Builtin::Format, 1, 2, Type::String, true},
    BuiltinInfo{"cint", Builtin::CInt, 1, 1, Type::Integer, false},
    BuiltinInfo{"clng", Builtin::CLng, 1, 1, Type::Long, false},
    BuiltinInfo{"cdbl", Builtin::CDbl, 1, 1, Type::Double, false},
    BuiltinInfo{"cstr", Builtin::CStr, 1, 1, Type::String, false},
    BuiltinInfo{"cbool", Builtin::CBool, 1, 1, Type::Boolean, false},
    BuiltinInfo{"isnumeric", Builtin::IsNumeric, 1, 1, Type::Boolean, false},
    BuiltinInfo{"timer", Builtin::Timer, 0, 0, Type::Single, false},
    BuiltinInfo{"doevents", Builtin::DoEvents, 0, 0, Type::Integer, false},
    BuiltinInfo{"msgbox", Builtin::MsgBox, 1, 3, Type::Integer, false},
    BuiltinInfo{"inputbox", Builtin::InputBox, 1, 3, Type::String, true},
    BuiltinInfo{"eof", Builtin::Eof, 1, 1, Type::Boolean, false},
    BuiltinInfo{"freefile", Builtin::FreeFile, 0, 1, Type::Integer, false},
    // The Err object: "Err" itself is its number; the members have names no script
    // can write, so only "Err.Description" and the like reach them.
    BuiltinInfo{"err", Builtin::ErrNumber, 0, 0, Type::Long, false},
    BuiltinInfo{"(err.description)", Builtin::ErrDescription, 0, 0, Type::String, false},
    BuiltinInfo{"(err.source)", Builtin::ErrSource, 0, 0, Type::String, false},
    BuiltinInfo{"(err.raise)", Builtin::ErrRaise, 1, 3, Type::Empty, false},
    BuiltinInfo{"(err.clear)", Builtin::ErrClear, 0, 0, Type::Empty, false},
    BuiltinInfo{"ubound", Builtin::UBound, 1, 2, Type::Long, false},
    BuiltinInfo{"lbound", Builtin::LBound, 1, 2, Type::Long, false},
    BuiltinInfo{"erase", Builtin::Erase, 1, 255, Type::Empty, false},
    BuiltinInfo{"now", Builtin::Now, 0, 0, Type::Date, false},
    BuiltinInfo{"date", Builtin::Date, 0, 0, Type::Date, false},
    BuiltinInfo{"time", Builtin::Time, 0, 0, Type::Date, false},
    BuiltinInfo{"date$", Builtin::DateText, 0, 0, Type::String, true},
    BuiltinInfo{"time$", Builtin::TimeText, 0, 0, Type::String, true},
    BuiltinInfo{"year", Builtin::Year, 1, 1, Type::Integer, false},
    BuiltinInfo{"month", Builtin::Month, 1, 1, Type::Integer, false},
    BuiltinInfo{"day", Builtin::Day, 1, 1, Type::Integer, false},
    BuiltinInfo{"hour", Builtin::Hour, 1, 1, Type::Integer, false},
    BuiltinInfo{"minute", Builtin::Minute, 1, 1, Type::Integer, false},
    BuiltinInfo{"second", Builtin::Second, 1, 1, Type::Integer, false},
    BuiltinInfo{"weekday", Builtin::Weekday, 1, 2, Type::Integer, false},
    BuiltinInfo{"dateserial", Builtin::DateSerial, 3, 3, Type::Date, false},
    BuiltinInfo{"timeserial", Builtin::TimeSerial, 3, 3, Type::Date, false},
    BuiltinInfo{"cdate", Builtin::CDate, 1, 1, Type::Date, false},
    BuiltinInfo{"iif", Builtin::IIf, 3, 3, Type::Empty, false},
    BuiltinInfo{"replace", Builtin::Replace, 3, 6, Type::String, true},
    BuiltinInfo{"string", Builtin::String, 2, 2, Type::String, true},
    BuiltinInfo{"strcomp", Builtin::StrComp, 2, 3, Type::Integer, false},
    BuiltinInfo{"split", Builtin::Split, 1, 4, Type::Empty, false},
    BuiltinInfo{"join", Builtin::Join, 1, 2, Type::String, false},
    BuiltinInfo{"array", Builtin::Array, 0, 255, Type::Empty, false},
    BuiltinInfo{"beep", Builtin::Beep, 0, 0, Type::Empty, false},
    BuiltinInfo{"csng", Builtin::CSng, 1, 1, Type::Single, false},
    BuiltinInfo{"oct", Builtin::Oct, 1, 1, Type::String, true},
    BuiltinInfo{"isempty", Builtin::IsEmpty, 1, 1, Type::Boolean, false},
    BuiltinInfo{"isarray", Builtin::IsArray, 1, 1, Type::Boolean, false},
    BuiltinInfo{"typename", Builtin::TypeName, 1, 1, Type::String, false},
    BuiltinInfo{"vartype", Builtin::VarType, 1, 1, Type::Integer, false},
    BuiltinInfo{"(write)", Builtin::WriteFields, 0, 255, Type::String, false},
    BuiltinInfo{"isnull", Builtin::IsNull, 1, 1, Type::Boolean, false},
    BuiltinInfo{"instrrev", Builtin::InStrRev, 2, 4, Type::Long, false},
    BuiltinInfo{"strreverse", Builtin::StrReverse, 1, 1, Type::String, false},
    BuiltinInfo{"formatnumber", Builtin::FormatNumber, 1, 5, Type::String, false},
    BuiltinInfo{"formatpercent", Builtin::FormatPercent, 1, 5, Type::String, false},
    BuiltinInfo{"formatcurrency", Builtin::FormatCurrency, 1, 5, Type::String, false},
    BuiltinInfo{"formatdatetime", Builtin::FormatDateTime, 1, 2, Type::String, false},
    BuiltinInfo{"round", Builtin::Round, 1, 2, Type::Empty, false},
    BuiltinInfo{"dateadd", Builtin::DateAdd, 3, 3, Type::Date, false},
    BuiltinInfo{"datediff", Builtin::DateDiff, 3, 5, Type::Long, false},
    BuiltinInfo{"datepart", Builtin::DatePart, 2, 4, Type::Integer, false},
    BuiltinInfo{"datevalue", Builtin::DateValue, 1, 1, Type::Date, false},
    BuiltinInfo{"timevalue", Builtin::TimeValue, 1, 1, Type::Date, false},
    BuiltinInfo{"monthname", Builtin::MonthName, 1, 2, Type::String, false},
    BuiltinInfo{"weekdayname", Builtin::WeekdayName, 1, 3, Type::String, false},
    BuiltinInfo{"dir", Builtin::Dir, 0, 2, Type::String, true},
    BuiltinInfo{"kill", Builtin::Kill, 1, 1, Type::Empty, false},
    BuiltinInfo{"filecopy", Builtin::FileCopy, 2, 2, Type::Empty, false},
    BuiltinInfo{"mkdir", Builtin::MkDir, 1, 1, Type::Empty, false},
    BuiltinInfo{"rmdir", Builtin::RmDir, 1, 1, Type::Empty, false},
    BuiltinInfo{"filelen", Builtin::FileLen, 1, 1, Type::Long, false},
    BuiltinInfo{"lof", Builtin::Lof, 1, 1, Type::Long, false},
    BuiltinInfo{"seek", Builtin::Seek, 1, 1, Type::Long, false},
    BuiltinInfo{"loc", Builtin::Loc, 1, 1, Type::Long, false},
    BuiltinInfo{"environ", Builtin::Environ, 1, 1, Type::String, true},
    BuiltinInfo{"curdir", Builtin::CurDir, 0, 1, Type::String, true},
    BuiltinInfo{"erl", Builtin::Erl, 0, 0, Type::Long, false},
    BuiltinInfo{"(name)", Builtin::NameFile, 2, 2, Type::Empty, false},
    BuiltinInfo{"(mid=)", Builtin::MidStatement, 4, 4, Type::Empty, false},
    BuiltinInfo{"isdate", Builtin::IsDate, 1, 1, Type::Boolean, false},
};

// A named constant, either a number or a text. Text decides which: when it is null the constant is
// Number, otherwise it is the TextLength bytes at Text and Number is ignored.
struct LibraryConstant
{
    std::string_view Name;
    int32_t Number;
    const char* Text = nullptr; // for the string constants
    size_t TextLength = 0;      // vbNullChar is one NUL byte
};

// Keeps only a pointer to the characters, so the text has to outlive the table, as string literals
// do. The length comes from the view and not from a search for the closing NUL, which would cut a
// text that holds a NUL byte.
constexpr LibraryConstant TextConstant(std::string_view name, std::string_view text)
{
    return LibraryConstant{name, 0, text.data(), text.size()};
}

// Names are in lower case because FindLibraryConstant compares them exactly. No type is written
// here: the lookup gives an Integer to each number that fits 16 bits and a Long otherwise.
// vbobjecterror, which is -2147221504 as a signed 32-bit number, is the one entry here that
// becomes a Long.
constexpr std::array Constants = {
    TextConstant("vbcr", "\r"),
    TextConstant("vbcrlf", "\r\n"),
    TextConstant("vblf", "\n"),
    TextConstant("vbnewline", "\r\n"),
    TextConstant("vbtab", "\t"),
    TextConstant("vbnullstring", ""),
    TextConstant("vbback", "\b"),
    TextConstant("vbnullchar", std::string_view("\0", 1)),
    TextConstant("vbformfeed", "\f"),
    TextConstant("vbverticaltab", "\v"),
    // MsgBox buttons, icons and answers.
    LibraryConstant{"vbokonly", 0},
    LibraryConstant{"vbokcancel", 1},
    LibraryConstant{"vbabortretryignore", 2},
    LibraryConstant{"vbyesnocancel", 3},
    LibraryConstant{"vbyesno", 4},
    LibraryConstant{"vbretrycancel", 5},
    LibraryConstant{"vbcritical", 16},
    LibraryConstant{"vbquestion", 32},
    LibraryConstant{"vbexclamation", 48},
    LibraryConstant{"vbinformation", 64},
    LibraryConstant{"vbdefaultbutton1", 0},
    LibraryConstant{"vbdefaultbutton2", 256},
    LibraryConstant{"vbdefaultbutton3", 512},
    LibraryConstant{"vbok", 1},
    LibraryConstant{"vbcancel", 2},
    LibraryConstant{"vbabort", 3},
    LibraryConstant{"vbretry", 4},
    LibraryConstant{"vbignore", 5},
    LibraryConstant{"vbyes", 6},
    LibraryConstant{"vbno", 7},
    LibraryConstant{"vbtrue", -1},
    LibraryConstant{"vbfalse", 0},
    LibraryConstant{"vbusedefault", -2},
    LibraryConstant{"vbobjecterror", int32_t(0x80040000u)},
    // Compare modes of InStr, InStrRev, StrComp, Replace and Split.
    LibraryConstant{"vbbinarycompare", 0},
    LibraryConstant{"vbtextcompare", 1},
    LibraryConstant{"vbdatabasecompare", 2},
    // VarType's answers.
    LibraryConstant{"vbempty", 0},
    LibraryConstant{"vbnull", 1},
    LibraryConstant{"vbinteger", 2},
    LibraryConstant{"vblong", 3},
    LibraryConstant{"vbsingle", 4},
    LibraryConstant{"vbdouble", 5},
    LibraryConstant{"vbcurrency", 6},
    LibraryConstant{"vbdate", 7},
    LibraryConstant{"vbstring", 8},
    LibraryConstant{"vbobject", 9},
    LibraryConstant{"vberror", 10},
    LibraryConstant{"vbboolean", 11},
    LibraryConstant{"vbvariant", 12},
    LibraryConstant{"vbdataobject", 13},
    LibraryConstant{"vbdecimal", 14},
    LibraryConstant{"vbbyte", 17},
    LibraryConstant{"vbuserdefinedtype", 36},
    LibraryConstant{"vbarray", 8192},
    // Days of the week and the first week of the year (Weekday, DatePart, DateDiff).
    LibraryConstant{"vbusesystemdayofweek", 0},
    LibraryConstant{"vbsunday", 1},
    LibraryConstant{"vbmonday", 2},
    LibraryConstant{"vbtuesday", 3},
    LibraryConstant{"vbwednesday", 4},
    LibraryConstant{"vbthursday", 5},
    LibraryConstant{"vbfriday", 6},
    LibraryConstant{"vbsaturday", 7},
    LibraryConstant{"vbusesystem", 0},
    LibraryConstant{"vbfirstjan1", 1},
    LibraryConstant{"vbfirstfourdays", 2},
    LibraryConstant{"vbfirstfullweek", 3},
    // FormatDateTime's named formats.
    LibraryConstant{"vbgeneraldate", 0},
    LibraryConstant{"vblongdate", 1},
    LibraryConstant{"vbshortdate", 2},
    LibraryConstant{"vblongtime", 3},
    LibraryConstant{"vbshorttime", 4},
    // File attributes of Dir and GetAttr.
    LibraryConstant{"vbnormal", 0},
    LibraryConstant{"vbreadonly", 1},
    LibraryConstant{"vbhidden", 2},
    LibraryConstant{"vbsystem", 4},
    LibraryConstant{"vbvolume", 8},
    LibraryConstant{"vbdirectory", 16},
    LibraryConstant{"vbarchive", 32},
};

// Answers 0 or the error number of the conversion. Callers test it at once and return it
// unchanged, so that the script sees the conversion's own error; out counts only after a 0.
int TextArg(const Value& v, std::string& out)
{
    return ToText(v, out);
}

// The same contract as TextArg for a 32-bit whole number. Only the conversion is checked here, so
// callers test the range they need, such as a start of at least 1, themselves.
int LongArg(const Value& v, int32_t& out)
{
    return ToLong(v, out);
}

// Int and Fix keep the type of their argument.
int RoundDown(const Value& v, bool fix, Value& out)
{
    // The switch is on the argument's type because whole numbers pass through without going by way
    // of a double, while fractions are rounded in their own precision.
    switch (v.GetType())
    {
    case Type::Empty:
    case Type::Boolean:
    case Type::Integer:
        // The comma makes one statement of two steps: out is assigned first, then 0 is returned.
        // The same form is used throughout for results that end a function early. Empty counts as
        // 0, and a Boolean comes out as an Integer.
        return out = Value::Integer(v.IsEmpty() ? 0 : v.Int()), 0;
    case Type::Long:
        return out = Value::Long(v.Int()), 0;
    case Type::Single:
        // The two functions differ only below zero: for -2.5, floor gives -3 (Int) and trunc gives
        // -2 (Fix).
        return out = Value::Single(fix ? std::trunc(v.Float()) : std::floor(v.Float())), 0;
    // Whatever else converts to a number, such as a Double, a Date or a text with digits, is
    // rounded as a double and answered as a Double.
    default:
    {
        double d = 0;
        if (int err = ToDouble(v, d)) return err;
        out = Value::Double(fix ? std::trunc(d) : std::floor(d));
        return 0;
    }
    }
}

// The result keeps the argument's numeric type, so the whole types need a test for the one value
// whose positive twin does not fit. Types without a case of their own are converted and answered
// as a Double.
int AbsValue(const Value& v, Value& out)
{
    switch (v.GetType())
    {
    case Type::Empty:
    case Type::Boolean:
    case Type::Integer:
    {
        const int32_t i = v.IsEmpty() ? 0 : v.Int();
        // An Integer ends at 32767, so 32768 would not fit. The answer is an overflow error, not a
        // silent change to Long.
        if (i == -32768) return ErrOverflow;
        return out = Value::Integer(std::abs(i)), 0;
    }
    case Type::Long:
        // std::abs of the smallest int32_t is undefined behaviour in C++, so this test has to come
        // before the call.
        if (v.Int() == std::numeric_limits<int32_t>::min()) return ErrOverflow;
        return out = Value::Long(std::abs(v.Int())), 0;
    case Type::Single:
        return out = Value::Single(std::fabs(v.Float())), 0;
    default:
    {
        double d = 0;
        if (int err = ToDouble(v, d)) return err;
        out = Value::Double(std::fabs(d));
        return 0;
    }
    }
}

// Serves the seven functions of one number with a Double result. The argument is converted once,
// the function's own domain is tested, and the result is checked for all of them at the end. Atn
// is the default case, so an id outside this group would be worked out as an arctangent.
int MathFunction(Builtin id, const Value& v, Value& out)
{
    double x = 0;
    if (int err = ToDouble(v, x)) return err;
    double r = 0;
    switch (id)
    {
    case Builtin::Sqr:
        // Sqr and Log test their domain first: a logarithm of 0 would give minus infinity and be
        // reported below as an overflow, where an invalid call is meant.
        if (x < 0) return ErrInvalidCall;
        r = std::sqrt(x);
        break;
    case Builtin::Exp:
        r = std::exp(x);
        break;
    case Builtin::Log:
        if (x <= 0) return ErrInvalidCall;
        r = std::log(x);
        break;
    case Builtin::Sin:
        r = std::sin(x);
        break;
    case Builtin::Cos:
        r = std::cos(x);
        break;
    case Builtin::Tan:
        r = std::tan(x);
        break;
    default:
        r = std::atan(x);
        break;
    }
    // NaN is tested first because isfinite is false for it too, and it would otherwise be reported
    // as an overflow. Exp(1000) shows the second case: the result is infinite, so the script gets
    // ErrOverflow and no infinity reaches its variables.
    if (std::isnan(r)) return ErrInvalidCall;
    if (!std::isfinite(r)) return ErrOverflow;
    out = Value::Double(r);
    return 0;
}

// Left, Right and Mid on the text form of args[0]. Positions and counts are in bytes. A Null text
// is turned away by CallPureBuiltin before it gets here. Counts beyond the text are cut to what is
// there; negative ones are an invalid call.
int Substring(Builtin id, std::span<Value> args, Value& out)
{
    std::string s;
    if (int err = TextArg(args[0], s)) return err;
    int32_t n = 0;
    if (id == Builtin::Mid)
    {
        int32_t start = 0;
        if (int err = LongArg(args[1], start)) return err;
        if (start < 1) return ErrInvalidCall;
        // Without a third argument the length is that of the whole text, which reaches to the end
        // from any start.
        int64_t len = int64_t(s.size());
        if (args.size() == 3)
        {
            if (int err = LongArg(args[2], n)) return err;
            if (n < 0) return ErrInvalidCall;
            len = n;
        }
        // A start past the end is no error and gives an empty text. The test also protects substr
        // below, which throws when its position lies beyond the text.
        if (size_t(start) > s.size()) return out = Value::String(std::string()), 0;
        // Script positions count from 1, substr's from 0: Mid("hello", 2, 3) takes substr(1, 3),
        // which is "ell". The length may still reach past the end here, as substr stops there by
        // itself.
        out = Value::String(s.substr(size_t(start - 1), size_t(std::min<int64_t>(len, int64_t(s.size())))));
        return 0;
    }
    if (int err = LongArg(args[1], n)) return err;
    if (n < 0) return ErrInvalidCall;
    // Right subtracts the count from the size, both unsigned, so a larger count would wrap round.
    // Cut to the size, Right("abc", 5) starts at 0 and gives "abc".
    const size_t count = std::min(size_t(n), s.size());
    out = Value::String(id == Builtin::Left ? s.substr(0, count) : s.substr(s.size() - count));
    return 0;
}

// The Mid statement: the characters of the text variable from start on are overwritten
// by those of the new text, no more than length of them and never past its end, so
// that the variable keeps its length.
int ReplaceInPlace(std::span<Value> args)
{
    // The first argument has to be a reference, because the new text is written back into the
    // variable and not returned. Any other value gives ErrSubscript.
    Value* target = args[0].GetType() == Type::Ref ? args[0].Target() : nullptr;
    if (!target) return ErrSubscript;
    if (target->IsNull() || args[3].IsNull()) return ErrInvalidUseOfNull;
    std::string s, with;
    if (int err = TextArg(*target, s)) return err;
    if (int err = TextArg(args[3], with)) return err;
    int32_t start = 0;
    if (int err = LongArg(args[1], start)) return err;
    size_t count = with.size();
    // This statement takes four arguments by its table row, so a length left out shows as Empty
    // rather than as a missing argument; then the new text's own size is the limit.
    if (!args[2].IsEmpty())
    {
        int32_t n = 0;
        if (int err = LongArg(args[2], n)) return err;
        if (n < 0) return ErrInvalidCall;
        count = std::min(count, size_t(n));
    }
    // Unlike the Mid function, a start past the end is an error here, since there would be nothing
    // to overwrite. It also keeps the subtraction on the next line from wrapping.
    if (start < 1 || size_t(start) > s.size()) return ErrInvalidCall;
    // With "abcdef", start 5 and new text "XYZ", only 6 - 4 = 2 characters are left, so count
    // drops from 3 to 2 and the variable becomes "abcdXY".
    count = std::min(count, s.size() - size_t(start - 1));
    s.replace(size_t(start - 1), count, with, 0, count);
    Value v = Value::String(std::move(s));
    // A variable declared with a type gets the text converted to that type. The conversion runs on
    // v, and the variable is assigned only afterwards, so a failed one leaves its old value in
    // place.
    const DeclType decl = args[0].TargetDecl();
    if (decl.Base != Type::Empty)
        if (int err = Coerce(v, decl)) return err;
    *target = std::move(v);
    return 0;
}

// FindText and CompareMode are defined further down with Replace and Split; the two InStr
// functions need them earlier.
size_t FindText(std::string_view hay, std::string_view needle, size_t from, bool text);
int CompareMode(std::span<Value> args, size_t at, bool& text);

// InStr([start, ]text, find[, compare]): a compare mode needs the start before it.
int InString(std::span<Value> args, Value& out)
{
    // Holds the place of the text argument: with three or four arguments the start comes first and
    // the others move up by one.
    int32_t start = 1;
    size_t first = 0;
    if (args.size() >= 3)
    {
        // A Null start is an error, whereas a Null text or search text, tested below, makes the
        // answer Null.
        if (args[0].IsNull()) return ErrInvalidUseOfNull;
        if (int err = LongArg(args[0], start)) return err;
        if (start < 1) return ErrInvalidCall;
        first = 1;
    }
    bool text = false;
    // The mode can only be the fourth argument. With three arguments index 3 does not exist, and
    // CompareMode then chooses the exact comparison.
    if (int err = CompareMode(args, 3, text)) return err;
    if (args[first].IsNull() || args[first + 1].IsNull()) return out = Value::Null(), 0;
    std::string hay, needle;
    if (int err = TextArg(args[first], hay)) return err;
    if (int err = TextArg(args[first + 1], needle)) return err;
    // A start beyond the text finds nothing, with one exception: an empty search text is found
    // right behind the last character. For "abc" a start of 4 answers 4, and a start of 5 answers
    // 0.
    if (size_t(start) > hay.size())
        return out = Value::Long(needle.empty() && size_t(start) == hay.size() + 1 ? start : 0), 0;
    if (needle.empty()) return out = Value::Long(start), 0;
    // The search counts from 0 and the script from 1, so one is taken off the start and added to
    // the hit. That leaves 0 free to mean "not found".
    const size_t at = FindText(hay, needle, size_t(start - 1), text);
    out = Value::Long(at == std::string::npos ? 0 : int32_t(at + 1));
    return 0;
}

// InStrRev(text, find[, start[, compare]]): the last match that ends at or before
// start (-1: the end of the text).
int InStringReverse(std::span<Value> args, Value& out)
{
    if (args[0].IsNull() || args[1].IsNull()) return out = Value::Null(), 0;
    std::string hay, needle;
    if (int err = TextArg(args[0], hay)) return err;
    if (int err = TextArg(args[1], needle)) return err;
    int32_t start = -1;
    if (args.size() > 2)
        if (int err = LongArg(args[2], start)) return err;
    // -1 is the only negative start allowed. A start of 0 is refused because positions count from
    // 1.
    if (start == 0 || start < -1) return ErrInvalidCall;
    bool text = false;
    if (int err = CompareMode(args, 3, text)) return err;
    const size_t end = start == -1 ? hay.size() : size_t(start);
    // A start past the end is not cut back to the end: the answer is 0, even where the text does
    // hold a match.
    if (end > hay.size()) return out = Value::Long(0), 0;
    if (needle.empty()) return out = Value::Long(int32_t(end)), 0;
    // Here at is the end of the candidate match and moves left, so the first hit is the last
    // match. An empty search text has been answered above, so the loop ends before at could fall
    // below 0. InStrRev("abcabc", "bc", 5) tries the ends 5 and 4 without success, then finds "bc"
    // ending at 3 and answers 2.
    for (size_t at = end; at >= needle.size(); --at)
    {
        const size_t from = at - needle.size();
        // The slice is exactly as long as the search text, so FindText can only answer 0 or npos.
        // It is used here for its choice between exact and case-blind comparison.
        if (FindText(std::string_view(hay).substr(from, needle.size()), needle, 0, text) == 0)
            return out = Value::Long(int32_t(from + 1)), 0;
    }
    out = Value::Long(0);
    return 0;
}

// Round(x[, digits]): half to even at the last digit kept; the type stays a number's.
int RoundNumber(std::span<Value> args, Value& out)
{
    // A Null number gives Null before the digits are looked at, so a bad digit count beside a Null
    // raises no error.
    if (args[0].IsNull()) return out = Value::Null(), 0;
    int32_t digits = 0;
    if (args.size() > 1)
        if (int err = LongArg(args[1], digits)) return err;
    if (digits < 0 || digits > 22) return ErrInvalidCall;
    double x = 0;
    if (int err = ToDouble(args[0], x)) return err;
    const double scale = std::pow(10.0, digits);
    const double scaled = x * scale;
    // Rounding works on the number scaled up: 0.125 to two digits becomes 12.5, goes to the even
    // 12 and comes back as 0.12. If scaling overflows to infinity, the number is so large that it
    // has no digits after the point, and x is kept as it is.
    const double r = std::isfinite(scaled) ? RoundEven(scaled) / scale : x;
    switch (args[0].GetType())
    {
    case Type::Empty:
    case Type::Boolean:
    case Type::Integer:
    case Type::Long:
        // Whole numbers have nothing after the point, so the argument is answered unchanged and a
        // Long never passes through the rounded double. Empty becomes the Integer 0.
        out = args[0].IsEmpty() ? Value::Integer(0) : args[0];
        return 0;
    case Type::Single:
        out = Value::Single(float(r));
        return 0;
    default:
        out = Value::Double(r);
        return 0;
    }
}

// FormatNumber, FormatPercent and FormatCurrency: digits after the point (-1: two),
// a leading zero, parentheses for negatives and digit groups (-2: as the desktop has
// them: a leading zero, groups, parentheses for currency only).
int FormatNumbered(Builtin id, std::span<Value> args, Value& out)
{
    // Does no formatting of its own: the options are turned into a pattern, which FormatValue then
    // applies. Rounding, grouping and the sign thus behave as they do in Format.
    if (args[0].IsNull()) return out = Value::Null(), 0;
    // In argument order: digits, leading zero, parentheses, groups. An argument that is missing or
    // Empty leaves the default standing, so a script can skip one and still set a later one.
    int32_t option[4] = {-1, -2, -2, -2};
    for (size_t i = 1; i < args.size() && i <= 4; ++i)
        if (!args[i].IsEmpty())
            if (int err = LongArg(args[i], option[i - 1])) return err;
    if (option[0] < -1 || option[0] > 99) return ErrInvalidCall;
    double x = 0;
    if (int err = ToDouble(args[0], x)) return err;
    const int digits = option[0] == -1 ? 2 : option[0];
    // -2 counts as yes here and for the groups simply because it is not zero. The parentheses need
    // a test of their own, as their default depends on the function.
    const bool leading = option[1] != 0;
    const bool parens = option[2] == -2 ? id == Builtin::FormatCurrency : option[2] != 0;
    const bool groups = option[3] != 0;
    // Only the last place before the point differs: "0" shows a zero for numbers below 1, "#"
    // shows nothing there, so 0.5 comes out as "0.50" or ".50".
    std::string pattern = groups ? (leading ? "#,##0" : "#,###") : (leading ? "0" : "#");
    if (digits > 0) pattern += "." + std::string(size_t(digits), '0');
    if (id == Builtin::FormatPercent) pattern += "%";
    if (id == Builtin::FormatCurrency) pattern = "$" + pattern;
    // Added last, so that the negative section repeats the "$" or "%" already in place.
    // FormatCurrency(-1234.5) with its defaults builds "$#,##0.00;($#,##0.00)" and gives
    // "($1,234.50)".
    if (parens) pattern += ";(" + pattern + ")";
    std::string s;
    if (int err = FormatValue(Value::Double(x), pattern, s)) return err;
    out = Value::String(std::move(s));
    return 0;
}

// Writes the two's complement bits, so a negative number has no minus sign. The argument's type
// sets the width: the Integer -1 gives FFFF, the Long -1 gives FFFFFFFF.
int HexText(const Value& v, Value& out)
{
    int32_t n = 0;
    if (int err = ToLong(v, n)) return err;
    const bool narrow = v.GetType() == Type::Integer || v.GetType() == Type::Boolean ||
                        (v.GetType() != Type::Long && n >= -32768 && n <= 32767 && v.IsEmpty());
    // ToLong has widened a 16-bit number with copies of its sign bit; the casts cut those off
    // again before the digits are made.
    const uint32_t bits = narrow ? uint32_t(uint16_t(int16_t(n))) : uint32_t(n);
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, bits, 16);
    // to_chars writes no closing NUL, so its end pointer marks where the text stops. It writes
    // lower-case letters, which the loop after it turns to upper case.
    std::string s(buf, res.ptr);
    for (char& c : s)
        c = UpperAscii(c);
    out = Value::String(std::move(s));
    return 0;
}

// Text is accepted when it reads as a number and is then treated as a Double; Empty counts as 0.
// Anything that is not numeric after that is a type mismatch.
int StrText(const Value& v, Value& out)
{
    Value n = v;
    if (n.IsString())
    {
        double d = 0;
        if (int err = ParseNumberText(n.Str(), d)) return err;
        n = Value::Double(d);
    }
    if (!n.IsNumeric() && !n.IsEmpty()) return ErrTypeMismatch;
    std::string s = FormatNumber(n.IsEmpty() ? Value::Integer(0) : n);
    // The place of the sign is kept: a number without a minus gets a blank in front, so 5 gives "
    // 5" and -5 gives "-5".
    if (s.empty() || s[0] != '-') s.insert(s.begin(), ' ');
    out = Value::String(std::move(s));
    return 0;
}

// A number as decimal digits: digits d[0..] with the decimal point after `point`
// of them (point may be negative or beyond the digits), 15 significant digits.
struct Decimal
{
    // 1234.5 is held as "12345" followed by zeros with Point 4. 0.05 is held as "5" followed by
    // zeros with Point -1, meaning that one zero stands between the decimal point and the first
    // digit.
    std::string Digits;
    int Point = 0;
    bool Negative = false;
};

// Takes the digits from the scientific text of the number, so that later rounding works on decimal
// digits and not on binary fractions.
Decimal ToDecimal(double x)
{
    Decimal d;
    // A negative zero counts as plain zero, otherwise it could be shown as "-0".
    d.Negative = std::signbit(x) && x != 0;
    x = std::fabs(x);
    if (x == 0)
    {
        // Zero has no first significant digit, so it is written as one digit before the point.
        d.Digits = "0";
        d.Point = 1;
        return d;
    }
    char buf[64];
    // One digit before the point and 14 after it make the 15. Rounding there hides binary noise:
    // 0.1 + 0.2 comes out as a 3 followed by zeros.
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    std::string_view s(buf, size_t(res.ptr - buf));
    const size_t e = s.find('e');
    int exp = 0;
    // from_chars accepts a minus but no plus, so a "+" after the "e" has to be stepped over.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    for (char c : s.substr(0, e))
        if (c != '.') d.Digits += c;
    // 1234.5 is written 1.2345e+03; an exponent of 3 means four digits before the point.
    d.Point = exp + 1;
    return d;
}

// Keeps `decimals` digits after the point, rounding half away from zero.
void RoundDecimal(Decimal& d, int decimals)
{
    // The number of digits to keep, counted from the first one. It is negative when even the first
    // digit lies more than one place beyond the last place shown, as for 0.004 to one decimal
    // (Point -2, keep -1); that is zero.
    const int keep = d.Point + decimals;
    if (keep < 0)
    {
        d.Digits = "0";
        d.Point = 1;
        return;
    }
    if (size_t(keep) >= d.Digits.size()) return;
    // keep may be 0, when the first digit only decides the rounding. 0.06 to one decimal has Point
    // -1, so no digit is kept, but the 6 rounds up and the step below inserts a 1, giving 0.1.
    const bool up = d.Digits[size_t(keep)] >= '5';
    d.Digits.resize(size_t(keep));
    if (up)
    {
        int i = keep - 1;
        // Carries leftward: nines turn to 0 until another digit can take the one. If none can, a
        // new digit goes in front and the point moves. 9.99 to one decimal becomes "99", then
        // "00", then "100" with Point 2, which is 10.0.
        for (; i >= 0; --i)
        {
            if (d.Digits[size_t(i)] == '9')
                d.Digits[size_t(i)] = '0';
            else
            {
                ++d.Digits[size_t(i)];
                break;
            }
        }
        if (i < 0)
        {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Point;
        }
    }
    // Reached when nothing was kept and nothing rounded up, as for 0.04 to one decimal. Digits is
    // never left empty, which the callers' loops and zero tests count on.
    if (d.Digits.empty())
    {
        d.Digits = "0";
        d.Point = 1;
    }
}

// The digits of a pattern part: the placeholders "0" (always shown) and "#" (shown
// when needed).
int Placeholders(std::string_view part, bool zerosOnly = false)
{
    // Both counts matter to callers: all places are the most digits shown, the zeros alone the
    // fewest. "#,##0" has four places and one zero; the comma is not counted.
    return int(std::count(part.begin(), part.end(), '0') +
               (zerosOnly ? 0 : std::count(part.begin(), part.end(), '#')));
}

// |x| by a scientific pattern "0.00E+00": as many digits before the point as the
// pattern has places there, the exponent after the letter as the pattern writes it
// ("E+" and "e+" always with its sign, "E-" and "e-" only with a minus), with at least
// as many digits as its zeros. letter: where the "E" stands in the pattern.
std::string Scientific(double x, std::string_view pattern, size_t letter)
{
    // Expects a sign character right after the letter, as the exponent's places are read from two
    // characters on. FormatSection checks that before it calls. The sign of x is ignored here and
    // written by FormatSection.
    const std::string_view mantissa = pattern.substr(0, letter);
    const std::string_view exponent = pattern.substr(letter + 2);
    const size_t dot = mantissa.find('.');
    const std::string_view intPart = mantissa.substr(0, dot);
    const std::string_view fracPart =
        dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
    // At least one digit stands before the point even if the pattern has no place there, as in
    // ".00E+00".
    const int intPlaces = std::max(Placeholders(intPart), 1);
    const int maxFrac = Placeholders(fracPart), minFrac = Placeholders(fracPart, true);

    Decimal d = ToDecimal(std::fabs(x));
    int exp = 0;
    if (d.Digits.find_first_not_of('0') != std::string::npos)
    {
        // Rounded to the places shown; a carry ("9.999" to "10.00") moves the exponent.
        RoundDecimal(d, intPlaces + maxFrac - d.Point);
        // The exponent is what is left after intPlaces digits have been put before the point. For
        // 12345 by "0.00E+00", three digits "123" are kept, Point is 5, the exponent 4, and the
        // result "1.23E+04".
        exp = d.Point - intPlaces;
    }
    else
        d.Digits.clear();
    // Makes the digits exactly as long as the pattern's places. It drops the extra digit a carry
    // has added ("1000" to "100" for 9.999 by "0.00E+00") and fills the emptied digits of a zero.
    d.Digits.resize(size_t(intPlaces + maxFrac), '0');
    std::string out = d.Digits.substr(0, size_t(intPlaces));
    std::string frac = d.Digits.substr(size_t(intPlaces));
    // Only "#" places may lose a trailing zero; those marked "0" stay.
    while (int(frac.size()) > minFrac && frac.back() == '0')
        frac.pop_back();
    if (dot != std::string_view::npos) out += '.' + frac;
    out += pattern[letter];
    if (exp < 0)
        out += '-';
    else if (pattern[letter + 1] == '+')
        out += '+';
    std::string digits = std::to_string(std::abs(exp));
    const int minExp = Placeholders(exponent, true);
    // The places only widen the exponent. One with more digits than zeros in the pattern is
    // written in full.
    if (int(digits.size()) < minExp) digits.insert(0, size_t(minExp) - digits.size(), '0');
    return out + digits;
}

// Formats one number by one section of a pattern. The part from the first to the last of "0", "#"
// and "." is the core that the digits fill; what stands outside is literal text. showSign is set
// for the section that serves negative numbers without one of their own: a minus then goes before
// the prefix, while the other sections write their own marks.
std::string FormatSection(double x, std::string_view pattern, bool showSign)
{
    // Literal text before and after the digit placeholders stays where it is.
    size_t first = pattern.find_first_of("0#.");
    size_t last = pattern.find_last_of("0#.");
    if (first == std::string_view::npos) return std::string(pattern);
    std::string prefix, suffix;
    // Takes the marks off literal text: a backslash lets the next character through as it is, and
    // quotes vanish around theirs. A lone backslash at the end is kept, and an unclosed quote runs
    // to the end of the part.
    auto literal = [](std::string_view part)
    {
        std::string out;
        for (size_t i = 0; i < part.size(); ++i)
        {
            if (part[i] == '\\' && i + 1 < part.size())
                out += part[++i];
            else if (part[i] == '"')
            {
                const size_t end = part.find('"', i + 1);
                out +=
                    part.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
                i = end == std::string_view::npos ? part.size() : end;
            }
            else
                out += part[i];
        }
        return out;
    };
    prefix = literal(pattern.substr(0, first));
    suffix = literal(pattern.substr(last + 1));
    const std::string_view core = pattern.substr(first, last - first + 1);
    // The number is scaled before its digits are taken, so rounding applies to the percentage. The
    // sign itself stays in the literal text: 0.256 by "0.0%" gives "25.6%".
    if (pattern.find('%') != std::string_view::npos) x *= 100;
    // An "E" makes the section scientific only with a "+" or "-" behind it; other ones are passed
    // over and the search goes on.
    for (size_t e = core.find_first_of("Ee"); e != std::string_view::npos;
         e = core.find_first_of("Ee", e + 1))
        if (e + 1 < core.size() && (core[e + 1] == '+' || core[e + 1] == '-'))
        {
            const Decimal d = ToDecimal(x);
            const bool allZero = d.Digits.find_first_not_of('0') == std::string::npos;
            // Scientific writes the size only, so the minus is put here, in front of the prefix.
            return (showSign && d.Negative && !allZero ? "-" : "") + prefix + Scientific(x, core, e) + suffix;
        }
    const size_t dot = core.find('.');
    const std::string_view intPart = core.substr(0, dot);
    const std::string_view fracPart =
        dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
    const int minInt = Placeholders(intPart, true);
    // A comma anywhere before the point switches grouping on; how many there are and where they
    // stand makes no difference.
    const bool group = intPart.find(',') != std::string_view::npos;
    const int maxFrac = Placeholders(fracPart), minFrac = Placeholders(fracPart, true);

    Decimal d = ToDecimal(x);
    // Rounding comes before the digits are split at the point, so a carry can still lengthen the
    // whole part: 999.999 by "#,##0.00" becomes 1,000.00.
    RoundDecimal(d, maxFrac);
    std::string intDigits, fracDigits;
    // A number may have more places before the point than digits held. 1e20 has 15 digits and
    // Point 21, so six zeros are added.
    for (int i = 0; i < d.Point; ++i)
        intDigits += i < int(d.Digits.size()) ? d.Digits[size_t(i)] : '0';
    // Below 0.1 the digits start after -Point zeros, which the first places give.
    for (int i = d.Point; i < int(d.Digits.size()); ++i)
        fracDigits += i >= 0 ? d.Digits[size_t(i)] : '0';
    if (fracDigits.size() < size_t(maxFrac)) fracDigits.append(size_t(maxFrac) - fracDigits.size(), '0');
    // Places marked "#" are dropped when they would end in zeros, but never more than leaves the
    // minimum. 1.5 by "0.0##" is first filled to "500" and then cut to "5".
    while (int(fracDigits.size()) > minFrac && !fracDigits.empty() && fracDigits.back() == '0')
        fracDigits.pop_back();
    // Leading zeros go first and the pattern's minimum is put back after, so zero has no digit by
    // "#" and one by "0". If nothing but zeros is found, npos is limited to the size and
    // everything is erased.
    intDigits.erase(0, std::min(intDigits.find_first_not_of('0'), intDigits.size()));
    if (int(intDigits.size()) < minInt) intDigits.insert(0, size_t(minInt) - intDigits.size(), '0');
    // Inserted from the right, so that the positions still to come do not shift: 1234567 becomes
    // "1234,567" and then "1,234,567".
    if (group && intDigits.size() > 3)
        for (int i = int(intDigits.size()) - 3; i > 0; i -= 3)
            intDigits.insert(size_t(i), 1, ',');

    // Judged by the digits shown and not by x, so that -0.001 by "0.00" gives "0.00" without a
    // minus. The comma is allowed for because grouping has already run.
    const bool allZero = intDigits.find_first_not_of("0,") == std::string::npos &&
                         fracDigits.find_first_not_of('0') == std::string::npos;
    std::string out;
    if (showSign && d.Negative && !allZero) out += '-';
    out += prefix;
    out += intDigits;
    // The point is written whenever the pattern has one, even if no digit is left after it.
    if (dot != std::string_view::npos) out += '.' + fracDigits;
    out += suffix;
    return out;
}

// Only ASCII letters are folded; bytes above 127 have to match exactly. The size test comes first
// because the loop reads both texts by one index.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Year, Month, Day, Hour, Minute, Second and Weekday, in the library's order.
int DatePart(Builtin id, const Value& v, Value& out)
{
    // The part is picked by the id's distance from Year, so the seven ids must stay together and
    // in the order of parts; this catches a changed distance between first and last at build time.
    // The script's own DatePart function is served by DatePartOf and not here.
    static_assert(int(Builtin::Weekday) - int(Builtin::Year) == 6);
    // Coerce changes its value in place, so the work is done on a copy of the argument.
    Value d = v;
    if (int err = Coerce(d, DeclType{Type::Date, -1})) return err;
    const DateParts p = PartsOfDate(d.Dbl());
    const int parts[7] = {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Weekday};
    out = Value::Integer(parts[int(id) - int(Builtin::Year)]);
    return 0;
}

// The needle in hay from `from`; text: case-blind, the text-compare mode (1) of Replace
// and Split.
size_t FindText(std::string_view hay, std::string_view needle, size_t from, bool text)
{
    // Exact search is left to the standard library. The other mode compares at each position, so
    // it can cost the product of both lengths. Adding in the loop's condition, where hay.size() -
    // needle.size() could wrap, makes a search text longer than the text end at once with npos.
    if (!text) return hay.find(needle, from);
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (EqualsNoCase(hay.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

// Reads the optional compare mode at index at. When the call has no such argument, text is false
// and the comparison exact.
int CompareMode(std::span<Value> args, size_t at, bool& text)
{
    text = false;
    if (args.size() <= at) return 0;
    int32_t mode = 0;
    if (int err = LongArg(args[at], mode)) return err;
    if (mode < -1 || mode > 2) return ErrInvalidCall;
    // Only mode 1 ignores case. The other modes let through, -1, 0 and 2, all compare exactly.
    text = mode == 1;
    return 0;
}

int ReplaceText(std::span<Value> args, Value& out)
{
    std::string s, find, with;
    if (int err = TextArg(args[0], s)) return err;
    if (int err = TextArg(args[1], find)) return err;
    if (int err = TextArg(args[2], with)) return err;
    int32_t start = 1, count = -1;
    if (args.size() > 3)
        if (int err = LongArg(args[3], start)) return err;
    if (args.size() > 4)
        if (int err = LongArg(args[4], count)) return err;
    bool text = false;
    if (int err = CompareMode(args, 5, text)) return err;
    // A count of -1 means no limit, while 0 is allowed and replaces nothing.
    if (start < 1 || count < -1) return ErrInvalidCall;
    // The result starts at `start`: what lies before it is dropped.
    if (size_t(start) > s.size()) return out = Value::String(std::string()), 0;
    const std::string_view rest = std::string_view(s).substr(size_t(start - 1));
    std::string result;
    size_t at = 0;
    // An empty search text would be found at the same place for ever, so it ends the loop before
    // the first search and the text comes back unreplaced.
    for (int32_t done = 0; !find.empty() && (count < 0 || done < count); ++done)
    {
        const size_t hit = FindText(rest, find, at, text);
        if (hit == std::string_view::npos) break;
        result.append(rest.substr(at, hit - at));
        // Tested before the new text is added, as a short text with many hits can grow far beyond
        // its first size.
        if (result.size() + with.size() > MaxStringBytes) return ErrOutOfMemory;
        result += with;
        // The search goes on behind the hit in the old text, so what was put in is never searched
        // again and matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
        at = hit + find.size();
    }
    result.append(rest.substr(at));
    out = Value::String(std::move(result));
    return 0;
}

// A one-dimensional array from 0 of the values; none gives an array without elements
// (UBound -1).
Value ArrayOf(std::vector<Value> values, Type elem)
{
    // Memory is reserved before anything is allocated. Failure is thrown as a ScriptError and not
    // returned, so Split and Array can leave by an exception as well as by an error number. The
    // size is read here and for the bounds before values is moved away.
    if (!ReserveMemory(values.size() * sizeof(Value))) throw ScriptError{ErrOutOfMemory};
    auto* a = new ArrayRep;
    a->Elem = DeclType{elem, -1};
    a->Bounds = {ArrayBound{0, int32_t(values.size())}};
    // The raw pointer goes into a Value before the elements are moved in through it; nothing in
    // this function deletes it.
    Value result = Value::FromArray(a);
    a->Data = std::move(values);
    return result;
}

int SplitText(std::span<Value> args, Value& out)
{
    std::string s, delim = " ";
    if (int err = TextArg(args[0], s)) return err;
    if (args.size() > 1)
        if (int err = TextArg(args[1], delim)) return err;
    int32_t limit = -1;
    if (args.size() > 2)
        if (int err = LongArg(args[2], limit)) return err;
    bool text = false;
    if (int err = CompareMode(args, 3, text)) return err;
    if (limit < -1) return ErrInvalidCall;
    std::vector<Value> parts;
    // An empty text or a limit of 0 gives an array without elements. Any other call gives at least
    // one.
    if (!s.empty() && limit != 0)
    {
        size_t at = 0;
        // Stops one piece short of the limit, so that the last piece takes all the rest:
        // Split("a,b,c", ",", 2) gives "a" and "b,c". An empty delimiter never splits, and the
        // whole text is the one piece.
        while (!delim.empty() && (limit < 0 || int32_t(parts.size()) < limit - 1))
        {
            const size_t hit = FindText(s, delim, at, text);
            if (hit == std::string::npos) break;
            parts.push_back(Value::String(std::string_view(s).substr(at, hit - at)));
            at = hit + delim.size();
        }
        // Runs even when at has reached the end, so a delimiter at the end of the text leaves an
        // empty last piece: "a," gives "a" and "".
        parts.push_back(Value::String(std::string_view(s).substr(at)));
    }
    out = ArrayOf(std::move(parts), Type::String);
    return 0;
}

int JoinText(std::span<Value> args, Value& out)
{
    // Takes an array of exactly one dimension; anything else is a type mismatch. The elements may
    // be of any type that converts to text.
    if (!args[0].IsArray()) return ErrTypeMismatch;
    const ArrayRep& a = *args[0].Array();
    if (a.Bounds.size() != 1) return ErrTypeMismatch;
    std::string delim = " ", result, piece;
    if (args.size() > 1)
        if (int err = TextArg(args[1], delim)) return err;
    for (size_t i = 0; i < a.Data.size(); ++i)
    {
        if (int err = TextArg(a.Data[i], piece)) return err;
        // The total is tested before each piece is added, so the result never passes
        // MaxStringBytes. The delimiter goes before every piece but the first, and an array
        // without elements gives an empty text.
        if (result.size() + piece.size() + delim.size() > MaxStringBytes) return ErrOutOfMemory;
        if (i > 0) result += delim;
        result += piece;
    }
    out = Value::String(std::move(result));
    return 0;
}

// VarType's numbers; an array is 8192 plus its elements' number (12 for Variants).
int32_t VarTypeNumber(Type t)
{
    // The numbers are those of the constants vbInteger, vbLong and so on in the table above, so
    // that a script can compare against them. Empty falls to the default 0; arrays are dealt with
    // in VarTypeOf.
    switch (t)
    {
    case Type::Integer:
        return 2;
    case Type::Long:
        return 3;
    case Type::Single:
        return 4;
    case Type::Double:
        return 5;
    case Type::Date:
        return 7;
    case Type::Null:
        return 1;
    case Type::String:
        return 8;
    case Type::Boolean:
        return 11;
    case Type::Record:
        return 36;
    default:
        return 0;
    }
}

int32_t VarTypeOf(const Value& v)
{
    if (!v.IsArray()) return VarTypeNumber(v.GetType());
    const Type e = v.Array()->Elem.Base;
    // An array of Long gives 8192 + 3 = 8195, the String array from Split 8200. An element type of
    // Empty marks an array of Variants, and for that 12 stands in place of the plain 0.
    return 8192 + (e == Type::Empty ? 12 : VarTypeNumber(e));
}

// A record answers with the name of its own type. An array answers with its element type and "()",
// so the array made by Array is "Variant()".
std::string TypeNameOf(const Value& v)
{
    switch (v.GetType())
    {
    case Type::Empty:
        return "Empty";
    case Type::Record:
        return v.Record()->Def().Name;
    case Type::Array:
    {
        const ArrayRep& a = *v.Array();
        // A record's name is looked up only when the array carries the list of record types and
        // its id lies within it. Otherwise the general name of the element type is used.
        if (a.Elem.Base == Type::Record && a.Records && a.Elem.RecordId >= 0 &&
            size_t(a.Elem.RecordId) < a.Records->size())
            return (*a.Records)[size_t(a.Elem.RecordId)].Name + "()";
        return std::string(a.Elem.Base == Type::Empty ? "Variant" : TypeName(a.Elem.Base)) + "()";
    }
    default:
        return TypeName(v.GetType());
    }
}

// One value as Write # puts it: text in quotes, numbers as Str gives them without
// the sign's blank, #TRUE# and #FALSE#, dates as #yyyy-mm-dd hh:mm:ss#, nothing for
// Empty.
int WriteField(const Value& v, std::string& out)
{
    // Appends to out, which already holds the earlier fields of the line; it must not clear it.
    // The commas come from the WriteFields case.
    switch (v.GetType())
    {
    case Type::Empty:
        return 0;
    case Type::String:
        out += '"' + v.Str() + '"';
        return 0;
    case Type::Boolean:
        out += v.Int() ? "#TRUE#" : "#FALSE#";
        return 0;
    case Type::Date:
    {
        const DateParts p = PartsOfDate(v.Dbl());
        char buf[48];
        // The time is left out when hour, minute and second are all zero, so a date at midnight is
        // written as a day only.
        if (p.Hour || p.Minute || p.Second)
            std::snprintf(buf, sizeof buf, "#%04d-%02d-%02d %02d:%02d:%02d#", p.Year, p.Month, p.Day, p.Hour,
                          p.Minute, p.Second);
        else
            std::snprintf(buf, sizeof buf, "#%04d-%02d-%02d#", p.Year, p.Month, p.Day);
        out += buf;
        return 0;
    }
    default:
    {
        // Converted into a text of its own and then appended, so that a failed conversion adds
        // nothing to the line.
        std::string s;
        if (int err = ToText(v, s)) return err;
        out += s;
        return 0;
    }
    }
}

} // namespace

// Expects the name in lower case and its type character apart in suffix. With "$" the rows that
// carry it in their name are tried first, so "date" finds "date$" and not "date". After that a "$"
// is accepted only where the row allows it, as for "left" but not for "len"; other type characters
// find nothing. The pointer stays valid, as it points into the constant table.
const BuiltinInfo* FindBuiltin(std::string_view lowerName, char suffix)
{
    // "Date$" and "Time$" are functions of their own.
    if (suffix == '$')
        for (const BuiltinInfo& b : Builtins)
            if (b.Name.size() == lowerName.size() + 1 && b.Name.back() == '$' &&
                b.Name.starts_with(lowerName))
                return &b;
    for (const BuiltinInfo& b : Builtins)
        if (b.Name == lowerName) return (suffix == 0 || (suffix == '$' && b.TextSuffix)) ? &b : nullptr;
    return nullptr;
}

// Searches by id from the top. An id that has no row answers the first one, "abs", so the result
// is always a real entry and cannot show that the id is unknown.
const BuiltinInfo& BuiltinOf(Builtin id)
{
    for (const BuiltinInfo& b : Builtins)
        if (b.Id == id) return b;
    return Builtins[0];
}

// Expects a lower-case name. value is changed only when the answer is true.
bool FindLibraryConstant(std::string_view lowerName, Value& value)
{
    if (lowerName == "empty" || lowerName == "null")
    {
        // These two are values of their own kind, neither number nor text, so they cannot stand in
        // the Constants table.
        value = lowerName == "null" ? Value::Null() : Value();
        return true;
    }
    for (const LibraryConstant& c : Constants)
    {
        if (c.Name != lowerName) continue;
        // Text is asked first, because Number is 0 for every text constant. Of the numbers, 8192
        // comes out as an Integer, while vbobjecterror lies below -32768 and needs a Long.
        if (c.Text)
            value = Value::String(std::string_view(c.Text, c.TextLength));
        else if (c.Number >= -32768 && c.Number <= 32767)
            value = Value::Integer(c.Number);
        else
            value = Value::Long(c.Number);
        return true;
    }
    return false;
}

namespace
{

// Yes/No, True/False and On/Off: a number's truth as a word pair.
bool FormatTruth(double x, std::string_view pattern, std::string& out)
{
    // The first column is the format's name, then the words for non-zero and for zero. out is
    // written only when the name matches; otherwise the caller goes on with the pattern.
    static const char* const pairs[][3] = {
        {"yes/no", "Yes", "No"}, {"true/false", "True", "False"}, {"on/off", "On", "Off"}};
    for (const auto& p : pairs)
        if (EqualsNoCase(pattern, p[0]))
        {
            out = x != 0 ? p[1] : p[2];
            return true;
        }
    return false;
}

// Where the pattern's text outside quotes and backslashes holds one of chars; stops
// at the end of the first section.
bool PatternHas(std::string_view pattern, std::string_view chars)
{
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = pattern[i];
        // Skips the character after a backslash and, below, everything up to the closing quote, as
        // both are literal text. If a quote is not closed, the rest is literal and nothing more
        // can be found.
        if (c == '\\')
            ++i;
        else if (c == '"')
        {
            i = pattern.find('"', i + 1);
            if (i == std::string_view::npos) return false;
        }
        else if (c == ';')
            return false;
        else if (chars.find(c) != std::string_view::npos)
            return true;
    }
    return false;
}

// A text pattern: the places "@" (a character or a blank) and "&" (a character or
// nothing), or only the case marks "<" and ">" where no digit or date stands.
bool IsTextPattern(std::string_view pattern)
{
    if (PatternHas(pattern, "@&")) return true;
    // A case mark alone is not enough, since "<" or ">" may stand as literal text beside digits or
    // dates; such patterns are left to the number and date paths.
    return PatternHas(pattern, "<>") && !PatternHas(pattern, "0#") && !IsDatePattern(pattern);
}

// Text by a text pattern: ">" upper case, "<" lower case; the places fill from the
// right, or from the left after "!"; characters beyond the places go before the first
// (after the last, from the left). A second section serves empty text.
std::string FormatText(std::string text, std::string_view pattern)
{
    std::vector<std::string_view> sections;
    for (size_t start = 0;;)
    {
        const size_t semi = pattern.find(';', start);
        sections.push_back(pattern.substr(start, semi == std::string_view::npos ? semi : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    // Decided before any case mark or place is handled, and only by whether the text is empty;
    // sections after the second are never used.
    if (text.empty() && sections.size() > 1)
        pattern = sections[1];
    else
        pattern = sections[0];

    // The pattern is taken apart first and filled afterwards, because filling from the right needs
    // the number of places before the first character can be put down.
    struct Piece
    {
        char Place = 0; // '@', '&', or 0 for literal text
        std::string Text;
    };
    std::vector<Piece> pieces;
    bool fromLeft = false;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = pattern[i];
        if (c == '<' || c == '>')
        {
            // The case marks work on the whole text at once, wherever they stand in the pattern.
            // If there are several, the last one decides.
            for (char& t : text)
                t = c == '<' ? LowerAscii(t) : UpperAscii(t);
        }
        else if (c == '!')
            fromLeft = true;
        else if (c == '@' || c == '&')
            pieces.push_back({c, {}});
        else
        {
            std::string literal;
            if (c == '\\' && i + 1 < pattern.size())
                literal = pattern[++i];
            else if (c == '"')
            {
                const size_t end = pattern.find('"', i + 1);
                literal = pattern.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
                i = end == std::string_view::npos ? pattern.size() : end;
            }
            else
                literal = c;
            pieces.push_back({0, std::move(literal)});
        }
    }
    // Counts the pieces that are places, that is, those whose Place is not 0.
    const size_t places =
        size_t(std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.Place; }));
    const size_t extra = text.size() > places ? text.size() - places : 0;
    std::string out;
    size_t place = 0;
    // Filling from the right puts the surplus in front: "123456" by "@@-@@" has 4 places, so "12"
    // goes first and the places take "3456", giving "1234-56". With no places at all the whole
    // text is surplus, which is how a pattern of only ">" shows it.
    if (!fromLeft) out = text.substr(0, extra);
    for (const Piece& p : pieces)
    {
        if (!p.Place)
        {
            out += p.Text;
            continue;
        }
        // The character this place shows, if any.
        const int64_t at =
            fromLeft ? int64_t(place) : int64_t(place) - int64_t(places) + int64_t(text.size());
        ++place;
        // at is signed because it is negative for places left of a short text. "ab" by "@@@@" has
        // -2 and -1 for the first two places, so two blanks come before "ab"; with "&" they would
        // show nothing.
        if (at >= 0 && size_t(at) < text.size())
            out += text[size_t(at)];
        else if (p.Place == '@')
            out += ' ';
        // From the left the surplus follows the last place at once, before any literal text behind
        // it: "123456" by "!@@-@@" gives "12-3456".
        if (fromLeft && place == places) out += text.substr(std::min(places, text.size()));
    }
    if (fromLeft && places == 0) out += text;
    return out;
}

// Asks the formatter itself and throws its text away, so the names are kept in one place only. The
// 0 is just some date to format; only the yes or no matters.
bool IsNamedDate(std::string_view pattern)
{
    std::string ignored;
    return FormatNamedDate(0, pattern, ignored);
}

// The named number formats, whose names hold letters that date patterns use.
bool IsNamedNumber(std::string_view pattern)
{
    // FormatValue asks this before it tries dates. A named format added to FormatValue or
    // FormatTruth needs its name here too, or its letters may be read as a date pattern.
    for (const char* name : {"general number", "currency", "fixed", "standard", "percent", "scientific",
                             "yes/no", "true/false", "on/off"})
        if (EqualsNoCase(pattern, name)) return true;
    return false;
}

} // namespace

// The order of the tests decides how a pattern is read: text places first, then dates, then
// numbers. Text that reads neither as a date nor as a number where one is wanted is answered
// unchanged, so only values of other types can fail on those conversions.
int FormatValue(const Value& v, std::string_view pattern, std::string& out)
{
    double x = 0;
    if (IsTextPattern(pattern))
    {
        std::string text;
        if (int err = ToText(v, text)) return err;
        return out = FormatText(std::move(text), pattern), 0;
    }
    // Dates and times: a named date format or a pattern of date placeholders. Text
    // that reads as no date stands as it is.
    if (!IsNamedNumber(pattern) && (IsNamedDate(pattern) || IsDatePattern(pattern)))
    {
        double serial = 0;
        // Text that is no date is copied to out and counts as success; for other types the
        // conversion's error is passed on.
        if (int err = DateOfValue(v, serial)) return v.IsString() ? (out = v.Str(), 0) : err;
        if (!FormatNamedDate(serial, pattern, out)) out = FormatDatePattern(serial, pattern);
        return 0;
    }
    if (v.IsString() && !ParseNumber(v.Str(), x)) return out = v.Str(), 0;
    // No pattern means the plain text form, the same that CStr and joining would start from
    // through ToText; this also gives a numeric text back by that route and not as a formatted
    // number.
    if (pattern.empty() || EqualsNoCase(pattern, "General Number")) return ToText(v, out);
    if (int err = ToDouble(v, x)) return err;
    // Has to come before the sections are split, as "Yes/No" and the like hold no digit places and
    // would be taken for literal text.
    if (FormatTruth(x, pattern, out)) return 0;
    if (EqualsNoCase(pattern, "Scientific"))
        pattern = "0.00E+00";
    else if (EqualsNoCase(pattern, "Fixed"))
        pattern = "0.00";
    else if (EqualsNoCase(pattern, "Standard"))
        pattern = "#,##0.00";
    else if (EqualsNoCase(pattern, "Percent"))
        pattern = "0.00%";
    else if (EqualsNoCase(pattern, "Currency"))
        pattern = "$#,##0.00;($#,##0.00)";
    // "positive;negative;zero"
    std::string_view sections[3];
    // The loop runs one step past the last character, so the last section is closed without a
    // semicolon. After three sections the rest of the pattern is ignored.
    size_t count = 0, start = 0;
    for (size_t i = 0; i <= pattern.size() && count < 3; ++i)
    {
        if (i == pattern.size() || pattern[i] == ';')
        {
            sections[count++] = pattern.substr(start, i - start);
            start = i + 1;
        }
    }
    // A section for negatives gets the number without its sign, because it shows the sign in its
    // own way: -5 by "0;(0)" gives "(5)". If that section is missing or empty, the first one is
    // used with a minus, so "0;;" gives "-5".
    if (x < 0 && count >= 2 && !sections[1].empty())
        out = FormatSection(-x, sections[1], false);
    else if (x == 0 && count >= 3 && !sections[2].empty())
        out = FormatSection(x, sections[2], false);
    else
        out = FormatSection(x, sections[0], true);
    return 0;
}

// The sign of n chooses the mode. A negative n sets the seed from n itself, so the same n gives
// the same number each time; 0 leaves the seed and answers its number again; a positive n moves
// one step on. The seed is held in 24 bits.
float RandomSequence::Next(double n)
{
    if (n < 0)
    {
        // The bits of the number as a float, with the top eight added in at the bottom, since the
        // mask to 24 bits would otherwise lose them.
        const uint32_t bits = std::bit_cast<uint32_t>(float(n));
        m_Seed = (bits + (bits >> 24)) & 0xFFFFFF;
    }
    // Unsigned arithmetic wraps at 32 bits by rule, which does not touch the low 24 bits kept
    // here. After a negative n the step still runs, so the number answered belongs to the seed
    // after it.
    if (n != 0) m_Seed = (m_Seed * 1140671485u + 12820163u) & 0xFFFFFF;
    // The seed is below 16777216, so the result is at least 0 and always less than 1. A float
    // holds 24-bit whole numbers exactly, and nothing is rounded up to 1.
    m_Last = float(m_Seed) / 16777216.0f;
    return m_Last;
}

// Replaces the upper 16 of the seed's 24 bits and keeps the lowest eight as they were. The same
// seed value therefore gives the same sequence only if those eight bits agree too.
void RandomSequence::Seed(double seed)
{
    const uint64_t bits = std::bit_cast<uint64_t>(seed);
    // The upper half of a double holds its sign, exponent and leading digits; for small whole
    // numbers the lower half is just zeros. Folding brings its 32 bits into the 16 used below.
    uint32_t hi = uint32_t(bits >> 32);
    hi ^= hi >> 16;
    m_Seed = (m_Seed & 0xFF) | ((hi & 0xFFFF) << 8);
}

// Runs a function that needs only its arguments. The caller must already have checked their number
// against the table, as args is indexed here without a test. The answer is 0 with the result in
// out, an error number, or ErrNotMine for an id handled elsewhere; the Mid statement succeeds
// without setting out.
int CallPureBuiltin(Builtin id, std::span<Value> args, Value& out)
{
    switch (id)
    {
    case Builtin::Abs:
        return AbsValue(args[0], out);
    case Builtin::Sgn:
    {
        double d = 0;
        if (int err = ToDouble(args[0], d)) return err;
        out = Value::Integer(d > 0 ? 1 : (d < 0 ? -1 : 0));
        return 0;
    }
    case Builtin::Int:
        return RoundDown(args[0], false, out);
    case Builtin::Fix:
        return RoundDown(args[0], true, out);
    case Builtin::Sqr:
    case Builtin::Exp:
    case Builtin::Log:
    case Builtin::Sin:
    case Builtin::Cos:
    case Builtin::Tan:
    case Builtin::Atn:
        return MathFunction(id, args[0], out);
    case Builtin::Len:
    {
        // Null has no length, so the answer is Null. A record is measured by RecordFileBytes,
        // everything else by its text form, so a number counts its characters.
        if (args[0].IsNull()) return out = Value::Null(), 0;
        size_t bytes = 0;
        if (args[0].IsRecord())
        {
            if (int err = RecordFileBytes(args[0], bytes)) return err;
        }
        else
        {
            std::string s;
            if (int err = TextArg(args[0], s)) return err;
            bytes = s.size();
        }
        out = Value::Long(int32_t(bytes));
        return 0;
    }
    case Builtin::Left:
    case Builtin::Right:
    case Builtin::Mid:
        // Null in, Null out (a "$" form turns that into error 94); not for the count.
        if (args[0].IsNull()) return out = Value::Null(), 0;
        return Substring(id, args, out);
    case Builtin::MidStatement:
        return ReplaceInPlace(args);
    case Builtin::InStr:
        return InString(args, out);
    case Builtin::LCase:
    case Builtin::UCase:
    case Builtin::Trim:
    case Builtin::LTrim:
    case Builtin::RTrim:
    {
        if (args[0].IsNull()) return out = Value::Null(), 0;
        std::string s;
        if (int err = TextArg(args[0], s)) return err;
        // Only ASCII letters change. The five functions share this case: each step asks the id, so
        // Trim runs both erasing steps and LTrim or RTrim one.
        if (id == Builtin::LCase || id == Builtin::UCase)
            for (char& c : s)
                c = id == Builtin::LCase ? LowerAscii(c) : UpperAscii(c);
        // If the text is all blanks, the search answers npos, and adding 1 wraps to 0, so
        // everything is erased. Only blanks are removed; tabs and line ends stay.
        if (id == Builtin::Trim || id == Builtin::RTrim) s.erase(s.find_last_not_of(' ') + 1);
        if (id == Builtin::Trim || id == Builtin::LTrim)
            s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
        out = Value::String(std::move(s));
        return 0;
    }
    case Builtin::Space:
    {
        int32_t n = 0;
        if (int err = LongArg(args[0], n)) return err;
        if (n < 0) return ErrInvalidCall;
        // Tested before the text is built, so a huge count gives an error and no attempt to
        // allocate it.
        if (size_t(n) > MaxStringBytes) return ErrOutOfMemory;
        out = Value::String(std::string(size_t(n), ' '));
        return 0;
    }
    case Builtin::Chr:
    {
        int32_t n = 0;
        if (int err = LongArg(args[0], n)) return err;
        if (n < 0 || n > 255) return ErrInvalidCall;
        out = Value::String(std::string(1, char(n)));
        return 0;
    }
    case Builtin::Asc:
    {
        std::string s;
        if (int err = TextArg(args[0], s)) return err;
        if (s.empty()) return ErrInvalidCall;
        // Through unsigned char, so that bytes above 127 give 128 to 255 and not a negative
        // number; Chr takes the same range back.
        out = Value::Integer(static_cast<unsigned char>(s[0]));
        return 0;
    }
    case Builtin::Str:
        return StrText(args[0], out);
    case Builtin::Val:
    {
        std::string s;
        if (int err = TextArg(args[0], s)) return err;
        const double d = LeadingNumber(s);
        if (!std::isfinite(d)) return ErrOverflow;
        out = Value::Double(d);
        return 0;
    }
    case Builtin::Hex:
        return HexText(args[0], out);
    case Builtin::Format:
    {
        if (args[0].IsNull()) return out = Value::Null(), 0;
        std::string pattern, s;
        if (args.size() == 2)
            if (int err = TextArg(args[1], pattern)) return err;
        if (int err = FormatValue(args[0], pattern, s)) return err;
        out = Value::String(std::move(s));
        return 0;
    }
    case Builtin::CInt:
    case Builtin::CLng:
    case Builtin::CDbl:
    case Builtin::CStr:
    case Builtin::CBool:
    {
        // Picked by the id's distance from CInt, so these five ids have to stay together in this
        // order in the enum.
        static constexpr Type targets[] = {Type::Integer, Type::Long, Type::Double, Type::String,
                                           Type::Boolean};
        out = args[0];
        return Coerce(out, DeclType{targets[int(id) - int(Builtin::CInt)], -1});
    }
    case Builtin::Weekday:
        return WeekdayOf(args, out);
    case Builtin::Year:
    case Builtin::Month:
    case Builtin::Day:
    case Builtin::Hour:
    case Builtin::Minute:
    case Builtin::Second:
        return DatePart(id, args[0], out);
    case Builtin::DateSerial:
    case Builtin::TimeSerial:
    {
        int32_t n[3] = {};
        // All three are converted before any is used, so a bad second or third argument gives its
        // own error first.
        for (int i = 0; i < 3; ++i)
            if (int err = LongArg(args[size_t(i)], n[i])) return err;
        double serial = 0;
        if (id == Builtin::DateSerial)
        {
            // Two-digit years are 1930-2029.
            const int64_t year = n[0] >= 0 && n[0] < 100 ? n[0] + (n[0] < 30 ? 2000 : 1900) : n[0];
            if (!SerialOfDate(year, n[1], n[2], serial)) return ErrInvalidCall;
        }
        else
        {
            // The sum is made in double, where large hours or minutes cannot overflow an integer.
            // Values over 59 simply add up: TimeSerial(1, 30, 0) and TimeSerial(0, 90, 0) are both
            // 5400 / 86400 = 0.0625.
            serial = (double(n[0]) * 3600.0 + double(n[1]) * 60.0 + double(n[2])) / 86400.0;
            if (!(serial > -657434.0 && serial < 2958466.0)) return ErrOverflow;
        }
        out = Value::Date(serial);
        return 0;
    }
    case Builtin::CDate:
        out = args[0];
        if (out.IsString())
        {
            double serial = 0;
            // Text is read here and not left to Coerce, so that unreadable text is a type
            // mismatch. Other types go by way of Coerce below.
            if (!ParseDate(out.Str(), serial, true)) return ErrTypeMismatch;
            out = Value::Date(serial);
            return 0;
        }
        return Coerce(out, DeclType{Type::Date, -1});
    case Builtin::IIf:
    {
        bool b = false;
        if (int err = ToBool(args[0], b)) return err;
        // Both values arrive already worked out, so this only picks one; it cannot spare a script
        // the side effects or errors of the other.
        out = b ? args[1] : args[2];
        return 0;
    }
    case Builtin::Replace:
        return ReplaceText(args, out);
    case Builtin::String:
    {
        int32_t n = 0;
        if (int err = LongArg(args[0], n)) return err;
        if (n < 0) return ErrInvalidCall;
        if (size_t(n) > MaxStringBytes) return ErrOutOfMemory;
        char c = 0;
        // The character is given as a text, of which the first byte counts, or as a code from 0 to
        // 255. An empty text has no first byte and is refused.
        if (args[1].IsString())
        {
            if (args[1].Str().empty()) return ErrInvalidCall;
            c = args[1].Str()[0];
        }
        else
        {
            int32_t code = 0;
            if (int err = LongArg(args[1], code)) return err;
            if (code < 0 || code > 255) return ErrInvalidCall;
            c = char(code);
        }
        out = Value::String(std::string(size_t(n), c));
        return 0;
    }
    case Builtin::StrComp:
    {
        std::string a, b;
        if (int err = TextArg(args[0], a)) return err;
        if (int err = TextArg(args[1], b)) return err;
        bool text = false;
        if (int err = CompareMode(args, 2, text)) return err;
        // Case is ignored by folding both copies to lower case before the comparison; the
        // arguments themselves are not changed.
        if (text)
            for (std::string* t : {&a, &b})
                for (char& c : *t)
                    c = LowerAscii(c);
        const int c = a.compare(b);
        // compare promises only the sign of its answer, so it is brought to -1, 0 or 1.
        out = Value::Integer(c < 0 ? -1 : (c > 0 ? 1 : 0));
        return 0;
    }
    case Builtin::Split:
        return SplitText(args, out);
    case Builtin::Join:
        return JoinText(args, out);
    case Builtin::Array:
        // The arguments are copied into a new array of Variants, which the element type Empty
        // stands for.
        out = ArrayOf(std::vector<Value>(args.begin(), args.end()), Type::Empty);
        return 0;
    case Builtin::CSng:
        out = args[0];
        return Coerce(out, DeclType{Type::Single, -1});
    case Builtin::Oct:
    {
        int32_t n = 0;
        if (int err = ToLong(args[0], n)) return err;
        // The same rule for the width as in HexText: the Integer -1 gives 177777, the Long -1
        // gives 37777777777.
        const bool narrow = args[0].GetType() == Type::Integer || args[0].GetType() == Type::Boolean;
        const uint32_t bits = narrow ? uint32_t(uint16_t(int16_t(n))) : uint32_t(n);
        char buf[16];
        auto res = std::to_chars(buf, buf + sizeof buf, bits, 8);
        out = Value::String(std::string(buf, res.ptr));
        return 0;
    }
    case Builtin::IsEmpty:
        out = Value::Boolean(args[0].IsEmpty());
        return 0;
    case Builtin::IsArray:
        out = Value::Boolean(args[0].IsArray());
        return 0;
    case Builtin::TypeName:
        out = Value::String(TypeNameOf(args[0]));
        return 0;
    case Builtin::VarType:
        out = Value::Integer(VarTypeOf(args[0]));
        return 0;
    case Builtin::WriteFields:
    {
        std::string line;
        for (size_t i = 0; i < args.size(); ++i)
        {
            // The comma is written even when the field before or after it is Empty and adds
            // nothing, so 1, Empty, 2 becomes "1,,2" and the fields keep their places.
            if (i > 0) line += ',';
            if (int err = WriteField(args[i], line)) return err;
            if (line.size() > MaxStringBytes) return ErrOutOfMemory;
        }
        out = Value::String(std::move(line));
        return 0;
    }
    case Builtin::IsNumeric:
    {
        double d = 0;
        const Value& v = args[0];
        // Empty counts as numeric because it converts to 0. For text only the success of the
        // reading matters; the number in d is not used.
        out = Value::Boolean(v.IsNumeric() || v.IsEmpty() || (v.IsString() && ParseNumber(v.Str(), d)));
        return 0;
    }
    case Builtin::IsNull:
        out = Value::Boolean(args[0].IsNull());
        return 0;
    case Builtin::IsDate:
    {
        // A date, or text that reads as one; numbers are no dates.
        double serial = 0;
        out = Value::Boolean(args[0].GetType() == Type::Date ||
                             (args[0].IsString() && ParseDate(args[0].Str(), serial, true)));
        return 0;
    }
    case Builtin::InStrRev:
        return InStringReverse(args, out);
    case Builtin::StrReverse:
    {
        // Null is an error here, while most text functions in this switch pass it through.
        if (args[0].IsNull()) return ErrInvalidUseOfNull;
        std::string s;
        if (int err = TextArg(args[0], s)) return err;
        std::reverse(s.begin(), s.end());
        out = Value::String(std::move(s));
        return 0;
    }
    case Builtin::FormatNumber:
    case Builtin::FormatPercent:
    case Builtin::FormatCurrency:
        return FormatNumbered(id, args, out);
    case Builtin::FormatDateTime:
    {
        if (args[0].IsNull()) return out = Value::Null(), 0;
        double serial = 0;
        if (int err = DateOfValue(args[0], serial)) return err;
        int32_t named = 0;
        if (args.size() > 1)
            if (int err = LongArg(args[1], named)) return err;
        // In the order of the constants vbgeneraldate (0) to vbshorttime (4), as the script's
        // number is the index. The range test that follows has to stay ahead of that use.
        static const char* const names[] = {"General Date", "Long Date", "Short Date", "Long Time",
                                            "Short Time"};
        if (named < 0 || named > 4) return ErrInvalidCall;
        std::string s;
        FormatNamedDate(serial, names[named], s);
        out = Value::String(std::move(s));
        return 0;
    }
    case Builtin::Round:
        return RoundNumber(args, out);
    case Builtin::DateAdd:
        return DateAddOf(args, out);
    case Builtin::DateDiff:
        return DateDiffOf(args, out);
    case Builtin::DatePart:
        return DatePartOf(args, out);
    case Builtin::DateValue:
    case Builtin::TimeValue:
    {
        if (args[0].IsNull()) return out = Value::Null(), 0;
        double serial = 0;
        if (int err = DateOfValue(args[0], serial)) return err;
        // The day is the serial's whole part, the time its fraction (positive).
        const double day = std::trunc(serial);
        // Both parts come from trunc, which cuts toward zero. 45000.75 splits into day 45000 and
        // time 0.75; -1.25 into day -1 and time 0.25, where fabs removes the minus.
        out = Value::Date(id == Builtin::DateValue ? day : std::fabs(serial - day));
        return 0;
    }
    case Builtin::MonthName:
        return MonthNameOf(args, out);
    case Builtin::WeekdayName:
        return WeekdayNameOf(args, out);
    default:
        // Tells the caller that the id, such as Rnd or MsgBox, is not served here. It is no error
        // of the script, and a new function without a case above ends up here too.
        return ErrNotMine;
    }
}

} // namespace basic
