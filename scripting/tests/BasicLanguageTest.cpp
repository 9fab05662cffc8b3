// The language, program by program, run as a user runs scripts: through
// tools/basic-run. Where Visual Basic and Gambas agree, the same program must print
// the same through gbs3; the other programs show the results the language states.

#include "ScriptingTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace scripting::test
{
namespace
{

// Runs small programs through tools/basic-run and holds what comes back against tables of expected
// results. Each table row becomes one test with a scratch folder of its own, where the exit code
// must be 0 and the output must match the expected text exactly. For rows marked for Gambas, the
// same program, with its procedure endings rewritten, then runs through gbs3 in that folder and
// must print what the first run printed. Programs that must fail have their own table, which pairs
// each one with an exit code and the complete error line.
struct LanguageCase
{
    // Becomes part of the test's name and also selects an option: a name containing
    // "TwoDimensional" runs with --externals. Renaming that case therefore changes how its program
    // is run.
    const char* Name;
    // Where the row also runs in Gambas, "End Sub" and "End Function" must stand alone on their
    // lines, because ForGambas replaces whole lines only.
    const char* Program;
    // Compared byte for byte, so tabs and trailing blanks count: the Recursion case's first line
    // ends in a blank because its last Print ends with ";". Text from Debug.Print is not expected
    // here: FixedStringsGoSubWriteAndInput sends "to the debugger" and lists no such line.
    const char* Expected; // the program's output
    // When true, the test fails on a machine without gbs3. It belongs only on programs whose whole
    // output is the same in both languages, since the two outputs are compared as one text.
    bool Gambas;          // gbs3 prints the same
};

// Print joins items after "," with a tab and after ";" with nothing; numbers print
// as CStr writes them.
const LanguageCase Cases[] = {
    {"Precedence", R"(Print 2 + 3 * 4, (2 + 3) * 4, 10 - 4 - 3
Print 2 ^ 10, 2 ^ -1, 2 ^ 0.5
Print 1 + 2 * 3 - 4 / 2, 10 / 4 * 2, 7 / 2
Print 17 \ 5 + 1, 10 Mod 4 + 1
Print 3 > 2 And 2 > 1, Not 3 > 2, 5 And 3, 5 Or 3, 5 Xor 3
Print "abc" < "abd", "B" > "a", 10 <> 10, 5 = 5.0
)",
     "14\t20\t3\n1024\t0.5\t1.4142135623731\n5\t5\t3."
     "5\n4\t3\nTrue\tFalse\t1\t7\t6\nTrue\tFalse\tFalse\tTrue\n",
     true},
    {"IntegerDivisionAndModTakeTheDividendsSign", R"(Dim i As Integer
For i = -7 To 7 Step 7
  Print i \ 2, i Mod 3, i \ -2, i Mod -3
Next
Print 100 \ 7, 100 Mod 7, 2 ^ 3 * 2
)",
     "-3\t-1\t3\t-1\n0\t0\t0\t0\n3\t1\t-3\t1\n14\t2\t16\n", true},
    {"StringFunctions", R"(Dim s As String
s = "Hello, World"
Print Len(s), Left(s, 5), Right(s, 5), Mid(s, 8, 3), Mid(s, 8)
Print InStr(s, "o"), InStr(s, "xyz"), UCase(s), LCase(s)
Print "[" & Trim("  pad  ") & "][" & LTrim("  l") & "][" & RTrim("r  ") & "]"
Print Asc("A"), Chr(66) & Chr(67), "[" & Space(3) & "]", Hex(255), Hex(4096)
Print Val("12.5"), Val("42"), Len(CStr(12345))
)",
     "12\tHello\tWorld\tWor\tWorld\n5\t0\tHELLO, WORLD\thello, world\n[pad][l][r]\n65\tBC\t[   ]\tFF\t1000\n"
     "12.5\t42\t5\n",
     true},
    {"NegativeAndEmptySteps", R"(Dim i As Integer
Dim s As String
For i = 10 To 1 Step -3
  s = s & CStr(i) & " "
Next
Print s; "after "; i
s = ""
For i = 1 To 10 Step 4
  s = s & CStr(i) & " "
Next
Print s; "after "; i
For i = 5 To 1
  Print "never"
Next
Print "empty loop leaves "; i
)",
     "10 7 4 1 after -2\n1 5 9 after 13\nempty loop leaves 5\n", true},
    {"SelectCaseRangesAndLists", R"(Dim n As Integer
For n = 0 To 12 Step 3
  Select Case n
    Case 0
      Print n; " zero"
    Case 1 To 5
      Print n; " small"
    Case 6, 7, 9
      Print n; " listed"
    Case Else
      Print n; " other"
  End Select
Next
)",
     "0 zero\n3 small\n6 listed\n9 listed\n12 other\n", true},
    {"Recursion", R"(Sub Hanoi(n As Integer, a As String, b As String, c As String)
  If n > 0 Then
    Hanoi(n - 1, a, c, b)
    Print a & b & " ";
    Hanoi(n - 1, c, b, a)
  End If
End Sub
Sub CountDown(n As Integer)
  Print n;
  If n > 0 Then
    Print ",";
    CountDown(n - 1)
  End If
End Sub
Hanoi(3, "A", "B", "C")
Print
CountDown(5)
Print
)",
     "AB AC BC AB CA CB AB \n5,4,3,2,1,0\n", true},
    {"CStrOfDoubles", R"(Print CStr(123456.789), CStr(-0.5), CStr(1.5E+300)
Print CStr(3.14159265358979), CStr(1E+15), CStr(1E+20)
Print CStr(10 / 3), CStr(2 / 3), CStr(0.1 + 0.2), CStr(1 / 3)
Print CStr(100), CStr(2.5), CStr(1.0E-3), CStr(-1.25E-10), CStr(123456789012345)
)",
     "123456.789\t-0.5\t1.5E+300\n3.14159265358979\t1E+15\t1E+20\n3.33333333333333\t0.666666666666667\t0.3\t"
     "0.333333333333333\n100\t2.5\t0.001\t-1.25E-10\t123456789012345\n",
     true},
    {"WhileDoUntil", R"(Dim k As Integer
Dim total As Long
k = 0
While k < 5
  k = k + 1
  total = total + k * k
Wend
Print k, total
Do While k > 0
  k = k - 2
Loop
Print k
Do
  k = k + 3
Loop Until k >= 10
Print k
)",
     "5\t55\n-1\n11\n", true},

    {"IIfReplaceStringLikeAndOct",
     R"(Print IIf(3 > 2, "yes", "no"), Replace("a-b-c", "-", "+"), String(3, "x") & "|"
Print "abc" Like "a*", "G01" Like "G[0-9]*", "ab" Like "a?", "abc" Like "a?"
Print Oct(8), Oct(64)
)",
     "yes\ta+b+c\txxx|\nTrue\tTrue\tTrue\tFalse\n10\t100\n", true},

    // Results the language states.
    {"DatesAndTheClock", R"(d = DateSerial(2024, 2, 29) + TimeSerial(13, 5, 9)
Print d; "|"; Year(d) & "-" & Month(d) & "-" & Day(d) & " " & Hour(d) & ":" & Minute(d) & ":" & Second(d); " "; Weekday(d)
Print DateSerial(2024, 13, 1); "|"; DateSerial(2023, 2, 29); "|"; TimeSerial(0, 0, 30); "|"; CLng((d - DateSerial(2024, 2, 28)) * 24)
Print Now > DateSerial(2024, 1, 1), VarType(Now), TypeName(Date), Len(Time$), Len(Date$), Hour(Time) < 24
Dim t As Date
t = "2024-03-01 08:00"
Print t + 1; "|"; CDate("12/31/1999"); "|"; Year(Date) >= 2024; "|"; Now - Date < 1
Time = 5
Print Time + 1
)",
     "2/29/2024 1:05:09 PM|2024-2-29 13:5:9 5\n1/1/2025|3/1/2023|12:00:30 AM|37\n"
     "True\t7\tDate\t8\t10\tTrue\n3/2/2024 8:00:00 AM|12/31/1999|True|True\n6\n",
     false},
    {"SplitJoinArrayAndTheValueFunctions", R"(a = Split("G0 X1.5 Y2", " ")
Print UBound(a); "|"; a(1); "|"; Join(a, ","); "|"; UBound(Split("")); "|"; Join(Split("a,b,,c", ",", 3), ";")
Print Join(Array(1, "two", 3.5), "|"); " "; TypeName(Array()); UBound(Array())
Print StrComp("a", "B"); StrComp("a", "A", 1); StrComp("a", "b"); " "; String(2, 65); " "; Replace("aXbxc", "x", "-", 1, -1, 1); " "; Replace("abcabc", "b", "", 3)
Print CSng(1.1); " "; Oct(-1); " "; IsEmpty(q); IsEmpty(0); " "; TypeName(1&); " "; TypeName(q); " "; VarType("s"); VarType(1.5); VarType(a)
Print "x" Like "[!a-c]", "b" Like "[!a-c]", "G01" Like "G##", "g01" Like "G##"
Beep
)",
     "2|X1.5|G0,X1.5,Y2|-1|a;b;,c\n1|two|3.5 Variant()-1\n10-1 AA a-b-c cac\n"
     "1.1 177777 TrueFalse Long Empty 858200\nTrue\tFalse\tTrue\tFalse\nBeep\n",
     false},
    {"FixedStringsGoSubWriteAndInput", R"(Dim f As String * 5
f = "ab"
Print "["; f; "]"
f = "abcdefgh"
Print "["; f; "]"; Len(f)
n = 0
GoSub Twice
GoSub Twice
Print "n ="; n
Open "w.txt" For Output As #1
Write #1, "a, b", 1.5, True, DateSerial(2024, 2, 3), -2
Write #1,
Close #1
Open "w.txt" For Input As #1
Line Input #1, l
Close #1
Print l
Open "w.txt" For Input As #1
Input #1, s, x, b, d, k
Close #1
Print s; "|"; x + 1; "|"; b; "|"; d; "|"; k
Debug.Print "to the debugger"
GoTo Done
Twice:
n = n + 2
Return
Done:
Sub Main()
  Print "then Main"
End Sub
)",
     "[ab   ]\n[abcde]5\nn =4\n\"a, b\",1.5,#TRUE#,#2024-02-03#,-2\na, b|2.5|True|2/3/2024|-2\nthen Main\n",
     false},
    {"MainCalledByTheStatementsRunsOnce", R"(Main
Print "after"
Sub Main()
  Print "main"
End Sub
)",
     "main\nafter\n", false},
    {"IntegerAndLongOverflowIsError6ButVariantsWiden", R"(Dim i As Integer
Dim l As Long
i = 32767
On Error Resume Next
i = i + 1
Print Err.Number; " "; i
Err.Clear
l = 200 * 200
Print Err.Number; " "; l
Err.Clear
l = 200& * 200
Print Err.Number; " "; l
v = 32767
v = v + 1
Print v; " "; 2147483647 + v
)",
     "6 32767\n6 0\n0 40000\n32768 2147516415\n", false},
    {"ForLoopCounterOverflowsPastItsType", R"(Dim j As Integer
On Error GoTo Over
For j = 32766 To 32767
Next
Print "not reached"
Over:
Print "overflow "; Err.Number; " at "; j
)",
     "overflow 6 at 32767\n", false},
    {"CIntAndCLngRoundHalfToEven",
     R"(Print CInt(0.5), CInt(1.5), CInt(2.5), CInt(-2.5), CInt(-3.5), CInt("2.5")
Print CLng(8.5), CLng(9.5), Int(-2.5), Fix(-2.5)
)",
     "0\t2\t2\t-2\t-4\t2\n8\t10\t-3\t-2\n", false},
    {"StrLeavesABlankForTheSign",
     R"(Print "[" & Str(5) & "][" & Str(-5) & "][" & Str(0) & "][" & Str(2.5) & "]"
)",
     "[ 5][-5][ 0][ 2.5]\n", false},
    {"SelectCaseIs", R"(Sub Grade(n)
  Select Case n
    Case Is < 5: Print n; " low"
    Case 5 To 14, Is = 17: Print n; " mid"
    Case Is >= 20: Print n; " high"
    Case Else: Print n; " else"
  End Select
End Sub
Grade 3: Grade 10: Grade 17: Grade 18: Grade 25
)",
     "3 low\n10 mid\n17 mid\n18 else\n25 high\n", false},
    {"OnErrorResumeNextAndAHandlerInTheCaller", R"(On Error Resume Next
x = 1 / 0
Print "after "; Err.Number
On Error GoTo Handler
Call Fails
Print "resumed "; Err.Number
End
Handler:
Print "caught "; Err.Number; " "; Err.Description; " from "; Err.Source
Resume Next
Sub Fails()
  Err.Raise 1001, "Macro", "Probe not found"
  Print "never"
End Sub
)",
     "after 11\ncaught 1001 Probe not found from Macro\nresumed 0\n", false},
    {"ResumeRetriesTheFailedStatement", R"(On Error GoTo Fix
d = 0
r = 10 / d
Print "r = "; r
End
Fix:
d = 4
Resume
)",
     "r = 2.5\n", false},
    {"TwoDimensionalArraysStoreTheirFirstIndexFastest", R"(Dim t(1, 2) As Double
LoadTable t, "{{1, 2}, {3, 4}, {5, 6}}"
Print t(0, 0); " "; t(1, 0); " "; t(0, 1); " "; t(1, 2)
ReDim m(1, 1)
m(1, 1) = "x": m(0, 1) = "y"
ReDim Preserve m(1, 2)
Print m(1, 1); m(0, 1); " "; UBound(m, 2); LBound(m, 1)
)",
     "1 2 3 6\nxy 20\n", false},
    {"ByRefByValAndTypes", R"(Type Point
  X As Double
  Y As Double
End Type
Sub Twice(ByRef a, ByVal b)
  a = a * 2
  b = b * 2
End Sub
Function Length(p As Point) As Double
  Length = Sqr(p.X ^ 2 + p.Y ^ 2)
End Function
Dim p As Point
Dim pts(1 To 3) As Point
x = 1: y = 1
Twice x, y
Twice (x), y
p.X = 3: p.Y = 4
pts(2) = p
p.X = 0
Print x; " "; y; " "; Length(pts(2)); " "; pts(2).X; " "; p.X; " "; LBound(pts)
)",
     "2 1 5 3 0 1\n", false},
    {"GoToLabelsAndExits", R"(Option Base 1
Dim a(3) As Integer
For i = 1 To 10
  If i > 3 Then Exit For
  a(i) = i * i
Next
n = 0
Do
  n = n + 1
  If n = 4 Then Exit Do
Loop
GoTo Skip
Print "skipped"
Skip:
Print a(1); a(2); a(3); " "; n; " "; LBound(a); UBound(a)
10 If n < 6 Then n = n + 1: GoTo 10
Print n
)",
     "149 4 13\n6\n", false},
    {"FormatPatterns",
     R"(Print Format(1234.5, "#,##0.00"), Format(0.5, "#.##"), Format(5, "000"), Format(2.675, "0.00")
Print Format(-3.14159, "0.000"), Format(12.5, "0.0 mm"), Format(0.25, "0%"), Format(7, "Fixed")
Print Format(0.0787402, "0.0000"), Format(-0.00123, "0.0000"), Format(0.0001, "0.000"), Format(0.05, "#.##")
)",
     "1,234.50\t.5\t005\t2.68\n-3.142\t12.5 mm\t25%\t7.00\n0.0787\t-0.0012\t0.000\t.05\n", false},
    {"DeclarationsAndTypeCharacters", R"(Option Explicit
Const Pi# = 3.14159
Global count%
Dim name$, big&, ratio!, flag As Boolean
count% = 32767
big& = count% + 1&
name$ = "tool"
ratio! = 1 / 3
flag = count > 0
Print name; " "; big; " "; ratio; " "; flag; " "; Pi; " "; CInt(True); " "; CBool("false"); " "; CBool(2)
)",
     "tool 32768 0.3333333 True 3.14159 -1 False True\n", false},
    {"IfElseIfAndLoopTests", R"(For n = 1 To 4
  If n = 1 Then
    Print "one";
  ElseIf n = 2 Then
    Print "two";
  ElseIf n = 3 Then
    Print "three";
  Else
    Print "many";
  End If
  If n Mod 2 = 0 Then Print "!"; Else Print "?";
Next
Print
Do Until n = 0
  n = n - 1
Loop
Do
  n = n + 2
Loop While n < 7
Print n
)",
     "one?two!three?many!\n8\n", false},
    {"LogicalOperatorsWorkBitwiseOnWholeNumbers",
     R"(Print 5 Eqv 3, 5 Imp 3, True Imp False, Not 5, Not True, 12 And 10 Or 1
Print IsNumeric("12.5"), IsNumeric(" 1e3 "), IsNumeric("&HFF"), IsNumeric("abc"), IsNumeric("")
)",
     "-7\t-5\tFalse\t-6\tFalse\t9\nTrue\tTrue\tTrue\tFalse\tFalse\n", false},
    {"RndRepeatsTheLanguagesSequence", R"(Print Rnd(), Rnd, Rnd(0), Rnd()
)",
     "0.7055475\t0.533424\t0.533424\t0.5795186\n", false},
    {"VbConstants", R"(Print Len(vbCrLf); Asc(vbTab); " "; vbYesNo; vbNo; " ["; vbNullString; "]"; vbTrue
)",
     "29 47 []-1\n", false},
    {"FilesWriteAppendAndReadBack", R"(f = FreeFile
Open "data.txt" For Output As #f
Print #f, "line one"
Print #f, 1.5; " "; True
Close #f
Open "data.txt" For Append As #1
Print #1, "three"
Close
Open "data.txt" For Input As #2
Do While Not EOF(2)
  Line Input #2, s
  n = n + 1
  Print n; ": "; s
Loop
Close #2
)",
     "1: line one\n2: 1.5 True\n3: three\n", false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LanguageCase. Without it a failing test would show its parameter as raw bytes instead of the
