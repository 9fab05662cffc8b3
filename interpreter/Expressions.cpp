// Word values: plain numbers, parameter references, bracketed expressions and
// unary functions, and the parameter settings of a line. The text is the prepared
// line: lower case, no blanks.

#include "interpreter/detail/Interp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>

namespace
{

// Precedence comes from OperatorRank, not from the order of these values.
enum Operation
{
    OpNone = 0,
    OpEnd,   // "]"
    OpPower, // "**"
    OpTimes,
    OpDivide,
    OpModulo,
    OpPlus,
    OpMinus,
    OpAnd,
    OpOr,
    OpXor,
};

// Atan never reaches execute_unary: it needs two operands, so read_unary sends it to read_atan.
enum UnaryOperation
{
    Abs = 1,
    Acos,
    Asin,
    Atan,
    Cos,
    Exp,
    Fix,
    Fup,
    Ln,
    Round,
    Sin,
    Sqrt,
    Tan,
};

// Angles in a program are in degrees while the C++ functions work in radians; arguments are
// converted on the way in and results on the way out.
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// A higher rank binds tighter. The logical operators share a rank with plus and minus, so [1or1+1]
// works from left to right and gives 2. The closing bracket ranks lowest, which forces all waiting
// operators to be worked off.
int OperatorRank(int op)
{
    switch (op)
    {
    case OpPower:
        return 4;
    case OpTimes:
    case OpDivide:
    case OpModulo:
        return 3;
    case OpPlus:
    case OpMinus:
    case OpAnd:
    case OpOr:
    case OpXor:
        return 2;
    default:
        return 1;
    }
}

// True when the text at line + at begins with word.
bool Matches(const char* line, int at, const char* word)
{
    // The end of the line differs from any letter of word, so the loop stops there and never reads
    // beyond it.
    for (int i = 0; word[i] != '\0'; ++i)
        if (line[at + i] != word[i]) return false;
    return true;
}

// Reads what must follow a value inside brackets and leaves the counter behind it. Since the line
// has no blanks, word operators stand directly against their operands, as in [7mod3].
int read_operation(const char* line, int* counter, int* op, InterpSetup* setup)
{
    const char* name = "read_operation";
    const char c = line[*counter];
    *counter += 1;
    switch (c)
    {
    case '*':
        // One character of lookahead tells power from times.
        if (line[*counter] == '*')
        {
            *counter += 1;
            *op = OpPower;
        }
        else
            *op = OpTimes;
        return 0;
    case '+':
        *op = OpPlus;
        return 0;
    case '-':
        *op = OpMinus;
        return 0;
    case '/':
        *op = OpDivide;
        return 0;
    case ']':
        *op = OpEnd;
        return 0;
    // The first letter already decides which word it must be, so a misspelling such as "anx" gets
    // the error belonging to that word.
    case 'a':
        if (!Matches(line, *counter, "nd")) INTERP_ERROR(setup, name, 176);
        *counter += 2;
        *op = OpAnd;
        return 0;
    case 'm':
        if (!Matches(line, *counter, "od")) INTERP_ERROR(setup, name, 177);
        *counter += 2;
        *op = OpModulo;
        return 0;
    case 'o':
        if (!Matches(line, *counter, "r")) INTERP_ERROR(setup, name, 178);
        *counter += 1;
        *op = OpOr;
        return 0;
    case 'x':
        if (!Matches(line, *counter, "or")) INTERP_ERROR(setup, name, 179);
        *counter += 2;
        *op = OpXor;
        return 0;
    case '\0':
        *counter -= 1; // stay on the end of the line
        INTERP_ERROR(setup, name, 172);
    default:
        INTERP_ERROR(setup, name, 175);
    }
}

// Times, divided by, modulo and power.
int execute_binary1(double* left, int op, const double* right, InterpSetup* setup)
{
    const char* name = "execute_binary1";
    switch (op)
    {
    case OpDivide:
        // Just an exact zero is caught here. A tiny divisor may still overflow to infinity, which
        // read_real_value refuses when it is the result.
        if (*right == 0.0) INTERP_ERROR(setup, name, 10);
        *left = *left / *right;
        return 0;
    case OpModulo:
        // The result always lies in [0, |right|): -7 mod 3 is 2.
        *left = std::fmod(*left, *right);
        // fmod keeps the sign of the left side. For -8 mod -3 it gives -2, and adding 3 brings the
        // result to 1.
        if (*left < 0.0) *left += std::fabs(*right);
        return 0;
    case OpPower:
        // A negative base has a real power just for whole exponents: [0-2]**3 is -8, while an
        // exponent of 0.5 would give NaN.
        if (*left < 0.0 && std::floor(*right) != *right) INTERP_ERROR(setup, name, 11);
        *left = std::pow(*left, *right);
        return 0;
    case OpTimes:
        *left = *left * *right;
        return 0;
    default:
        INTERP_ERROR(setup, name, 37);
    }
}

// Plus, minus and the logical operators.
int execute_binary2(double* left, int op, const double* right, InterpSetup* setup)
{
    switch (op)
    {
    case OpPlus:
        *left = *left + *right;
        return 0;
    case OpMinus:
        *left = *left - *right;
        return 0;
    // For the logical operators exactly 0 is false and every other value is true; the result is 0
    // or 1.
    case OpAnd:
        *left = (*left == 0.0 || *right == 0.0) ? 0.0 : 1.0;
        return 0;
    case OpOr:
        *left = (*left != 0.0 || *right != 0.0) ? 1.0 : 0.0;
        return 0;
    case OpXor:
        *left = ((*left == 0.0) != (*right == 0.0)) ? 1.0 : 0.0;
        return 0;
    default:
        INTERP_ERROR(setup, "execute_binary2", 37);
    }
}

// Overwrites *left with the result, which is what lets read_real_expression fold its values in
// place.
int execute_binary(double* left, int op, const double* right, InterpSetup* setup)
{
    if (op == OpTimes || op == OpDivide || op == OpModulo || op == OpPower)
        INTERP_PASS(setup, "execute_binary", execute_binary1(left, op, right, setup));
    else
        INTERP_PASS(setup, "execute_binary", execute_binary2(left, op, right, setup));
    return 0;
}

int read_operation_unary(const char* line, int* counter, int* op, InterpSetup* setup)
{
    const char* name = "read_operation_unary";
    struct Spelling
    {
        const char* Rest;
        int Op;
    };
    // The spellings that may follow each first letter, and the error for none.
    auto pick = [&](std::initializer_list<Spelling> spellings, int error) -> int
    {
        // On a match the counter moves past the rest of the name and stands where read_unary
        // expects the "[". For "acos[" the 'a' is already consumed and "cos" is matched here.
        for (const Spelling& s : spellings)
            if (Matches(line, *counter, s.Rest))
            {
                *counter += static_cast<int>(std::char_traits<char>::length(s.Rest));
                *op = s.Op;
                return 0;
            }
        return TraceError(setup, name, error);
    };
    const char c = line[*counter];
    *counter += 1;
    switch (c)
    {
    case 'a':
        return pick({{"bs", Abs}, {"cos", Acos}, {"sin", Asin}, {"tan", Atan}}, 180);
    case 'c':
        return pick({{"os", Cos}}, 181);
    case 'e':
        return pick({{"xp", Exp}}, 182);
    case 'f':
        return pick({{"ix", Fix}, {"up", Fup}}, 183);
    case 'l':
        return pick({{"n", Ln}}, 184);
    case 'r':
        return pick({{"ound", Round}}, 185);
    case 's':
        return pick({{"in", Sin}, {"qrt", Sqrt}}, 186);
    case 't':
        return pick({{"an", Tan}}, 187);
    default:
        INTERP_ERROR(setup, name, 188);
    }
}

int execute_unary(double* value, int op, InterpSetup* setup)
{
    const char* name = "execute_unary";
    double& v = *value;
    switch (op)
    {
    case Abs:
        v = std::fabs(v);
        return 0;
    case Acos:
        // Outside -1 to 1 the library would return NaN, so the block is refused with an error
        // naming the function.
        if (v < -1.0 || v > 1.0) INTERP_ERROR(setup, name, 8);
        v = std::acos(v) * kDegreesPerRadian;
        return 0;
    case Asin:
        if (v < -1.0 || v > 1.0) INTERP_ERROR(setup, name, 9);
        v = std::asin(v) * kDegreesPerRadian;
        return 0;
    case Cos:
        v = std::cos(v * kRadiansPerDegree);
        return 0;
    case Exp:
        v = std::exp(v);
        return 0;
    // Rounds down, not toward zero: fix[-2.3] is -3, and fup[-2.3] is -2.
    case Fix:
        v = std::floor(v);
        return 0;
    case Fup:
        v = std::ceil(v);
        return 0;
    case Ln:
        // Zero is refused along with negatives, since its logarithm is minus infinity.
        if (v <= 0.0) INTERP_ERROR(setup, name, 196);
        v = std::log(v);
        return 0;
    case Round:
        // Halves round away from zero.
        v = std::trunc(v < 0.0 ? v - 0.5 : v + 0.5);
        return 0;
    case Sin:
        v = std::sin(v * kRadiansPerDegree);
        return 0;
    case Sqrt:
        if (v < 0.0) INTERP_ERROR(setup, name, 121);
        v = std::sqrt(v);
        return 0;
    // The radian value of 90 degrees is not exactly half of pi, so tan[90] yields a huge finite
    // number and no error.
    case Tan:
        v = std::tan(v * kRadiansPerDegree);
        return 0;
    default:
        INTERP_ERROR(setup, name, 37);
    }
}

// Finishes "atan[y]/[x]": *value arrives holding y and leaves holding the angle. Because both
// signs are known, the result covers the full circle: atan[1]/[-1] is 135, where dividing first
// would give -45.
int read_atan(const char* line, int* counter, double* value, InterpSetup* setup)
{
    const char* name = "read_atan";
    if (line[*counter] != '/') INTERP_ERROR(setup, name, 156);
    *counter += 1;
    if (line[*counter] != '[') INTERP_ERROR(setup, name, 96);
    double second;
    INTERP_PASS(setup, name, read_real_expression(line, counter, &second, setup));
    *value = std::atan2(*value, second) * kDegreesPerRadian;
    return 0;
}

int read_unary(const char* line, int* counter, double* value, InterpSetup* setup)
{
    const char* name = "read_unary";
    int op;
    INTERP_PASS(setup, name, read_operation_unary(line, counter, &op, setup));
    // read_real_expression skips its first character without looking at it, so the bracket has to
    // be checked here.
    if (line[*counter] != '[') INTERP_ERROR(setup, name, 97);
    INTERP_PASS(setup, name, read_real_expression(line, counter, value, setup));
    if (op == Atan)
        INTERP_PASS(setup, name, read_atan(line, counter, value, setup));
    else
        INTERP_PASS(setup, name, execute_unary(value, op, setup));
    return 0;
}

int read_parameter(const char* line, int* counter, double* value, InterpSetup* setup)
{
    const char* name = "read_parameter";
    *counter += 1; // the "#"
    double number;
    // The number is itself read as a value, so it may be another parameter or an expression: with
    // #5 holding 7, ##5 reads #7.
    INTERP_PASS(setup, name, read_integer_value(line, counter, &number, setup));
    if (number >= 15000.0)
    {
        // The engine's persistent values; beyond them the trace is left alone.
        if (number > 15255.0) return 142;
        // Numbers 15000 to 15255 map to entries 0 to 255. Without a table from the host they read
        // as 0.
        const double* user = Host().UserValues;
        *value = user != nullptr ? user[static_cast<int>(number) - 15000] : 0.0;
        return 0;
    }
    // Together with the branch above this leaves whole numbers from 1 to 14999 as indexes into
    // Params.
    if (number <= 0.0) INTERP_ERROR(setup, name, 142);
    *value = setup->Params[static_cast<int>(number)];
    return 0;
}

} // namespace

