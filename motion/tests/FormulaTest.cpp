// The formula evaluator's grammar, functions, constants and messages.
#include "motion/formula/FormulaParser.h"
#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <numbers>
#include <string>

namespace
{
// The leading space belongs to the text: the parser appends this message directly to a position
// message, as the "$" row expects, and the tests compare the whole string exactly.
const std::string General = " General Parser Error blocked!";

// What one evaluation must give back. A position of 0 goes with results that have no place in the
// text to point at, whether they succeeded or failed.
struct Case
{
    const char* formula;
    double value;
    std::string error;
    int position;
};

// Each test gets a fresh parser with the same variables, so a value or message can only carry over
// between evaluations inside one test.
class Formula : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        parser.SetFunctConst(1, 5);    // X
        parser.SetFunctConst(2, -3);   // Y
        parser.SetFunctConst(7, 0.25); // T
        parser.SetFunctConst(8, 7);    // D
        // No formula below reads slot 9. It holds a recognisable value for the test that stores to
        // a bad index.
        parser.SetFunctConst(9, 99);
    }
    FormulaParser parser;
};
} // namespace

// All rows run in order on one parser, so a row after a failing one also shows that the failure
// left nothing behind.
TEST_F(Formula, TableOfCases)
{
    // A missing operand at the end of the text counts as 0 without a message, so "2+" is 2 and
    // "2*PI" works. "PI^2" fails because "^" stands where the argument of PI should begin.
    // Positions count from 1: in "INT(1e99)" the "e" is the sixth character. A later error
    // replaces an earlier one, as in "SQRT(-1)+1/0", and INT stops at the ends of the 32-bit
    // range.
    const Case cases[] = {
        // Text clean-up and brackets.
        {" ", 0, "", 0},
        {"()", 0, "", 0},
        {"1,5", 1.5, "", 0},
        {"[X+1]*2", 12, "", 0},
        {"{X}", 5, "", 0},
        {"2*(1)", 2, "", 0},
        {"2*(((X)))", 10, "", 0},
        {"SIN((X))", std::sin(5.0), "", 0},
        {"+ 2 + 3 ", 5, "", 0},
        {"(1+2", 3, "", 0},
        {"2*", 0, "", 0},
        {"2+", 2, "", 0},
        {"1.2.3", 1.2, "", 0},
        {".", 0, "", 0},
        {"2|3", 23, "", 0},
        // Operators: "^" to the left, the sign tighter than "^".
        {"2^3^2", 64, "", 0},
        {"-2^2", 4, "", 0},
        {"2^-1", 0.5, "", 0},
        {"(-2)^3", -8, "", 0},
        {"(-2)^1", 0, " No SQRT from neg. values!", 0},
        {"0^0.5", 0, " No SQRT from neg. values!", 0},
        {"7-2-1", 4, "", 0},
        {"8/2/2", 2, "", 0},
        {"1/0", 0, " Divide by zero!", 0},
        {"SQRT(-1)+1/0", 0, " Divide by zero!", 0},
        {"--2", 0, General, 0},
        {"2X", 0, "Error found on position 2!", 2},
        {"2$", 0, "Error found on position 2!", 2},
        {"$", 0, "Error found on position 1!" + General, 1},
        // Variables, in either case.
        {"x", 5, "", 0},
        {"X+y", 2, "", 0},
        {"t", 0.25, "", 0},
        {"D", 7, "", 0},
        // Functions apply to one factor; every name reads an argument.
        {"SIN X^2", std::pow(std::sin(5.0), 2), "", 0},
        {"SIN(X)*2", std::sin(5.0) * 2, "", 0},
        {"sqrt(16)", 4, "", 0},
        {"2*PI", 2 * std::numbers::pi, "", 0},
        {"PI(0)^2", std::numbers::pi * std::numbers::pi, "", 0},
        {"PI^2", 0, General, 0},
        {"SIN(PI)", 0, General, 0},
        {"ABS(Y)", 3, "", 0},
        {"COSH(0)", 1, "", 0},
        {"SINH(0)", 0, "", 0},
        {"TANH(0)", 0, "", 0},
        {"ARCTAN(1)", std::numbers::pi / 4, "", 0},
        {"LN(1)", 0, "", 0},
        {"LN(-1)", 0, General, 0},
        {"LOG(100)", 2, "", 0},
        {"EXP(41)", std::exp(41.0), "", 0},
        {"EXP(41.5)", 0, General, 0},
        {"COS(0)", 1, "", 0},
        {"TAN(0)", 0, "", 0},
        {"COT(1)", std::cos(1.0) / std::sin(1.0), "", 0},
        {"ARCSIN(1)", 0, General, 0},
        {"ARCSIN(0.5)", std::asin(0.5), "", 0},
        {"ARCCOS(1)", 0, "", 0},
        {"ARCCOS(1.5)", 0, General, 0},
        {"INT(-2.7)", -2, "", 0},
        {"INT(1e99)", 0, "Error found on position 6!", 6},
        {"INT(10^20)", 2147483647, "", 0},
        {"INT(-(10^20))", -2147483648.0, "", 0},
        {"RAD(180)", std::numbers::pi, "", 0},
        {"DEG(PI(0))", 180, "", 0},
        {"SIGN(0)", 0, "", 0},
        {"SIGN(Y)", -1, "", 0},
        {"ARSINH(-1)", -std::asinh(1.0), "", 0},
        {"ARCOSH(1)", 0, "", 0},
        {"ARCOSH(0.5)", 0, General, 0},
        {"ARCOSH(-2)", 0, General, 0},
        {"ARTANH(0.5)", std::atanh(0.5), "", 0},
        {"ARTANH(2)", 0, General, 0},
        {"KGV(12)", 12, "", 0},
        {"GGT(12)", 12, "", 0},
        // Constants, longest names first, any case.
        {"_c", 299792458, "", 0},
        {"_C", 299792458, "", 0},
        {"_h_BAR", 1.05457266e-34, "", 0},
        {"_h", 6.6260755e-34, "", 0},
        {"2*_g", 2 * 9.80665, "", 0},
        {"_g*2", 0, General, 0},
    };
    for (const Case& c : cases)
    {
        // Both start values differ from every expected result, so the evaluator has to write both
        // outputs even when it succeeds.
        int position = -7;
        std::string error = "stale";
        const double value = parser.Evaluate(c.formula, &position, &error, true);
        // The tolerance is relative above 1 and a fixed 1e-9 below it, since a purely relative one
        // would demand an exact match where 0 is expected.
        EXPECT_NEAR(value, c.value, 1e-9 * std::max(1.0, std::fabs(c.value))) << c.formula;
        EXPECT_EQ(error, c.error) << c.formula;
        EXPECT_EQ(position, c.position) << c.formula;
    }
}

