/*
 * Evaluates text formulas while parsing them, and uses them to turn a six-axis point into the
 * point the formula axes should reach. Evaluate simplifies the text, reads the first token and
 * descends from ParseExpression through ParseTerm, ParsePower and ParseSignedFactor to
 * ParseFactor, which recurses for brackets and function arguments. The parse methods share text_,
 * position_, token_ and error_, and each expects token_ to hold the first unread character and
 * leaves it that way. Variables must be set with SetFunctConst before evaluating and keep their
 * values afterwards; ApplyAxisFormulas does this for one point.
 */
#include "motion/formula/FormulaParser.h"

#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <numbers>

namespace
{
// The messages start with a blank because Evaluate may append them directly to its position text.
// error_ holds one message, so a later problem replaces an earlier one.
const char* const GeneralError = " General Parser Error blocked!";
const char* const DivideByZero = " Divide by zero!";
const char* const NegativeRoot = " No SQRT from neg. values!";

// Function names, in matching order: a name that begins another stands after it.
const char* const FunctionNames[] = {"PI",     "ABS",    "SQRT", "SINH", "COSH", "TANH", "ARCTAN",
                                     "LN",     "LOG",    "EXP",  "SIN",  "COS",  "TAN",  "COT",
                                     "ARCSIN", "ARCCOS", "INT",  "RAD",  "DEG",  "SIGN", "ARSINH",
                                     "ARCOSH", "ARTANH", "KGV",  "GGT"};
// Separates the two groups in names_: indexes 1 to 25 are functions, higher ones constants. A
// function added to the list needs the matching case number in ApplyName, and any name placed
// before others shifts their numbers.
constexpr int FunctionCount = sizeof FunctionNames / sizeof FunctionNames[0];

// Text replacements of the simplification, in order.
const char* const Replacements[][2] = {
    {" ", ""},
    {",", "."},
    {"[", "("},
    {"]", ")"},
    {"{", "("},
    {"}", ")"},
    {"*(1)", ""},
    {"(1)*", ""},
    {"*(x)", "*x"},
    {"((x)*", "(x*"},
    {"+(x)*", "+x*"},
    {"-(x)*", "-x*"},
    {"*(x)*", "*x*"},
    {"(sin(x))", "sin(x)"},
    {"(cos(x))", "cos(x)"},
    {"(cot(x))", "cot(x)"},
    {"(tan(x))", "tan(x)"},
    {"(exp(x))", "exp(x)"},
    {"(log(x))", "log(x)"},
    {"(ln(x))", "ln(x)"},
};

// Replaces from left to right in one pass. Searching goes on after the inserted text, so a
// replacement that contains the searched text cannot loop; from must not be empty.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos)
    {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// The cast matters: toupper is undefined for negative char values, which letters outside ASCII can
// have.
inline char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// For every opening bracket the index of the bracket that closes it, else npos.
std::vector<size_t> ClosingBrackets(const std::string& text)
{
    // A stack of open positions pairs each ')' with the nearest '(' still open. For "(a)(b" entry
    // 0 is 2 and entry 3 stays npos; a ')' with nothing open is ignored.
    std::vector<size_t> close(text.size(), std::string::npos);
    std::vector<size_t> open;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '(')
            open.push_back(i);
        else if (text[i] == ')' && !open.empty())
        {
            close[open.back()] = i;
            open.pop_back();
        }
    }
    return close;
}
} // namespace

FormulaParser::FormulaParser()
{
    // The empty entry at 0 makes a function's index equal its case number in ApplyName.
    // ParseFactor starts its search at 1, because an empty name would match any text.
    names_.emplace_back("");
    for (const char* name : FunctionNames)
        names_.emplace_back(name);
    for (int i = 1; i <= 99; ++i)
    {
        std::string name = constants_.GetName(i);
        // The end mark comes right after the last constant, so the loop ends there and not at 99;
        // the constants take indexes 26 to 69.
        if (name == "***") break;
        names_.push_back(name);
    }
}

FormulaParser& SharedFormulaParser()
{
    // Built on the first call and kept until the program ends. Variables set by one user are still
    // set for the next, so set the ones a formula needs before each evaluation.
    static FormulaParser parser;
    return parser;
}

