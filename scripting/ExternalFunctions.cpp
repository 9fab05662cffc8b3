/*
 * Gives Basic code ten native functions and finds them by name. Each function works on a HostCall:
 * it checks the argument count before it reads an argument, then sets a result, writes into an
 * argument or raises an error. Errors are recorded on the call and not thrown, so a function has
 * to return right after raising one. The functions sit in one constant table that the lookup
 * searches and the resolver wraps, and they share no changeable state of their own.
 */
#include "scripting/ExternalFunctions.h"

#include "platform/core/MessageBox.h"
#include "scripting/basic/BasicErrors.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace scripting
{

namespace
{

using basic::HostCall;
using basic::Value;

// A Basic run-time error from a host function.
void Fail(HostCall& call, int32_t number)
{
    call.RaiseStatus(basic::StatusHostError, number);
}

// Raises the error itself, so a caller only has to return when this answers false. Arguments are
// read only after it has passed.
bool CheckCount(HostCall& call, size_t count)
{
    if (call.Count() == count) return true;
    Fail(call, basic::ErrArgumentCount);
    return false;
}

// n! as the double nearest to it. The product is formed exactly and rounded once:
// multiplying in doubles would drift a few units in the last place from 25! on.
double Factorial(int n)
{
    // The lowest 32 bits come first. The starting 1 is already the answer for n of 0 and 1, where
    // the loop does not run.
    std::vector<uint32_t> limbs{1};
    for (uint32_t k = 2; k <= uint32_t(n); ++k)
    {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs)
        {
            // A 32-bit limb times k, which the caller keeps to 170 at most, plus the carry stays
            // far below 2^64, so this step cannot overflow.
            const uint64_t x = uint64_t(limb) * k + carry;
            limb = uint32_t(x);
            carry = x >> 32;
        }
        // Appending only a nonzero carry keeps the last limb nonzero, which the bit count below
        // relies on.
        if (carry) limbs.push_back(uint32_t(carry));
    }
    // For 21! there are three limbs and the last one is 2, so this gives 2 * 32 + 2 = 66 bits.
    const size_t bits = (limbs.size() - 1) * 32 + size_t(std::bit_width(limbs.back()));
    auto bit = [&](size_t i) { return (limbs[i / 32] >> (i % 32)) & 1u; };
    // Up to 20!, which has 62 bits, the number fits one 64-bit integer and the conversion to
    // double does the single rounding.
    if (bits <= 64)
    {
        uint64_t v = 0;
        for (size_t i = 0; i < bits; ++i)
            v |= uint64_t(bit(i)) << i;
        return double(v);
    }
    // The top 64 bits, with every lower bit folded into the lowest one, round to the
    // same double as the whole number.
    const size_t shift = bits - 64;
    uint64_t top = 0;
    for (size_t i = 0; i < 64; ++i)
        top |= uint64_t(bit(shift + i)) << i;
    for (size_t i = 0; i < shift; ++i)
        if (bit(i))
        {
            // A double keeps 53 bits, so the lowest of these 64 lies below the bit that decides
            // the rounding. Setting it only shows that the number is above an exact half, which
            // would otherwise look like a tie.
            top |= 1;
            break;
        }
    // Scaling by a power of two changes only the exponent, so no second rounding happens. For 21!
    // the shift is 2.
    return std::ldexp(double(top), int(shift));
}

// The range checks guard Factorial as well as the result: a negative n would become a huge
// unsigned loop limit there, and 171! (about 1.24e309) is past the largest double, while 170!
// (about 7.26e306) still fits.
void FactorialFn(HostCall& call)
{
    if (!CheckCount(call, 1)) return;
    int32_t n = 0;
    if (int err = basic::ToInteger(call.Arg(0), n)) return Fail(call, err);
    if (n < 0) return Fail(call, basic::ErrInvalidCall);
    if (n > 170) return Fail(call, basic::ErrOverflow);
    call.SetResult(Value::Double(Factorial(n)));
}

// Answers twice: the upper-cased copy is the result, and the argument itself is then overwritten
// with a fixed text. The copy must be taken first, since the overwrite replaces the string it is
// made from. Only a to z change; other bytes pass through.
void UpperCaseByRefFn(HostCall& call)
{
    if (!CheckCount(call, 1)) return;
    Value& s = call.Arg(0);
    if (!s.IsString()) return Fail(call, basic::ErrTypeMismatch);
    std::string upper = s.Str();
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    call.SetResult(Value::String(std::move(upper)));
    s = Value::String("Good Bye");
}

// The result is whatever number the message box call returns.
void AlertFn(HostCall& call)
{
    if (!CheckCount(call, 1)) return;
    std::string text;
    if (int err = basic::ToText(call.Arg(0), text)) return Fail(call, err);
    call.SetResult(Value::Integer(platform::MessageBox(text, "Alert", platform::MB_OK)));
}

// The argument becomes the error number, so a successful call also ends in an error and sets no
// result. If the conversion fails, that error is raised instead.
void RaiseErrorFn(HostCall& call)
{
    if (!CheckCount(call, 1)) return;
    int32_t n = 0;
    if (int err = basic::ToInteger(call.Arg(0), n)) return Fail(call, err);
    call.RaiseStatus(basic::StatusHostError, n);
}

// Makes the variable a one-dimensional array from 0 with `count` elements of `elem`:
// an existing array keeps what it holds, a new one is made otherwise.
bool SizeArray(HostCall& call, Value& a, basic::DeclType elem, int32_t count)
{
    // The second field is an element count and not an upper index: {0, 10} covers 0 to 9.
    const basic::ArrayBound bound{0, count};
    if (a.IsArray())
    {
        basic::ArrayRep& rep = *a.Array();
        if (rep.Fixed) return Fail(call, basic::ErrArrayLocked), false;
        if (!(rep.Elem == elem)) return Fail(call, basic::ErrTypeMismatch), false;
        if (int err = basic::Redimension(rep, {&bound, 1}, true)) return Fail(call, err), false;
        return true;
    }
    if (int err = basic::MakeArray(elem, {&bound, 1}, nullptr, false, a)) return Fail(call, err), false;
    return true;
}

// Accepts an array or an Empty variable, and only by reference, because the data goes back through
// the argument. Elements 0 to 3 are overwritten; in an array that already existed, 4 to 9 keep
// what the resize preserved.
void GetSafeArrayFn(HostCall& call)
{
    if (!CheckCount(call, 1)) return;
    if (!call.IsReference(0)) return Fail(call, basic::ErrTypeMismatch);
    Value& a = call.Arg(0);
    if (!a.IsArray() && !a.IsEmpty()) return Fail(call, basic::ErrTypeMismatch);
    if (!SizeArray(call, a, basic::DeclType{}, 10)) return;
    std::vector<Value>& data = a.Array()->Data;
    data[0] = Value::String("String data: Zero");
    data[1] = Value::Long(111111);
    data[2] = Value::String("String data: Two");
    data[3] = Value::Integer(3333);
    call.SetResult(Value::Integer(0));
}

// Builds the string array apart and moves it into the argument at the end, so a failed allocation
// leaves the argument as it was. Unlike GetSafeArray, it replaces the old value without looking at
// its type.
void GetVariantSafeArrayFn(HostCall& call)
{
    if (!CheckCount(call, 1)) return;
    Value fresh;
    const basic::ArrayBound bound{0, 10};
    if (int err =
            basic::MakeArray(basic::DeclType{basic::Type::String, -1}, {&bound, 1}, nullptr, false, fresh))
        return Fail(call, err);
    static constexpr const char* texts[] = {"String data: Zero", "String data: One", "String data: Two",
                                            "String data: Three"};
    for (size_t i = 0; i < 4; ++i)
        fresh.Array()->Data[i] = Value::String(texts[i]);
    call.Arg(0) = std::move(fresh);
    call.SetResult(Value::Integer(0));
}

// The argument is counted but never read, so its type makes no difference.
void PassUdtFn(HostCall& call)
{
    if (!CheckCount(call, 1)) return;
    call.SetResult(Value::Integer(42));
}

// The result is a Double whatever numeric type came in: -3 gives 3.0.
void MyAbsFn(HostCall& call)
{
    if (!CheckCount(call, 1)) return;
    double x = 0;
    if (int err = basic::ToDouble(call.Arg(0), x)) return Fail(call, err);
    call.SetResult(Value::Double(std::fabs(x)));
}

// Takes preserve, the array, the lowest index and the highest index. All three numbers are
// converted and checked before the array is touched. Success sets no result; the resized array is
// the only output.
void MyReDimFn(HostCall& call)
{
    if (!CheckCount(call, 4)) return;
    int32_t preserve = 0, low = 0, high = 0;
    if (int err = basic::ToLong(call.Arg(0), preserve)) return Fail(call, err);
    if (int err = basic::ToLong(call.Arg(2), low)) return Fail(call, err);
    if (int err = basic::ToLong(call.Arg(3), high)) return Fail(call, err);
    if (high < low) return Fail(call, basic::ErrInvalidCall);
    // Worked out in 64 bits because the full 32-bit index range would give 4294967296. Indexes 5
    // to 14 give 10. The limit is checked before the count is narrowed for the bound.
    const int64_t count = int64_t(high) - low + 1;
    if (count > int64_t(basic::MaxArrayElements)) return call.RaiseStatus(int32_t(0x8007000Eu), 0);
    const basic::ArrayBound bound{low, int32_t(count)};
    Value& a = call.Arg(1);
    if (a.IsArray())
    {
        basic::ArrayRep& rep = *a.Array();
        if (rep.Fixed) return Fail(call, basic::ErrArrayLocked);
        if (rep.Elem.Base != basic::Type::String && rep.Elem.Base != basic::Type::Empty)
            return Fail(call, basic::ErrTypeMismatch);
        // Without preserve the old strings are freed and every element starts empty.
        if (int err = basic::Redimension(rep, {&bound, 1}, preserve != 0 && rep.Bounds.size() == 1))
            return call.RaiseStatus(basic::StatusForError(err), 0);
        return;
    }
    if (!a.IsEmpty()) return Fail(call, basic::ErrTypeMismatch);
    if (int err = basic::MakeArray(basic::DeclType{basic::Type::String, -1}, {&bound, 1}, nullptr, false, a))
        return call.RaiseStatus(basic::StatusForError(err), 0);
}

// One number of a table: a sign, then "0x" or "&H" and hexadecimal digits, "&O" and
// octal digits, or a decimal number with a point and an exponent (a leading zero is
// still decimal). Answers false when no number starts at i.
bool ReadTableNumber(std::string_view s, size_t& i, double& out)
{
    // Scanning uses a copy of the position; i and out change only on success, so a caller can
    // still rely on i after a failure.
    size_t p = i;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    int radix = 10;
    if (p + 1 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X'))
        radix = 16, p += 2;
    else if (p + 1 < s.size() && s[p] == '&' && (s[p + 1] == 'H' || s[p + 1] == 'h'))
        radix = 16, p += 2;
    else if (p + 1 < s.size() && s[p] == '&' && (s[p + 1] == 'O' || s[p + 1] == 'o'))
        radix = 8, p += 2;
    if (radix != 10)
    {
        uint64_t v = 0;
        const size_t start = p;
        auto res = std::from_chars(s.data() + p, s.data() + s.size(), v, radix);
        // A prefix without digits, or a value over 64 bits, is no number. With a sign, "-0x1F"
        // gives -31 and "&O17" gives 15.
        if (res.ec != std::errc() || res.ptr == s.data() + start) return false;
        p = size_t(res.ptr - s.data());
        out = negative ? -double(v) : double(v);
        i = p;
        return true;
    }
    const size_t start = p;
    size_t digits = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9')
        ++p, ++digits;
    if (p < s.size() && s[p] == '.')
    {
        ++p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9')
            ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E'))
    {
        // The exponent is taken only if a digit follows. In "1e" the number ends at 1 and i is
        // left on the "e", where the next read fails.
        size_t q = p + 1;
        if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
        if (q < s.size() && s[q] >= '0' && s[q] <= '9')
        {
            while (q < s.size() && s[q] >= '0' && s[q] <= '9')
                ++q;
            p = q;
        }
    }
    // The sign is left out of the copy and applied afterwards, since from_chars does not accept a
    // leading plus. A value outside the range of a double, such as 1e999, is refused.
    std::string text(s.substr(start, p - start));
    if (text[0] == '.') text.insert(text.begin(), '0');
    double d = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), d);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    out = negative ? -d : d;
    i = p;
    return true;
}

// Fills a Double array from text in plain reading order: "{1,2}{3,4}" goes to elements 0 to 3 of
// the flat data, as braces are counted but do not choose a position. Elements beyond the last
// number keep their values. Numbers are stored as they are read, so those before an error stay in
// the array.
void LoadTableFn(HostCall& call)
{
    if (!CheckCount(call, 2)) return;
    Value& a = call.Arg(0);
    const Value& textValue = call.Arg(1);
    if (!a.IsArray() || a.Array()->Elem.Base != basic::Type::Double || !textValue.IsString())
        return Fail(call, basic::ErrTypeMismatch);
    std::vector<Value>& data = a.Array()->Data;
    const std::string& text = textValue.Str();
    size_t filled = 0;
    int depth = 0;
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        if (c == '\t' || c == ' ' || c == ',')
        {
            ++i;
            continue;
        }
        if (c == '{' || c == '}')
        {
            depth += c == '{' ? 1 : -1;
            ++i;
            continue;
        }
        double d = 0;
        // Anything but a tab, space, comma or brace must start a number here, so a line break
        // raises the type mismatch too.
        if (!ReadTableNumber(text, i, d)) return call.RaiseStatus(basic::StatusTypeMismatch, 0);
        if (filled >= data.size()) return call.RaiseStatus(basic::StatusInvalidArgument, 0);
        data[filled++] = Value::Double(d);
    }
    if (depth != 0) return Fail(call, basic::ErrInvalidCall);
}