int read_real_number(const char* line, int* counter, double* value, InterpSetup* setup)
{
    const char* name = "read_real_number";
    int start = *counter;
    // from_chars accepts a leading minus but no plus, so the plus is stepped over here.
    if (line[start] == '+') start++;
    const char first = line[start];
    if (first != '-' && first != '.' && (first < '0' || first > '9')) INTERP_ERROR(setup, name, 14);

    // Digits, one point, exponent markers, and a sign only right after an "e":
    // [2e1+1] is 21, not 2e1 with "+1" swallowed.
    int end = start + (first == '-' ? 1 : 0);
    // Stays false for text such as "-" or ".", which is then refused as a number without digits.
    bool digit = false;
    bool point = false;
    // Finds where the number's text ends; the value is converted afterwards. A second point ends
    // it, so "1.2.3" reads as 1.2 and leaves ".3" in the line.
    for (;; ++end)
    {
        const char c = line[end];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else if (c == 'e')
            continue;
        else if ((c == '+' || c == '-') && end > start && line[end - 1] == 'e')
            continue;
        else
            break;
    }
    if (!digit) INTERP_ERROR(setup, name, 134);

    // Like the C library's conversion, it stops at the first character it cannot
    // use ("1e" reads as 1), but in the C locale whatever the user's locale.
    double result = 0.0;
    const auto [ptr, ec] = std::from_chars(line + start, line + end, result, std::chars_format::general);
    // The scan accepts text like "-e5" because it has a digit, but nothing in it converts, so it
    // is refused here.
    if (ptr == line + start) INTERP_ERROR(setup, name, 161);
    if (ec == std::errc::result_out_of_range)
    {
        // A vanishing number reads as 0; one beyond the doubles is refused.
        const char* e = std::find(line + start, ptr, 'e');
        // The sign after the "e" tells the two cases apart: 1e-400 becomes 0 and 1e400 is refused.
        // A number too long without any exponent is refused as well.
        if (e == ptr || e[1] != '-') INTERP_ERROR(setup, name, ErrValueNotFinite);
        result = 0.0;
    }
    *value = result;
    *counter = end;
    return 0;
}