// Text of length zero differs from a single blank: the blank in the table resets the position and
// the message, while this writes neither.
TEST_F(Formula, EmptyTextLeavesTheOutputsAlone)
{
    int position = 42;
    std::string error = "untouched";
    const std::string formula;
    EXPECT_EQ(parser.Evaluate(formula, &position, &error, true), 0);
    EXPECT_EQ(position, 42);
    EXPECT_EQ(error, "untouched");
}

TEST_F(Formula, NoMessageLeaksIntoTheNextEvaluation)
{
    int position = 0;
    std::string error;
    parser.Evaluate("1/0", &position, &error, true);
    EXPECT_EQ(parser.Evaluate("X*2", &position, &error, true), 10);
    EXPECT_TRUE(error.empty());
}

TEST_F(Formula, BadVariableIndexIsReportedAndStoresNothing)
{
    // Has to exist before the calls below, because it collects the boxes they raise.
    platform::ScriptedResponder operatorAnswers;
    parser.SetFunctConst(0, 3);
    parser.SetFunctConst(10, 3);
    // Stops the test here if a box is missing, since the lines below index into the list.
    ASSERT_EQ(operatorAnswers.Boxes().size(), 2u);
    EXPECT_EQ(operatorAnswers.Texts()[0], "ProgrammError in SetFunctConst()");
    EXPECT_EQ(operatorAnswers.Boxes()[0].Flags, platform::MB_OK);
    // Had index 10 been clamped to the last slot, this would read 3.
    EXPECT_EQ(parser.Variable(9), 99);
}