// case's name.
void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Holds no state: it only ties the parameter type to the suite name. Whatever a case needs is
// created in the test body, so cases can run alone or in any order.
class BasicLanguage : public ::testing::TestWithParam<LanguageCase>
{
};

// gbs3 reads "End" where the language closes a procedure with "End Sub".
std::string ForGambas(const std::string& program)
{
    std::istringstream lines(program);
    std::string out;
    // getline drops the line break and the loop puts one back, so a last line without a break
    // gains one, and an empty program stays empty.
    for (std::string line; std::getline(lines, line);)
    {
        // Procedure endings may be indented: for "  End Sub" this gives 2, and the text from there
        // on is "End Sub". A blank line gives npos.
        const size_t first = line.find_first_not_of(" \t");
        // substr throws out_of_range when its start lies past the end, so a blank line, where
        // first is npos, has to be caught before the call.
        const std::string word = first == std::string::npos ? std::string() : line.substr(first);
        // The rest of the line must match exactly, case included, so "End If", "End Select" and a
        // plain "End" pass through unchanged, as would "End Sub" with a trailing blank or comment.
        // A replaced line loses its indentation; the others keep theirs.
        out += (word == "End Sub" || word == "End Function") ? "End" : line;
        out += "\n";
    }
    // One line goes out for each line read, so line n here is still line n of the program.
    return out;
}