// Keeps values and operators in two small stacks and works an operator off once the next one binds
// no tighter. For [2+3*4] the "*" outranks "+", so 2 and "+" wait; the "]" then folds 3*4 to 12
// and after that 2+12 to 14. A nested bracket is read by recursion with stacks of its own.
int read_real_expression(const char* line, int* counter, double* value, InterpSetup* setup)
{
    const char* name = "read_real_expression";
    // Operators waiting for their right side always rise in rank, so with four
    // ranks no more than five values are ever pending.
    double values[6];
    int ops[6];
    *counter += 1; // the "["
    INTERP_PASS(setup, name, read_real_value(line, counter, &values[0], setup));
    INTERP_PASS(setup, name, read_operation(line, counter, &ops[0], setup));
    int i = 1;
    while (ops[0] != OpEnd)
    {
        INTERP_PASS(setup, name, read_real_value(line, counter, &values[i], setup));
        INTERP_PASS(setup, name, read_operation(line, counter, &ops[i], setup));
        // Equal ranks do not wait, so they group from the left: [8-3-2] is 3, and [2**3**2] is 64.
        if (OperatorRank(ops[i]) > OperatorRank(ops[i - 1]))
        {
            i++;
            continue;
        }
        for (;;)
        {
            INTERP_PASS(setup, name, execute_binary(&values[i - 1], ops[i - 1], &values[i], setup));
            // The operator just read moves down beside the folded value and is compared with the
            // one waiting before it. The folding ends at i = 1 at the latest, and a "]" arriving
            // in ops[0] ends the outer loop.
            ops[i - 1] = ops[i];
            if (i > 1 && OperatorRank(ops[i - 1]) <= OperatorRank(ops[i - 2]))
                i--;
            else
                break;
        }
    }
    *value = values[0];
    return 0;
}

