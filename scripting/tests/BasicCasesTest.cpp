// The language case by case, as a machine builder's macros use it: records and their
// length in binary files, Format's scientific and text patterns, date literals and
// IsDate, the Mid statement, and Null through the text functions. Each case is a
// program run through tools/basic-run in a scratch folder of its own, and what it
// prints, or the number of the error it stops on.

#include "ScriptingTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace scripting::test
{
namespace
{

struct ProgramCase
{
    const char* Name;
    const char* Program;
    const char* Printed; // the whole output when the program runs to its end
    int Error = 0;       // else the error it stops on (its compile error, if it has one)
};

const ProgramCase ProgramCases[] = {
    // Len of a record: its fields' sizes as a binary file holds them.
    {"LenOfARecordOnOneLine", "Type R : N As Integer : L As Double : End Type : Dim a As R : Print Len(a)\n",
     "10\n"},
    {"LenOfARecordOfEveryKind", R"(Type R
  N As Integer
  L As Double
End Type
Type T
  I As Integer
  L As Long
  S As Single
  D As Double
  B As Boolean
  W As Date
  F As String * 5
  A(1 To 3) As Integer
  Inner As R
End Type
Dim x As T
Print Len(x), Len(x.Inner), Len(x.F)
)",
     "49\t10\t5\n"},
    // A variable-length string in a record is written with its length before its text.
    {"LenOfARecordWithAVariableString", R"(Type V
  Id As Integer
  Name As String
End Type
Dim v As V
Print Len(v); " ";
v.Name = "hello"
Print Len(v)
)",
     "4 9\n"},
    // Records of a fixed size, placed by their length: what Put wrote, Seek and Get find.
    {"RecordsPlacedByTheirLength", R"(Type R
  N As Integer
  L As Double
End Type
Dim r As R, i As Integer
Open "r.bin" For Binary As #1
For i = 1 To 3
  r.N = i: r.L = i * 1.5
  Put #1, (i - 1) * Len(r) + 1, r
Next
Seek #1, Len(r) + 1
Get #1, , r
Print r.N, r.L, LOF(1), Len(r)
Close #1
)",
     "2\t3\t30\t10\n"},

    // Format: scientific patterns.
    {"ScientificPatterns",
     R"(Print Format(0.000123, "0.00E+00"), Format(12345, "0.00E+00"), Format(-12345, "0.00E+00")
Print Format(12345, "0.00E-00"), Format(0.000123, "0.00E-00"), Format(12345, "0.00e+00"), Format(0.000123, "0.00e-00")
Print Format(9.999, "0.00E+00"), Format(0, "0.00E+00"), Format(1.5E+300, "0.0E+00"), Format(12345, "Scientific")
Print Format(12345, "00.0E+0"), Format(0.5, "0.##E+00"), Format(123, "[0.0E+00]")
)",
     "1.23E-04\t1.23E+04\t-1.23E+04\n"
     "1.23E04\t1.23E-04\t1.23e+04\t1.23e-04\n"
     "1.00E+01\t0.00E+00\t1.5E+300\t1.23E+04\n"
     "12.3E+3\t5.E-01\t[1.2E+02]\n"},
    // Format: text patterns.
    {"TextPatterns",
     R"B(Print Format("abc", ">"); "|"; Format("AbC", "<"); "|"; Format("12", "@@@@"); "|"; Format("12", "!@@@@"); "|"
Print Format("12", "&&&&"); "|"; Format("12", "!&&&@"); "|"; Format(7, "@@@"); "|"; Format("abc", ">@@@@@"); "|"
Print Format("1234567890", "(@@@) @@@-@@@@"); "|"; Format("12345", "@@@"); "|"; Format("12345", "!@@@"); "|"
Print Format("", "@@;(none)"); "|"; Format("ab", "@\-@@"); "|"
)B",
     "ABC|abc|  12|12  |\n"
     "12|12 |  7|  ABC|\n"
     "(123) 456-7890|12345|12345|\n"
     "(none)| -ab|\n"},

    // Date literals are month/day/year.
    {"DateLiterals", R"(Print #3/5/2024#, #3/5/2024 14:30:00#, #2024-03-05#, #2:30 PM#
Print Year(#3/5/2024#), Month(#3/5/2024#), Day(#3/5/2024#), TypeName(#3/5/2024#)
Print #3/5/2024# = DateSerial(2024, 3, 5), #12/31/2024# - #1/1/2024#
Const Start = #1/2/2025#
Print Start + 1
)",
     "3/5/2024\t3/5/2024 2:30:00 PM\t3/5/2024\t2:30:00 PM\n"
     "2024\t3\t5\tDate\n"
     "True\t365\n"
     "1/3/2025\n"},
    // A "#" that starts no date still names a file.
    {"FileNumbersBesideDateLiterals", R"(Open "d.txt" For Output As #1: Print #1, #3/5/2024#: Close #1
Open "d.txt" For Input As #1
Line Input #1, s
Close #1
Print s
)",
     "3/5/2024\n"},
    {"IsDate", R"(Print IsDate("3/5/2024"), IsDate(#3/5/2024#), IsDate("14:30"), IsDate("3/5/2024 2:30 PM")
Print IsDate("hello"), IsDate(5), IsDate(Null), IsDate(""), IsDate("2/30/2024"), IsDate(Empty)
)",
     "True\tTrue\tTrue\tTrue\nFalse\tFalse\tFalse\tFalse\tFalse\tFalse\n"},

    // The Mid statement overwrites in place and never changes the length.
    {"MidStatement", R"(s = "abcdef"
Mid(s, 2, 2) = "XY"
Print s;
s = "abcdef": Mid(s, 2) = "XYZ": Print " "; s;
s = "abcdef": Mid(s, 5) = "XYZ": Print " "; s;
s = "abcdef": Mid(s, 2, 5) = "Q": Print " "; s;
s = "abcdef": Mid$(s, 1, 1) = "Zzz": Print " "; s;
s = "abcdef": Mid(s, 3, 0) = "Q": Print " "; s
Dim f As String * 4, a(2) As String
f = "abcd": Mid(f, 3) = "ZZZZ"
a(1) = "hello": Mid(a(1), 1, 1) = "J"
Print f, a(1), Len(f), Mid("abc", 2)
)",
     "aXYdef aXYZef abcdXY aQcdef Zbcdef abcdef\nabZZ\tJello\t4\tbc\n"},
    {"MidStatementInARecordField", R"(Type P
  Code As String * 6
  Name As String
End Type
Dim p As P
p.Code = "G01X0": p.Name = "probe"
Mid(p.Code, 2, 2) = "00"
Mid(p.Name, 1) = "P"
Print "["; p.Code; "]"; p.Name
)",
     "[G00X0 ]Probe\n"},
    {"MidStatementStartsAtOne", "s = \"abc\"\nMid(s, 0) = \"x\"\n", "", 5},
    {"MidStatementStartsWithinTheText", "s = \"abc\"\nMid(s, 4) = \"x\"\n", "", 5},
    {"MidStatementTakesNoNegativeLength", "s = \"abc\"\nMid(s, 1, -1) = \"x\"\n", "", 5},
    {"MidStatementOfNull", "s = \"abc\"\nMid(s, 1) = Null\n", "", 94},
    {"MidStatementNeedsAVariable", "Mid(\"abc\", 1) = \"x\"\n", "", 13},

    // Null through the text functions: Null out; the "$" forms give text or error 94.
    {"TextFunctionsOfNull", R"(v = Null
Print Len(Null), IsNull(Len(v)), IsNull(UCase(v)), IsNull(LCase(v)), IsNull(Trim(v)), IsNull(LTrim(v)), IsNull(RTrim(v))
Print IsNull(Left(v, 1)), IsNull(Right(v, 2)), IsNull(Mid(v, 2)), IsNull(Mid(v, 1, 1)), IsNull(Format(v, "0"))
Print Len("abc"); UCase("abc"); Left("abc", 2)
)",
     "Null\tTrue\tTrue\tTrue\tTrue\tTrue\tTrue\nTrue\tTrue\tTrue\tTrue\tTrue\n3ABCab\n"},
    {"UCaseDollarOfNull", "Print UCase$(Null)\n", "", 94},
    {"LeftDollarOfNull", "v = Null\nx = Left$(v, 1)\n", "", 94},
    {"NullIntoATextVariable", "Dim s As String\ns = UCase(Null)\n", "", 94},
    {"NullAsACount", "Print Left(\"abc\", Null)\n", "", 94},
};

class BasicCases : public ::testing::TestWithParam<ProgramCase>
{
};

TEST_P(BasicCases, PrintOrStopAsTheLanguageStates)
{
    const ProgramCase& c = GetParam();
    ScratchFolder scratch;
    const ProcessResult r = RunBasic(scratch, c.Program, {"--no-prelude", "--no-calls"});
    if (c.Error == 0)
    {
        EXPECT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(r.Out, c.Printed);
        return;
    }
    // "script.bas:2: error 94: Invalid use of Null", "... compile error 13: ..."
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.Err, m, std::regex(R"(error (\d+):)"))) << r.Err;
    EXPECT_EQ(std::stoi(m[1]), c.Error) << r.Err;
    EXPECT_EQ(r.Out, c.Printed);
}

INSTANTIATE_TEST_SUITE_P(Programs, BasicCases, ::testing::ValuesIn(ProgramCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace scripting::test