// The checks on our own run come first and do not stop the test, so one failing case can report a
// wrong exit code, a wrong output and a difference from gbs3 together.
TEST_P(BasicLanguage, PrintsWhatTheLanguageStates)
{
    const LanguageCase& c = GetParam();
    // Both interpreters share this folder, so it must outlive both runs. No row marked for Gambas
    // opens a file, so the second run cannot pick up data that the first one's program wrote.
    ScratchFolder scratch;
    std::vector<std::string> options{"--no-prelude"};
    // The name is turned into a std::string so that its text can be searched. The one row that
    // matches calls LoadTable, which its program does not define.
    if (std::string(c.Name).find("TwoDimensional") != std::string::npos) options.push_back("--externals");
    const ProcessResult ours = RunBasic(scratch, c.Program, options);
    // The error text is attached because the output alone would not say why a program stopped. A
    // program that leaves through the End statement must exit with 0 too, as
    // ResumeRetriesTheFailedStatement does.
    EXPECT_EQ(ours.Exit, 0) << ours.Err;
    EXPECT_EQ(ours.Out, c.Expected);
    // Leaving before gbs3 is looked up lets the remaining rows pass on a machine that does not
    // have it.
    if (!c.Gambas) return;
    // ASSERT leaves the test body here, so a missing interpreter gives this one message and gbs3
    // is never started.
    ASSERT_TRUE(ProgramOnPath("gbs3")) << "gbs3 is missing: install the Debian package gambas3-scripter";
    const ProcessResult gambas = RunGambas(scratch, ForGambas(c.Program));
    EXPECT_EQ(gambas.Exit, 0) << gambas.Err;
    // Compared with our output, not with the table. If only this check fails, our run matches the
    // table and gbs3 differs; if the check against the table fails as well and this one holds,
    // both interpreters disagree with the table.
    EXPECT_EQ(gambas.Out, ours.Out);
}