TEST_F(Formula, DeepNestingIsRefusedNotRecursed)
{
    int position = 0;
    std::string error;
    std::string deep = "2*X";
    // Each pass adds one bracket level and one addition. 300 levels must be refused, while the 150
    // further down must still work.
    for (int k = 0; k < 300; ++k)
        deep = "1+(" + deep + ")";
    EXPECT_EQ(parser.Evaluate(deep, &position, &error, true), 0);
    // Searched for rather than compared, so a position message may stand in front of it.
    EXPECT_NE(error.find(General), std::string::npos);

    // Function names chained without brackets nest too, so the depth limit has to cover them as
    // well as brackets.
    std::string deepSin;
    for (int k = 0; k < 100000; ++k)
        deepSin += "SIN";
    EXPECT_EQ(parser.Evaluate(deepSin + "X", &position, &error, true), 0);
    EXPECT_FALSE(error.empty());

    std::string fine = "2*X";
    for (int k = 0; k < 150; ++k)
        fine = "1+(" + fine + ")";
    // 150 additions of 1 around 2*5 give 160. The same parser has just refused two formulas, so
    // their depth must not count against this one.
    EXPECT_EQ(parser.Evaluate(fine, &position, &error, true), 160);
    EXPECT_TRUE(error.empty());
}

TEST_F(Formula, NumbersIgnoreTheLocale)
{
    // Returns null and changes nothing if the system lacks this locale; the check then runs under
    // the current one.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    int position = 0;
    std::string error;
    // Conversion that follows a German locale would stop at the point and read 1.25 as 1.
    EXPECT_EQ(parser.Evaluate("1.25+0,25", &position, &error, true), 1.5);
    // The locale belongs to the whole process and would otherwise stay in force for later tests.
    if (previous != nullptr) std::setlocale(LC_NUMERIC, "C");
}

// Whether a formula can be read does not hang on the point it is given: a division by
// zero or the root of a negative number is a point's problem; text the grammar cannot use,
// and an empty formula (which would send its axis to 0), cannot be read at any point. The
// check leaves no message behind for the next evaluation.
TEST_F(Formula, ReadableIsTheGrammarNotThePoint)
{
    // Y is -3 here, so "x/(y+3)" divides by zero and "sqrt(y)" and "ln(y)" have no value, yet all
    // three are readable. A missing closing bracket is accepted, a surplus one is not.
    const struct
    {
        const char* formula;
        bool readable;
    } cases[] = {{"x", true},    {"x*2+y", true},   {"sqrt(y)", true}, {"x/(y+3)", true},
                 {"(x+1", true}, {"x+*", false},    {"2X", false},     {"", false},
                 {"  ", false},  {"foo(x)", false}, {"x+y)", false},   {"ln(y)", true}};
    for (const auto& c : cases)
    {
        std::string error = "left over";
        EXPECT_EQ(parser.Readable(c.formula, &error), c.readable) << c.formula;
        // The message is empty exactly when the formula is readable, so the old text must be
        // cleared on success.
        EXPECT_EQ(error.empty(), c.readable) << c.formula << ": " << error;
    }
    std::string error;
    // The position output is optional: null is accepted.
    EXPECT_EQ(parser.Evaluate("sqrt(y)", nullptr, &error, true), 0.0);
    EXPECT_EQ(error, General) << "the point's error is still told at evaluation";
}

TEST(PhysConstants, NamesAndValues)
{
    PhysConstants constants;
    EXPECT_EQ(constants.GetValue("_g_sI"), 6.67259e-11);
    EXPECT_EQ(constants.GetValue("***"), 0);
    // Names match as a whole here: "_G_" begins with "_g" but finds nothing and gives 0.
    EXPECT_EQ(constants.GetValue("_G_"), 0);
    EXPECT_EQ(constants.GetValue("_G"), 9.80665); // "_g" regardless of case
    EXPECT_TRUE(constants.IsConstant("_n_a"));
    EXPECT_FALSE(constants.IsConstant("PI"));
    EXPECT_EQ(constants.GetName(0), "");
    EXPECT_EQ(constants.GetName(45), "***");
    EXPECT_GT(constants.GetValue("_Alpha"), 0);
    // No name is the beginning of a later one, so matching by prefix finds each.
    for (int i = 1; i <= PhysConstants::Count; ++i)
        for (int j = i + 1; j <= PhysConstants::Count; ++j)
        {
            std::string a = constants.GetName(i), b = constants.GetName(j);
            // Upper case on both sides, because lookup ignores case. The cast keeps negative char
            // values away from toupper, where they are undefined.
            for (auto* s : {&a, &b})
                for (char& ch : *s)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            // rfind from position 0 can match only at the start, so 0 means b begins with a. If
            // "_h" came before "_h_BAR", it would match first and leave "_BAR" unread. Duplicates
            // and empty names fail here too.
            EXPECT_NE(b.rfind(a, 0), 0u) << a << " " << b;
        }
}