bool ApplyAxisFormulas(FormulaParser& parser, const std::string formulas[6], double toolX, double toolZ,
                       double point[6], int* failedAxis, std::string* error)
{
    for (int a = 0; a < 6; ++a)
        parser.SetFunctConst(a + 1, point[a]);
    parser.SetFunctConst(7, toolX);
    parser.SetFunctConst(8, toolZ);
    // Results are collected here so that each formula sees the original point and a failure
    // changes nothing. With "y" for X and "x" for Y, the point (1, 2) becomes (2, 1).
    double out[6];
    for (int a = 0; a < 6; ++a)
    {
        int position = 0;
        std::string message;
        out[a] = parser.Evaluate(formulas[a], &position, &message, true);
        // A formula can end without a message and still give infinity, for example LN(0), so the
        // number is tested as well as the message.
        if (message.empty() && std::isfinite(out[a])) continue;
        if (failedAxis != nullptr) *failedAxis = a;
        if (error != nullptr) *error = message.empty() ? "Formula result is not a number" : message;
        return false;
    }
    std::copy(out, out + 6, point);
    return true;
}

void FormulaParser::SetFunctConst(int index, double value)
{
    // Slot 0 exists in the array but is never set, because the letters are numbered from 1.
    if (index < 1 || index > 9)
    {
        platform::MessageBox("ProgrammError in SetFunctConst()", "", platform::MB_OK);
        return;
    }
    variables_[index] = value;
}

std::string FormulaParser::Simplify(std::string text)
{
    // The order of the table counts: blanks go and all brackets become round before the patterns
    // with round brackets are tried. "2 * [ x ]" becomes "2*[x]", then "2*(x)", then "2*x".
    for (const auto& r : Replacements)
        ReplaceAll(text, r[0], r[1]);

    // Brackets around the whole formula, as many layers as there are.
    {
        const std::vector<size_t> close = ClosingBrackets(text);
        // A layer is removed only if its bracket closes at the mirrored place. "((x+1))" has two
        // layers and leaves "x+1", while "(a)+(b)" keeps its brackets because the first one closes
        // at index 2, not 6. The size test stops the count at the middle of texts such as "(())".
        size_t layers = 0;
        while (2 * layers < text.size() && text[layers] == '(' && close[layers] == text.size() - 1 - layers)
            layers++;
        text = text.substr(layers, text.size() - 2 * layers);
    }
    // The grammar knows a leading minus but no leading plus, so a plus left here would be reported
    // as an error.
    while (!text.empty() && (text.front() == '+' || text.front() == ' '))
        text.erase(0, 1);
    // Blanks are already gone, but a tab or line end may remain, and NextToken would hand it to
    // the parser as a character it cannot use.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();

    // Doubled brackets: "((...))" whose inner pair closes right before the outer one.
    // Matches are taken on the text as it stands before any is marked.
    const std::vector<size_t> close = ClosingBrackets(text);
    std::string marked = text;
    // Marking instead of erasing keeps the indexes in close valid during the loop. In "sin((x+1))"
    // the inner pair at 4 and 8 lies directly inside the pair at 3 and 9, so it is marked and
    // "sin(x+1)" remains.
    for (size_t i = 1; i < text.size(); ++i)
    {
        if (text[i] != '(' || text[i - 1] != '(') continue;
        const size_t inner = close[i], outer = close[i - 1];
        if (inner != std::string::npos && outer != std::string::npos && inner + 1 == outer)
            marked[i] = marked[inner] = '|';
    }
    ReplaceAll(marked, "|", "");
    return marked;
}

double FormulaParser::Evaluate(std::string formula, int* errorPosition, std::string* errorText, bool simplify)
{
    // Returns before either output is written, so the caller must have initialised the position
    // and the message.
    if (formula.empty()) return 0.0;
    try
    {
        error_.clear();
        if (simplify) formula = Simplify(std::move(formula));
        text_ = std::move(formula);
        position_ = 0;
        depth_ = 0;
        NextToken();
        const double value = ParseExpression();
        // The end of the text was reached, so there is no position to report, but a value error
        // such as a division by zero may still have been recorded; then the result is 0.
        if (token_ == 0)
        {
            if (errorText) *errorText = error_;
            if (errorPosition) *errorPosition = 0;
            return error_.empty() ? value : 0.0;
        }
        // Text left over: point at the first token the grammar could not use.
        char head[64];
        // The position counts from 1 in the text actually parsed, which is the simplified one if
        // simplify is set. "x$" stops at position 2.
        std::snprintf(head, sizeof head, "Error found on position %d!", position_);
        if (errorPosition) *errorPosition = position_;
        if (errorText) *errorText = head + error_;
        return 0.0;
    }
    catch (const std::exception& e)
    {
        if (errorText) *errorText = "System Error: " + std::string(e.what()).substr(0, 255);
        return 0.0;
    }
}

bool FormulaParser::Readable(const std::string& formula, std::string* errorText)
{
    // Tested first because Evaluate takes an empty formula as 0 without a message.
    if (Simplify(formula).empty())
    {
        if (errorText) *errorText = "The formula is empty.";
        return false;
    }
    // The formula is run with whatever values the variables hold now, and the flag keeps value
    // errors out of error_. Evaluate turns standard exceptions into a message, so the flag is
    // cleared again after them too.
    syntaxOnly_ = true;
    int position = 0;
    std::string error;
    Evaluate(formula, &position, &error, true);
    syntaxOnly_ = false;
    if (errorText) *errorText = error;
    return error.empty();
}