// Reads one operand and picks the reader by its first character. A minus belongs to a plain number
// only: "-#1" and "-[2]" are refused for lack of digits, and [0-#1] does the job.
int read_real_value(const char* line, int* counter, double* value, InterpSetup* setup)
{
    const char* name = "read_real_value";
    const char c = line[*counter];
    if (c == '\0') INTERP_ERROR(setup, name, 133);
    if (c == '#')
        INTERP_PASS(setup, name, read_parameter(line, counter, value, setup));
    else if (c == '[')
        INTERP_PASS(setup, name, read_real_expression(line, counter, value, setup));
    else if (c >= 'a' && c <= 'z')
        INTERP_PASS(setup, name, read_unary(line, counter, value, setup));
    else
        INTERP_PASS(setup, name, read_real_number(line, counter, value, setup));
    // Division by a tiny number, exp[1000], 1e300*1e300: never let infinity or NaN
    // reach a coordinate.
    if (!std::isfinite(*value)) INTERP_ERROR(setup, name, ErrValueNotFinite);
    return 0;
}

int read_integer_value(const char* line, int* counter, double* value, InterpSetup* setup)
{
    double real;
    INTERP_PASS(setup, "read_integer_value", read_real_value(line, counter, &real, setup));
    // Values within 0.0001 of a whole number are snapped to it, to absorb rounding in expressions.
    // 2.99995 has floor 2 and remainder 0.99995, so it becomes 3; 3.00005 becomes 3; 3.5 is
    // refused.
    double whole = std::floor(real);
    if (real - whole > 0.9999)
        whole = std::ceil(real);
    else if (real - whole > 0.0001)
        INTERP_ERROR(setup, "read_integer_value", 135);
    *value = whole;
    return 0;
}

