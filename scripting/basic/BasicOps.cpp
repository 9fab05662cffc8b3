/*
 * Applies the language's operators to one or two values and compares values. Binary hands operands
 * with a Null among them to WithNull and otherwise picks a helper by operator; the numeric helpers
 * convert both operands, compute in a wide C++ type and let IntResult or FloatResult check the
 * range and wrap the answer. Nothing is kept between calls: the return value is 0 or an error
 * number, and out holds the answer only after a 0. The ResultType functions foretell a type
 * without having values, so a change to the result types here has to be made there as well.
 */
#include "scripting/basic/BasicOps.h"

#include "scripting/basic/BasicErrors.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <limits>

namespace basic
{

namespace
{

// Ranks of the numeric types; a String in arithmetic counts as a Double.
enum Rank : int
{
    // The order carries meaning: Wider takes the greater rank, and Arithmetic treats everything up
    // to RankLong as whole numbers, so the whole-number ranks must stay below the floating ones.
    RankInteger = 0,
    RankLong = 1,
    RankSingle = 2,
    RankDouble = 3,
    // Being negative, it would pass a test such as r <= RankLong, which is why callers rule
    // RankNone out before they compare ranks.
    RankNone = -1,
};

// Null, Record and other types not listed here get RankNone, which most callers turn into a type
// mismatch.
Rank RankOf(Type t)
{
    switch (t)
    {
    case Type::Empty:
    case Type::Boolean:
    case Type::Integer:
        return RankInteger;
    case Type::Long:
        return RankLong;
    case Type::Single:
        return RankSingle;
    case Type::Double:
    case Type::Date:
    case Type::String:
        return RankDouble;
    default:
        return RankNone;
    }
}

Rank Wider(Rank a, Rank b)
{
    // A Single has 24 significant bits and cannot hold every 32-bit Long (16777217 is lost), so
    // this pair goes up to Double instead of to the greater rank.
    if ((a == RankLong && b == RankSingle) || (a == RankSingle && b == RankLong)) return RankDouble;
    return a > b ? a : b;
}

// The inverse of RankOf for ResultType. RankNone would come out as Double, so it must be excluded
// before the call.
Type TypeOfRank(Rank r)
{
    switch (r)
    {
    case RankInteger:
        return Type::Integer;
    case RankLong:
        return Type::Long;
    case RankSingle:
        return Type::Single;
    default:
        return Type::Double;
    }
}

// An integer result in the type of rank r: widened for Variants, else error 6.
int IntResult(int64_t v, Rank r, bool promote, Value& out)
{
    // The result is tried in the narrowest type that the rank allows. Integer 30000 + 30000 gives
    // 60000: without promote that is an overflow, with promote it falls through to the next test
    // and becomes a Long.
    if (r == RankInteger && v >= -32768 && v <= 32767) return out = Value::Integer(int32_t(v)), 0;
    if (r == RankInteger && !promote) return ErrOverflow;
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return out = Value::Long(int32_t(v)), 0;
    if (!promote) return ErrOverflow;
    // Only a promoted result beyond 32 bits gets here: Long 2147483647 + 1 becomes the Double
    // 2147483648.
    out = Value::Double(double(v));
    return 0;
}

// Floating results do not widen, not even for a Variant: there is no promote argument, and a
// Single that leaves its range is an error.
int FloatResult(double d, Rank r, Value& out)
{
    if (std::isnan(d)) return ErrOverflow;
    if (r == RankSingle)
    {
        // The range is tested while the value is still a double, because converting a double
        // outside float's range to float is undefined in C++.
        if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return ErrOverflow;
        out = Value::Single(float(d));
        return 0;
    }
    if (!std::isfinite(d)) return ErrOverflow;
    out = Value::Double(d);
    return 0;
}

// Handles Add, Sub and Mul; the default branches stand for Mul, so another operator must not be
// passed in.
int Arithmetic(BinaryOp op, const Value& a, const Value& b, Value& out, bool promote)
{
    const Rank ra = RankOf(a.GetType()), rb = RankOf(b.GetType());
    if (ra == RankNone || rb == RankNone) return ErrTypeMismatch;
    const Rank r = Wider(ra, rb);
    if (r <= RankLong)
    {
        // 64 bits hold the sum, difference or product of two 32-bit values, so the exact result
        // reaches IntResult and the overflow is found there instead of wrapping.
        const int64_t x = a.Int(), y = b.Int(); // Empty, Boolean, Integer and Long keep their value here
        const int64_t xv = a.IsEmpty() ? 0 : x, yv = b.IsEmpty() ? 0 : y;
        switch (op)
        {
        case BinaryOp::Add:
            return IntResult(xv + yv, r, promote, out);
        case BinaryOp::Sub:
            return IntResult(xv - yv, r, promote, out);
        default:
            return IntResult(xv * yv, r, promote, out);
        }
    }
    double x = 0, y = 0;
    if (int err = ToDouble(a, x)) return err;
    if (int err = ToDouble(b, y)) return err;
    switch (op)
    {
    case BinaryOp::Add:
        return FloatResult(x + y, r, out);
    case BinaryOp::Sub:
        return FloatResult(x - y, r, out);
    default:
        return FloatResult(x * y, r, out);
    }
}

// Always divides as floating point, so two Integers give a Double: 7 / 2 is 3.5.
int Divide(const Value& a, const Value& b, Value& out)
{
    const Rank ra = RankOf(a.GetType()), rb = RankOf(b.GetType());
    if (ra == RankNone || rb == RankNone) return ErrTypeMismatch;
    double x = 0, y = 0;
    if (int err = ToDouble(a, x)) return err;
    if (int err = ToDouble(b, y)) return err;
    // Tested after the conversion, so a String or an Empty that converts to zero is caught too. 0
    // / 0 is reported as an overflow, 1 / 0 as a division by zero.
    if (y == 0) return x == 0 ? ErrOverflow : ErrDivisionByZero;
    // Single comes out for Single with Single, or Single with a type of Integer rank. Single with
    // Long is already Double by Wider.
    return FloatResult(x / y, Wider(ra, rb) == RankSingle ? RankSingle : RankDouble, out);
}

// \ and Mod round both operands to whole numbers first (Integer while both are
// Integers, else Long).
int IntegerDivide(BinaryOp op, const Value& a, const Value& b, Value& out, bool promote)
{
    const Rank ra = RankOf(a.GetType()), rb = RankOf(b.GetType());
    if (ra == RankNone || rb == RankNone) return ErrTypeMismatch;
    // Not Wider: the operands become whole numbers, so Single, Double and String all count as Long
    // here.
    const Rank r = (ra == RankInteger && rb == RankInteger) ? RankInteger : RankLong;
    int32_t x = 0, y = 0;
    if (int err = ToLong(a, x)) return err;
    if (int err = ToLong(b, y)) return err;
    // The divisor is tested after rounding, so dividing by 0.4 is a division by zero even though
    // the operand was not 0.
    if (y == 0) return ErrDivisionByZero;
    // Anything Mod -1 is 0, and answering that directly avoids the smallest int32 % -1, which is
    // undefined in C++. The remainder takes the sign of the left operand: -7 Mod 2 is -1.
    if (op == BinaryOp::Mod) return IntResult(y == -1 ? 0 : int64_t(x % y), r, promote, out);
    return IntResult(int64_t(x) / int64_t(y), r, promote, out);
}

int Power(const Value& a, const Value& b, Value& out)
{
    double x = 0, y = 0;
    if (int err = ToDouble(a, x)) return err;
    if (int err = ToDouble(b, y)) return err;
    // std::pow would give infinity here and be reported as an overflow below; a zero base with a
    // negative exponent is an invalid call instead.
    if (x == 0 && y < 0) return ErrInvalidCall;
    const double r = std::pow(x, y);
    // NaN is the answer to a negative base with a fractional exponent, such as (-8) ^ 0.5.
    if (std::isnan(r)) return ErrInvalidCall;
    if (!std::isfinite(r)) return ErrOverflow;
    out = Value::Double(r);
    return 0;
}

int Concatenate(const Value& a, const Value& b, Value& out)
{
    std::string x, y;
    if (int err = ToText(a, x)) return err;
    if (int err = ToText(b, y)) return err;
    // The room left is worked out by subtraction, with x's size capped first, so the unsigned
    // numbers cannot wrap. The test comes before the append, so an oversized string is never
    // built.
    if (y.size() > MaxStringBytes - std::min(x.size(), MaxStringBytes)) return ErrOutOfMemory;
    x += y;
    out = Value::String(std::move(x));
    return 0;
}

// Gives the same answer as RankOf(t) == RankInteger; the types whose bitwise result fits an
// Integer.
bool IsIntegerRanked(Type t)
{
    return t == Type::Empty || t == Type::Boolean || t == Type::Integer;
}

// Works on the bits of both operands as 32-bit whole numbers, so 6 And 3 is 2. Two Booleans give a
// Boolean, two operands of Integer rank an Integer, everything else a Long.
int Logical(BinaryOp op, const Value& a, const Value& b, Value& out)
{
    const Type ta = a.GetType(), tb = b.GetType();
    if (RankOf(ta) == RankNone || RankOf(tb) == RankNone) return ErrTypeMismatch;
    int32_t x = 0, y = 0;
    if (int err = ToLong(a, x)) return err;
    if (int err = ToLong(b, y)) return err;
    int32_t r = 0;
    switch (op)
    {
    case BinaryOp::And:
        r = x & y;
        break;
    case BinaryOp::Or:
        r = x | y;
        break;
    case BinaryOp::Xor:
        r = x ^ y;
        break;
    case BinaryOp::Eqv:
        r = ~(x ^ y);
        break;
    default:
        r = ~x | y;
        break; // Imp
    }
    if (ta == Type::Boolean && tb == Type::Boolean)
        out = Value::Boolean(r != 0);
    else if (IsIntegerRanked(ta) && IsIntegerRanked(tb))
        out = Value::Integer(int32_t(int16_t(r)));
    else
        out = Value::Long(r);
    return 0;
}

// One side or both Null. & reads a Null as "" (two Nulls stay Null); And, Or and Imp
// answer without it when the other side decides alone (False And Null is False, True
// Or Null is True); everything else is Null again.
int WithNull(BinaryOp op, const Value& a, const Value& b, Value& out)
{
    // When both are Null this is b, and so Null as well; the tests of other below cover that case.
    const Value& other = a.IsNull() ? b : a;
    if (op == BinaryOp::Concat && !other.IsNull())
    {
        std::string text;
        if (int err = ToText(other, text)) return err;
        out = Value::String(std::move(text));
        return 0;
    }
    // Null is stored first so that the early returns below need only return 0. The operands are
    // read again afterwards, so out must not be the same object as a or b.
    out = Value::Null();
    if (other.IsNull() || RankOf(other.GetType()) == RankNone) return 0;
    int32_t x = 0;
    // An operand that does not convert, such as plain text, leaves the answer Null and raises no
    // error.
    if (ToLong(other, x) != 0) return 0;
    // -1 has every bit set, which is how True converts. Imp is (Not a) Or b, so it is settled by a
    // right side of -1 or a left side of 0.
    const bool decides = (op == BinaryOp::And && x == 0) || (op == BinaryOp::Or && x == -1) ||
                         (op == BinaryOp::Imp && ((a.IsNull() && x == -1) || (b.IsNull() && x == 0)));
    if (!decides) return 0;
    // For And the deciding x is 0 and for Or it is -1, which is also the answer; a decided Imp is
    // -1 whichever side decided it.
    const int32_t r = op == BinaryOp::Imp ? -1 : x;
    out = other.GetType() == Type::Boolean   ? Value::Boolean(r != 0)
          : IsIntegerRanked(other.GetType()) ? Value::Integer(r)
                                             : Value::Long(r);
    return 0;
}

} // namespace

int Compare(const Value& a, const Value& b, int& cmp)
{
    auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    const bool sa = a.IsString(), sb = b.IsString();
    if (sa && sb)
    {
        const std::string &x = a.Str(), &y = b.Str();
        // Only the common length is compared; if that part is equal the shorter string sorts
        // first. "12" is below "9" here, while "12" against the number 9 is compared by value and
        // is above it.
        const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        cmp = c != 0 ? (c < 0 ? -1 : 1) : three(x.size(), y.size());
        return 0;
    }
    if (sa || sb)
    {
        const Value& s = sa ? a : b;
        const Value& n = sa ? b : a;
        // Empty acts as "" beside a string: equal to an empty one and below any other.
        if (n.IsEmpty())
        {
            cmp = s.Str().empty() ? 0 : (sa ? 1 : -1);
            return 0;
        }
        if (RankOf(n.GetType()) == RankNone) return ErrTypeMismatch;
        double sv = 0, nv = 0;
        if (ParseNumberText(s.Str(), sv) != 0)
        {
            cmp = sa ? 1 : -1; // a number sorts before text that is not a number
            return 0;
        }
        ToDouble(n, nv);
        // The operands go back to their original order, since s and n were sorted by kind and not
        // by side.
        cmp = sa ? three(sv, nv) : three(nv, sv);
        return 0;
    }
    const Rank ra = RankOf(a.GetType()), rb = RankOf(b.GetType());
    if (ra == RankNone || rb == RankNone) return ErrTypeMismatch;
    // Whole numbers are compared as such; the remaining pairs, dates included, are compared as
    // doubles.
    if (ra <= RankLong && rb <= RankLong)
    {
        const int32_t x = a.IsEmpty() ? 0 : a.Int(), y = b.IsEmpty() ? 0 : b.Int();
        cmp = three(x, y);
        return 0;
    }
    double x = 0, y = 0;
    ToDouble(a, x);
    ToDouble(b, y);
    cmp = three(x, y);
    return 0;
}

bool ComparisonHolds(BinaryOp op, int cmp)
{
    switch (op)
    {
    case BinaryOp::Eq:
        return cmp == 0;
    case BinaryOp::Ne:
        return cmp != 0;
    case BinaryOp::Lt:
        return cmp < 0;
    case BinaryOp::Le:
        return cmp <= 0;
    case BinaryOp::Gt:
        return cmp > 0;
    default:
        return cmp >= 0;
    }
}

// A date plus or minus days is a date; the difference of two dates is days.
int DateArithmetic(BinaryOp op, const Value& a, const Value& b, Value& out)
{
    // Binary comes here only for Add and Sub with a Date on at least one side.
    if (RankOf(a.GetType()) == RankNone || RankOf(b.GetType()) == RankNone) return ErrTypeMismatch;
    double x = 0, y = 0;
    if (int err = ToDouble(a, x)) return err;
    if (int err = ToDouble(b, y)) return err;
    const double r = op == BinaryOp::Add ? x + y : x - y;
    if (op == BinaryOp::Sub && a.IsDate() && b.IsDate()) return FloatResult(r, RankDouble, out);
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // The lower limit is included and the upper one is not.
    if (!(r >= -657434.0 && r < 2958466.0)) return ErrOverflow;
    out = Value::Date(r);
    return 0;
}

// "text Like pattern": ? one character, * any run, # one digit, [abc] [a-z] [!abc]
// one character of (or not of) a set; everything else stands for itself.
bool LikeMatch(std::string_view s, std::string_view p)
{
    // A walk without recursion: starP is the pattern position after the latest *, starS the text
    // position where that * stops matching. Only the latest * needs retrying, as a longer run for
    // an earlier one could gain nothing.
    size_t si = 0, pi = 0, starP = std::string_view::npos, starS = 0;
    while (si < s.size())
    {
        bool step = false;
        if (pi < p.size())
        {
            const char c = p[pi];
            if (c == '*')
            {
                starP = ++pi;
                starS = si;
                continue;
            }
            if (c == '?')
                step = true;
            else if (c == '#')
                step = s[si] >= '0' && s[si] <= '9';
            else if (c == '[')
            {
                const size_t close = p.find(']', pi + 1);
                if (close != std::string_view::npos)
                {
                    std::string_view set = p.substr(pi + 1, close - pi - 1);
                    // "[!]" has nothing left after the ! and matches any character, while "[]"
                    // matches none.
                    const bool negate = !set.empty() && set[0] == '!';
                    if (negate) set.remove_prefix(1);
                    bool in = false;
                    for (size_t k = 0; k < set.size(); ++k)
                    {
                        // A - makes a range only with a character on both sides; in "[a-]" it
                        // stands for itself.
                        if (k + 2 < set.size() && set[k + 1] == '-')
                        {
                            in = in || (s[si] >= set[k] && s[si] <= set[k + 2]);
                            k += 2;
                        }
                        else
                            in = in || s[si] == set[k];
                    }
                    if (in != negate)
                    {
                        pi = close + 1;
                        ++si;
                        continue;
                    }
                }
                else
                    step = s[si] == '[';
            }
            else
                step = s[si] == c;
        }
        if (step)
        {
            ++pi;
            ++si;
        }
        else if (starP != std::string_view::npos)
        {
            // On a mismatch the * takes one more character and the pattern resumes behind it.
            // "abcb" Like "*b" first matches the b at index 1, finds text left over, and retries
            // until the last b ends both.
            pi = starP;
            si = ++starS;
        }
        else
            return false;
    }
    // The text is used up; stars that remain can match nothing at all, anything else cannot.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

int Binary(BinaryOp op, const Value& a, const Value& b, Value& out, bool promote)
{
    if (a.IsNull() || b.IsNull()) return WithNull(op, a, b, out);
    switch (op)
    {
    case BinaryOp::Add:
        // + joins only when one side is a String and the other a String or Empty: "2" + "3" is
        // "23", but "2" + 3 goes on to Arithmetic and is 5.
        if ((a.IsString() || a.IsEmpty()) && (b.IsString() || b.IsEmpty()) && (a.IsString() || b.IsString()))
            return Concatenate(a, b, out);
        if (a.IsDate() || b.IsDate()) return DateArithmetic(op, a, b, out);
        [[fallthrough]];
    case BinaryOp::Sub:
        if (a.IsDate() || b.IsDate()) return DateArithmetic(op, a, b, out);
        [[fallthrough]];
    case BinaryOp::Mul:
        return Arithmetic(op, a, b, out, promote);
    case BinaryOp::Div:
        return Divide(a, b, out);
    case BinaryOp::IntDiv:
    case BinaryOp::Mod:
        return IntegerDivide(op, a, b, out, promote);
    case BinaryOp::Pow:
        return Power(a, b, out);
    case BinaryOp::Concat:
        return Concatenate(a, b, out);
    case BinaryOp::Eq:
    case BinaryOp::Ne:
    case BinaryOp::Lt:
    case BinaryOp::Le:
    case BinaryOp::Gt:
    case BinaryOp::Ge:
    {
        int cmp = 0;
        if (int err = Compare(a, b, cmp)) return err;
        out = Value::Boolean(ComparisonHolds(op, cmp));
        return 0;
    }
    case BinaryOp::Like:
    {
        std::string text, pattern;
        if (int err = ToText(a, text)) return err;
        if (int err = ToText(b, pattern)) return err;
        out = Value::Boolean(LikeMatch(text, pattern));
        return 0;
    }
    default:
        return Logical(op, a, b, out);
    }
}

int Unary(UnaryOp op, const Value& a, Value& out, bool promote)
{
    const Type t = a.GetType();
    if (t == Type::Null) return out = Value::Null(), 0;
    if (op == UnaryOp::Not)
    {
        // A Boolean is handled apart so that it stays Boolean; the path below would make it an
        // Integer.
        if (t == Type::Boolean) return out = Value::Boolean(a.Int() == 0), 0;
        if (RankOf(t) == RankNone) return ErrTypeMismatch;
        int32_t x = 0;
        if (int err = ToLong(a, x)) return err;
        // ~x maps the 16-bit range onto itself, so an Integer needs no range check: Not 5 is -6.
        out = IsIntegerRanked(t) ? Value::Integer(~x) : Value::Long(~x);
        return 0;
    }
    switch (t)
    {
    case Type::Empty:
        return out = Value::Integer(0), 0;
    case Type::Boolean:
    case Type::Integer:
        // Negated in 64 bits, because -(-32768) does not fit an Integer; IntResult reports that or
        // widens it to Long.
        return IntResult(-int64_t(a.Int()), RankInteger, promote, out);
    case Type::Long:
        return IntResult(-int64_t(a.Int()), RankLong, promote, out);
    case Type::Single:
        return out = Value::Single(-a.Float()), 0;
    case Type::Double:
        return out = Value::Double(-a.Dbl()), 0;
    case Type::Date:
        return out = Value::Date(-a.Dbl()), 0;
    case Type::String:
    {
        double d = 0;
        if (int err = ToDouble(a, d)) return err;
        out = Value::Double(-d);
        return 0;
    }
    default:
        return ErrTypeMismatch;
    }
}

Type ResultType(BinaryOp op, Type a, Type b)
{
    if (IsComparison(op) || op == BinaryOp::Like) return Type::Boolean;
    switch (op)
    {
    case BinaryOp::Concat:
        return Type::String;
    case BinaryOp::Pow:
        return Type::Double;
    default:
        break;
    }
    // Depends on the order in which Type is declared: all types from Boolean to Double must be
    // numeric. Empty as an answer means the type is known only at run time.
    auto known = [](Type t) { return t >= Type::Boolean && t <= Type::Double; };
    if (!known(a) || !known(b)) return Type::Empty;
    const Rank r = Wider(RankOf(a), RankOf(b));
    switch (op)
    {
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
        return TypeOfRank(r);
    case BinaryOp::Div:
        return r == RankSingle ? Type::Single : Type::Double;
    case BinaryOp::IntDiv:
    case BinaryOp::Mod:
        return (IsIntegerRanked(a) && IsIntegerRanked(b)) ? Type::Integer : Type::Long;
    // And, Or, Xor, Eqv and Imp, by the same rules as Logical.
    default:
        if (a == Type::Boolean && b == Type::Boolean) return Type::Boolean;
        return (IsIntegerRanked(a) && IsIntegerRanked(b)) ? Type::Integer : Type::Long;
    }
}

Type ResultType(UnaryOp op, Type a)
{
    if (!(a >= Type::Boolean && a <= Type::Double)) return Type::Empty;
    // Not on a Single or Double gives Long, as Unary converts the operand with ToLong.
    if (op == UnaryOp::Not) return (a == Type::Boolean || a == Type::Integer) ? a : Type::Long;
    return a == Type::Boolean ? Type::Integer : a;
}

} // namespace basic