// Reads the next non-blank character; past the end the token is the end of text.
void FormulaParser::NextToken()
{
    do
    {
        // Steps before reading, so position_ 0 is the state before the first character. Past the
        // end it keeps counting while the token stays 0.
        position_++;
        token_ = position_ > static_cast<int>(text_.size()) ? CharToken(0) : CharToken(text_[position_ - 1]);
    } while (token_ == ' ');
}

double FormulaParser::ParseExpression()
{
    double value = ParseTerm();
    // Looping rather than recursing on the right makes equal operators group from the left: 10-4-3
    // is (10-4)-3 = 3.
    while (token_ == '+' || token_ == '-')
    {
        const char op = token_;
        NextToken();
        const double term = ParseTerm();
        value = op == '+' ? value + term : value - term;
    }
    return value;
}

double FormulaParser::ParseTerm()
{
    double value = ParsePower();
    while (token_ == '*' || token_ == '/')
    {
        const char op = token_;
        NextToken();
        const double factor = ParsePower();
        if (op == '*')
            value *= factor;
        else if (factor == 0.0)
        {
            if (!syntaxOnly_) error_ = DivideByZero; // the dividend stays as it was
        }
        else
            value /= factor;
    }
    return value;
}

double FormulaParser::ParsePower()
{
    double base = ParseSignedFactor();
    // Powers group from the left too: 2^3^2 is 8^2 = 64. The sign is read with the base, so -2^2
    // is (-2)^2 = 4, and an exponent may carry its own sign, as in 2^-1 = 0.5.
    while (token_ == '^')
    {
        NextToken();
        const double exponent = ParseSignedFactor();
        // Zero or a negative base only with a whole exponent beyond +-1.
        if (base <= 0 && (std::fabs(exponent) <= 1 || exponent != std::trunc(exponent)))
        {
            if (!syntaxOnly_) error_ = NegativeRoot;
        }
        else
            base = std::pow(base, exponent);
    }
    return base;
}

double FormulaParser::ParseSignedFactor()
{
    // Takes one minus only. "3--2" works because the first minus is the operator, but "--2"
    // reaches ParseFactor with a minus it cannot use.
    if (token_ == '-')
    {
        NextToken();
        return -ParseFactor();
    }
    return ParseFactor();
}