int read_parameter_setting(const char* line, int* counter, InterpBlock*, InterpSetup* setup)
{
    const char* name = "read_parameter_setting";
    *counter += 1; // the "#"
    double number;
    INTERP_PASS(setup, name, read_integer_value(line, counter, &number, setup));
    // Ordinary parameters are only queued here and Params stays unchanged, so in "#1=5 x#1" the X
    // still reads the old #1.
    if (number < 15000.0)
    {
        if (number <= 0.0) INTERP_ERROR(setup, name, 142);
        if (line[*counter] != '=') INTERP_ERROR(setup, name, 77);
        *counter += 1;
        double value;
        INTERP_PASS(setup, name, read_real_value(line, counter, &value, setup));
        // Checked before the write, so a line with too many settings is refused instead of running
        // past the arrays.
        if (setup->PendingCount < 0 || setup->PendingCount >= kPendingCapacity)
            INTERP_ERROR(setup, name, ErrTooManyParameterSettings);
        // Setting the same parameter twice takes two entries, kept in the order of the line.
        setup->PendingNumbers[setup->PendingCount] = static_cast<int32_t>(number);
        setup->PendingValues[setup->PendingCount] = value;
        setup->PendingCount++;
        return 0;
    }
    if (number > 15255.0) return 142;
    if (line[*counter] != '=') INTERP_ERROR(setup, name, 77);
    *counter += 1;
    double value;
    // The value is read even when the host has no table, so errors in it still show and the
    // counter ends behind it.
    INTERP_PASS(setup, name, read_real_value(line, counter, &value, setup));
    // The engine's persistent values change at once: later words of the line see them.
    if (Host().UserValues != nullptr) Host().UserValues[static_cast<int>(number) - 15000] = value;
    return 0;
}