// The case's name ends the test's name, as in
// Programs/BasicLanguage.PrintsWhatTheLanguageStates/Precedence. GoogleTest requires these names
// to be unique within the suite and made of letters, digits and underscores, so a new row must
// keep to that.
INSTANTIATE_TEST_SUITE_P(Programs, BasicLanguage, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Errors name their number, their text and the line of the script's own text.
TEST(BasicLanguageErrors, NameTheirNumberTextAndLine)
{
    struct ErrorCase
    {
        const char* Program;
        // In this table 2 goes with each compile error and 1 with each error raised while the
        // program runs.
        int Exit;
        // The whole error line without its line break, which the comparison adds.
        const char* Message;
    } cases[] = {
        {"Dim i As Integer\ni = 32767 + 1\n", 1, "script.bas:2: error 6: Overflow"},
        {"x = 1\nx = CInt(32767.5)\n", 1, "script.bas:2: error 6: Overflow"},
        {"Option Explicit\nDim a\nb = 1\n", 2, "script.bas:3: compile error 500: Variable is undefined"},
        {"x = Nowhere(1)\n", 2, "script.bas:1: compile error 35: Sub or Function not defined"},
        {"On Error GoTo H\nx = 1 / 0\nEnd\nH:\ny = \"a\" * 2\n", 1, "script.bas:5: error 13: Type mismatch"},
        {"Dim a(3)\na(4) = 1\n", 1, "script.bas:2: error 9: Subscript out of range"},
        {"Resume Next\n", 1, "script.bas:1: error 20: Resume without error"},
        {"On Error Resume Next\nOn Error GoTo 0\nx = 1 / 0\n", 1, "script.bas:3: error 11: Division by zero"},
        {"If 1 Then\n  x = 2\n", 2, "script.bas:1: compile error 1014: Expected 'End'"},
        {"x = 1\nReturn\n", 1, "script.bas:2: error 3: Return without GoSub"},
        {"x = Split(\"a\")\nPrint x(1)\n", 1, "script.bas:2: error 9: Subscript out of range"},
        {"Print DateSerial(10000, 1, 1)\n", 1, "script.bas:1: error 5: Invalid procedure call or argument"},
    };
    for (const ErrorCase& c : cases)
    {
        // Created inside the loop, so no program sees files left by the one before it.
        ScratchFolder scratch;
        // No options are passed, unlike in the table test above, so these programs run with the
        // tool's defaults.
        const ProcessResult r = RunBasic(scratch, c.Program);
        // All rows share one test, so the program's text is attached to show which row failed.
        // EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(r.Exit, c.Exit) << c.Program;
        // Equality, not a search: any extra text on the error stream fails the row. The conversion
        // to std::string is needed because two character pointers cannot be joined with "+".
        EXPECT_EQ(r.Err, std::string(c.Message) + "\n") << c.Program;
    }
}

} // namespace
} // namespace scripting::test