// Being constant and static, the table lets the lookup hand out pointers that stay valid for the
// whole run. The size in the type must change together with the list.
constexpr std::array<basic::External, 10> Functions = {
    basic::External{"Factorial", &FactorialFn},
    basic::External{"UpperCaseByRef", &UpperCaseByRefFn},
    basic::External{"Alert", &AlertFn},
    basic::External{"RaiseError", &RaiseErrorFn},
    basic::External{"GetSafeArray", &GetSafeArrayFn},
    basic::External{"GetVariantSafeArray", &GetVariantSafeArrayFn},
    basic::External{"PassUDT", &PassUdtFn},
    basic::External{"MyAbs", &MyAbsFn},
    basic::External{"MyReDim", &MyReDimFn},
    basic::External{"LoadTable", &LoadTableFn},
};

} // namespace

std::span<const basic::External> ExternalFunctions()
{
    return Functions;
}

const basic::External* FindExternalFunction(std::string_view name)
{
    for (const basic::External& e : Functions)
        if (basic::SameName(e.Name, name)) return &e;
    return nullptr;
}

basic::Resolver ExternalFunctionResolver()
{
    // The lambda captures nothing, so the resolver depends on no object's lifetime.
    return [](std::string_view name) { return FindExternalFunction(name); };
}

} // namespace scripting