double FormulaParser::ParseFactor()
{
    if (token_ == 0) return 0.0; // a missing factor at the end reads as 0

    // Every nested bracket and function argument comes through here: refuse formulas
    // deeper than the stack should carry.
    if (depth_ >= MaxNesting)
    {
        error_ = GeneralError;
        return 0.0;
    }
    // Counts the ParseFactor calls now active. The destructor lowers the count on each of the
    // returns below.
    struct DepthGuard
    {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(depth_);

    // A number: digits and points, read as far as they make a number.
    if (std::isdigit(static_cast<unsigned char>(token_)) || token_ == '.')
    {
        // Only digits and points belong to a number, so "1e5" reads 1 and leaves the 'e' for
        // Evaluate to report at position 2.
        const int start = position_;
        while (std::isdigit(static_cast<unsigned char>(token_)) || token_ == '.')
            NextToken();
        const int end =
            position_ > static_cast<int>(text_.size()) + 1 ? static_cast<int>(text_.size()) + 1 : position_;
        return platform::LeadingDouble(std::string_view(text_).substr(start - 1, end - start));
    }

    if (token_ == '(')
    {
        NextToken();
        const double value = ParseExpression();
        if (token_ == ')') NextToken(); // a missing ')' is not reported
        return value;
    }

    // A function or constant name, matched regardless of case; it always reads an argument.
    for (size_t i = 1; i < names_.size(); ++i)
    {
        // The first match wins, so "sinh(x)" is taken by SINH before SIN is tried. Names are tried
        // before variable letters; otherwise "cos" would be read as the variable C.
        const std::string& name = names_[i];
        if (text_.size() - (position_ - 1) < name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = Upper(text_[position_ - 1 + k]) == Upper(name[k]);
        if (!same) continue;
        // Moves to the last character of the name, so that NextToken lands on the argument: in
        // "sin(x)" from 1 to 3, then to the bracket at 4.
        position_ += static_cast<int>(name.size()) - 1;
        NextToken();
        // The argument is a single factor, so "sin(x)^2" squares the sine, not x.
        const double argument = ParseFactor();
        return ApplyName(static_cast<int>(i), argument);
    }

    // A variable letter.
    switch (Upper(token_))
    {
    case 'X':
    case 'Y':
    case 'Z':
    case 'A':
    case 'B':
    case 'C':
    case 'T':
    case 'D':
    {
        static const char Letters[] = "XYZABCTD";
        // The place in Letters plus one is the number used by SetFunctConst: X is 1, C is 6, T is
        // 7 and D is 8.
        const int index = static_cast<int>(std::string_view(Letters).find(Upper(token_))) + 1;
        NextToken();
        return variables_[index];
    }
    default:
        // The token is not consumed here; the callers either use it as an operator or leave it for
        // Evaluate to report.
        error_ = GeneralError;
        return 0.0;
    }
}

// Result of function or constant number index for its argument x.
double FormulaParser::ApplyName(int index, double x)
{
    // Handing back x lets the parse continue; Evaluate then returns 0 because a message is
    // recorded.
    auto refuse = [this, x]()
    {
        if (!syntaxOnly_) error_ = GeneralError;
        return x;
    };
    if (index > FunctionCount)
    {
        const double value = constants_.GetValue(names_[index]);
        return value != 0.0 ? value : x;
    }
    switch (index)
    {
    case 1: // PI
        return std::numbers::pi;
    case 2: // ABS
        return std::fabs(x);
    case 3: // SQRT
        return x < 0 ? refuse() : std::sqrt(x);
    case 4: // SINH
        return std::sinh(x);
    case 5: // COSH
        return std::cosh(x);
    case 6: // TANH
        return std::tanh(x);
    case 7: // ARCTAN
        return std::atan(x);
    case 8: // LN
        return x < 0 ? refuse() : std::log(x);
    case 9: // LOG
        return x < 0 ? refuse() : std::log10(x);
    case 10: // EXP
        return x > 41 ? refuse() : std::exp(x);
    case 11: // SIN
        // Angles are in radians; a formula in degrees writes SIN(RAD(30)) for 0.5.
        return std::sin(x);
    case 12: // COS
        return std::cos(x);
    case 13: // TAN
        return std::cos(x) == 0.0 ? refuse() : std::tan(x);
    case 14: // COT
        return std::cos(x) / std::sin(x);
    case 15: // ARCSIN
        return std::fabs(x) >= 1 ? refuse() : std::asin(x);
    case 16: // ARCCOS
        return std::fabs(x) > 1 ? refuse() : std::acos(x);
    case 17: // INT: toward zero, held within the 32-bit range
        // NaN and values outside the range are handled before the cast, which would be undefined
        // for them. INT(-2.7) gives -2.
        if (std::isnan(x)) return 0.0;
        if (x >= 2147483647.0) return 2147483647.0;
        if (x <= -2147483648.0) return -2147483648.0;
        return static_cast<double>(static_cast<int32_t>(x));
    case 18: // RAD
        return x * std::numbers::pi / 180;
    case 19: // DEG
        return x * 180 / std::numbers::pi;
    case 20: // SIGN
        return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
    case 21: // ARSINH
        // Negative values are mirrored, because x + sqrt(x*x + 1) would lose its digits to
        // cancellation for a large negative x.
        return x >= 0 ? std::log(x + std::sqrt(x * x + 1)) : -std::log(-x + std::sqrt(x * x + 1));
    case 22: // ARCOSH: real only from 1 on
        return x < 1 ? refuse() : std::log(x + std::sqrt(x * x - 1));
    case 23: // ARTANH
        return std::fabs(x) > 1 ? refuse() : 0.5 * std::log((1 + x) / (1 - x));
    default: // KGV, GGT
        return x;
    }
}

double FormulaParser::SinDegrees(double degrees)
{
    return std::sin(degrees * std::numbers::pi / 180);
}
double FormulaParser::CosDegrees(double degrees)
{
    return std::cos(degrees * std::numbers::pi / 180);
}
double FormulaParser::ArcothHalfLog(double x)
{
    // Real only for x above 1 or below -1; for 3 it is 0.5 * ln(4 / 2), about 0.347.
    return 0.5 * std::log((x + 1) / (x - 1));
}

std::string FormulaParser::SplitAt(std::string& text, const std::string& delimiters)
{
    // Any single character of delimiters splits, and it is dropped: "a;b,c" with ";," returns "a"
    // and leaves "b,c". Without a delimiter the whole text is returned and text ends up empty.
    const size_t at = text.find_first_of(delimiters);
    if (at == std::string::npos)
    {
        std::string all = std::move(text);
        // A moved-from string has an unspecified content, so it is emptied explicitly.
        text.clear();
        return all;
    }
    std::string head = text.substr(0, at);
    text.erase(0, at + 1);
    return head;
}
