// The language case by case, as a machine builder's macros use it: records and their
// length in binary files, Format's scientific and text patterns, date literals, the
// texts read as dates (and every date text the language writes read back), the Mid
// statement, and Null through the text functions. Each case is a program run through
// tools/basic-run in a scratch folder of its own, and what it prints, or the number of
// the error it stops on.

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
    // A date without its year is in the current year; a month with a year alone is its
    // first day.
    {"DatesWithoutTheirYear", R"(y = Year(Date)
Print DateValue("March 5") = DateSerial(y, 3, 5), CDate("3/5") = DateSerial(y, 3, 5), CDate("Dec 31 6:15 PM") = DateSerial(y, 12, 31) + TimeSerial(18, 15, 0)
Print IsDate("Feb 30"), IsDate("3/45"), CDate("June 2024"), #March 5, 2024# = DateSerial(2024, 3, 5)
)",
     "True\tTrue\tTrue\nFalse\tFalse\t6/1/2024\tTrue\n"},
    // Numbers, and numbers in text, are no dates; a number of days beyond the years
    // 100-9999 is none for CDate either.
    {"CDateOfANumberBeyondTheLastDay",
     "Print IsDate(45356), IsDate(\"45356\"), IsDate(\"2.5\"), IsDate(2958466)\nPrint CDate(2958466)\n",
     "False\tFalse\tFalse\tFalse\n", 6},
    {"CDateOfANumberBeforeTheFirstDay", "Print CDate(-657435)\n", "", 6},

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

// Texts read as dates, as an English (United States) desktop reads them: what IsDate
// answers, and the date and time CDate, DateValue and TimeValue give ("y-m-d h:m:s").
// A text that is no date: IsDate is False and the three stop on error 13.
struct DateText
{
    const char* Text;
    const char* Reads; // null: no date
};

const DateText DateTexts[] = {
    // The language's own examples of what DateValue reads.
    {"12/30/1991", "1991-12-30 0:0:0"},
    {"12/30/91", "1991-12-30 0:0:0"},
    {"December 30, 1991", "1991-12-30 0:0:0"},
    {"Dec 30, 1991", "1991-12-30 0:0:0"},
    // Month names, full and short, in any case, in the orders dates are written in.
    {"March 5, 2024", "2024-3-5 0:0:0"},
    {"5 March 2024", "2024-3-5 0:0:0"},
    {"5-Mar-2024", "2024-3-5 0:0:0"},
    {"Mar 5 2024", "2024-3-5 0:0:0"},
    {"05-Mar-24", "2024-3-5 0:0:0"},
    {"2024 March 5", "2024-3-5 0:0:0"},
    {"MARCH 5, 2024", "2024-3-5 0:0:0"},
    {"mar 5 2024", "2024-3-5 0:0:0"},
    {"Tuesday, March 05, 2024", "2024-3-5 0:0:0"},
    {"Tue, Mar 5, 2024", "2024-3-5 0:0:0"},
    // With a time of day, before or after the date.
    {"Tuesday, March 5, 2024 2:30:15 PM", "2024-3-5 14:30:15"},
    {"5 Mar 2024 14:30", "2024-3-5 14:30:0"},
    {"March 5, 2024 12:05 AM", "2024-3-5 0:5:0"},
    {"2:30 PM 3/5/2024", "2024-3-5 14:30:0"},
    {"3/5/2024 2:30:00 PM", "2024-3-5 14:30:0"},
    {"03-05-2024", "2024-3-5 0:0:0"},
    {"2024-03-05 14:07:09", "2024-3-5 14:7:9"},
    // Times alone stand on day 0.
    {"2:24PM", "1899-12-30 14:24:0"},
    {"14:24", "1899-12-30 14:24:0"},
    {"12:00:00 AM", "1899-12-30 0:0:0"},
    {"11 PM", "1899-12-30 23:0:0"},
    // The years 100-9999; two-digit years are 1930-2029.
    {"1/1/100", "100-1-1 0:0:0"},
    {"December 31, 9999 11:59:59 PM", "9999-12-31 23:59:59"},
    {"1/1/29", "2029-1-1 0:0:0"},
    {"1/1/30", "1930-1-1 0:0:0"},
    {"Feb 29, 2024", "2024-2-29 0:0:0"},
    // No dates.
    {"Feb 30, 2024", nullptr},
    {"Feb 29, 2023", nullptr},
    {"April 31 2024", nullptr},
    {"Marchy 5", nullptr},
    {"Marchy 5, 2024", nullptr},
    {"13/45/2024", nullptr},
    {"3/5/2024 89:98", nullptr},
    {"25:00", nullptr},
    {"1/1/10000", nullptr},
    {"Jan 1, 10000", nullptr},
    {"", nullptr},
    {"March", nullptr},
    {"Tuesday", nullptr},
    {"March 5, 2024 April", nullptr},
    {"5 March 2024 6", nullptr},
    {"3/5-2024", nullptr},
    {"3 5 2024", nullptr},
    {", March 5 2024", nullptr},
    {"March 5, 2024 hello", nullptr},
    {"5th March 2024", nullptr},
};

TEST(BasicDateTexts, IsDateCDateDateValueAndTimeValueReadThem)
{
    std::string program = R"(Function Parts(d)
  Parts = Year(d) & "-" & Month(d) & "-" & Day(d) & " " & Hour(d) & ":" & Minute(d) & ":" & Second(d)
End Function
Function Tried(t, how)
  On Error Resume Next
  Tried = "error"
  If how = 0 Then Tried = Parts(CDate(t))
  If how = 1 Then Tried = Parts(DateValue(t))
  If how = 2 Then Tried = Parts(TimeValue(t))
  If Err.Number <> 0 Then Tried = "error " & Err.Number
End Function
Sub Show(t)
  Print "["; t; "] "; IsDate(t); " | "; Tried(t, 0); " | "; Tried(t, 1); " | "; Tried(t, 2)
End Sub
)";
    std::string expected;
    for (const DateText& c : DateTexts)
    {
        program += std::string("Show \"") + c.Text + "\"\n";
        std::string line = std::string("[") + c.Text + "] ";
        if (!c.Reads)
            line += "False | error 13 | error 13 | error 13";
        else
        {
            const std::string reads = c.Reads;
            const size_t blank = reads.find(' ');
            line += "True | " + reads + " | " + reads.substr(0, blank) + " 0:0:0 | 1899-12-30" +
                    reads.substr(blank);
        }
        expected += line + "\n";
    }
    ScratchFolder scratch;
    const ProcessResult r = RunBasic(scratch, program, {"--no-prelude", "--no-calls"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, expected);
}

// Whatever the language writes for a date reads back as that date: Format's named
// formats and its date patterns in the orders of an English (United States) desktop,
// FormatDateTime, CStr, Date$ and Time$. Each text is read by IsDate, CDate, DateValue
// and TimeValue; only what the text holds is compared (a Short Time holds no seconds,
// a Long Date no time). Two-digit years are read as 1930-2029, so those texts are
// checked on dates of those years.
TEST(BasicDateTexts, EveryDateTheLanguageWritesReadsBack)
{
    const char* const program = R"(Dim checked
Function Parts(d, what)
  Dim s
  If InStr(what, "d") Then s = Year(d) & "-" & Month(d) & "-" & Day(d) Else s = "1899-12-30"
  If InStr(what, "s") Then
    s = s & " " & Hour(d) & ":" & Minute(d) & ":" & Second(d)
  ElseIf InStr(what, "m") Then
    s = s & " " & Hour(d) & ":" & Minute(d) & ":0"
  Else
    s = s & " 0:0:0"
  End If
  Parts = s
End Function
' what: "d" the date, "s" the time to the second, "m" the time to the minute.
Sub Check(d, text, what)
  Dim want
  checked = checked + 1
  want = Parts(d, what)
  If Not IsDate(text) Then Print "no date: "; text: Exit Sub
  If Parts(CDate(text), "dms") <> want Then Print text; " -> "; Parts(CDate(text), "dms"); ", not "; want
  If Parts(DateValue(text), "dms") <> Parts(d, Replace(Replace(what, "s", ""), "m", "")) Then Print "DateValue "; text
  If Parts(TimeValue(text), "ms") <> Parts(d, Replace(what, "d", "")) Then Print "TimeValue "; text
End Sub
Sub CheckAll(d)
  Dim windowed
  windowed = Year(d) >= 1930 And Year(d) <= 2029
  Check d, Format(d, "General Date"), "ds"
  Check d, Format(d, "Long Date"), "d"
  If windowed Then Check d, Format(d, "Medium Date"), "d"
  Check d, Format(d, "Short Date"), "d"
  Check d, Format(d, "Long Time"), "s"
  Check d, Format(d, "Medium Time"), "m"
  Check d, Format(d, "Short Time"), "m"
  Check d, Format(d, "c"), "ds"
  Check d, Format(d, "ddddd"), "d"
  Check d, Format(d, "dddddd"), "d"
  Check d, Format(d, "ttttt"), "s"
  Check d, Format(d, "dddddd ttttt"), "ds"
  Check d, Format(d, "mmmm d, yyyy"), "d"
  Check d, Format(d, "dddd, mmmm dd, yyyy h:nn AM/PM"), "dm"
  Check d, Format(d, "d mmmm yyyy hh:nn:ss"), "ds"
  Check d, Format(d, "dd-mmm-yyyy"), "d"
  Check d, Format(d, "mmm d yyyy"), "d"
  Check d, Format(d, "ddd, mmm d, yyyy"), "d"
  Check d, Format(d, "mm/dd/yyyy"), "d"
  If windowed Then Check d, Format(d, "m/d/yy"), "d"
  Check d, Format(d, "yyyy-mm-dd hh:nn:ss"), "ds"
  Check d, Format(d, "h:nn:ss AM/PM"), "s"
  Check d, Format(d, "hh:nn"), "m"
  Check d, FormatDateTime(d, vbGeneralDate), "ds"
  Check d, FormatDateTime(d, vbLongDate), "d"
  Check d, FormatDateTime(d, vbShortDate), "d"
  Check d, FormatDateTime(d, vbLongTime), "s"
  Check d, FormatDateTime(d, vbShortTime), "m"
  Check d, CStr(d), "ds"
End Sub
CheckAll DateSerial(2024, 3, 5) + TimeSerial(14, 7, 9)
CheckAll DateSerial(2024, 2, 29) + TimeSerial(0, 0, 1)
CheckAll DateSerial(1999, 12, 31) + TimeSerial(23, 59, 59)
CheckAll DateSerial(2029, 11, 30) + TimeSerial(12, 0, 0)
CheckAll DateSerial(1930, 1, 1)
' Before 30 December 1899 the time of day counts away from the day.
CheckAll DateAdd("n", 390, DateSerial(1776, 7, 4))
CheckAll DateAdd("h", 18, DateSerial(1899, 12, 29))
CheckAll DateAdd("s", 3723, DateSerial(100, 1, 2))
CheckAll DateSerial(9999, 12, 31) + TimeSerial(23, 59, 59)
' Date$ and Time$ read within one second of the clock.
Do
  n = Now: d = Date$: t = Time$: e = Now
Loop Until n = e
CheckAll n
Check n, d, "d"
Check n, t, "s"
Print checked
)";
    ScratchFolder scratch;
    const ProcessResult r = RunBasic(scratch, program, {"--no-prelude", "--no-calls"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "284\n");
}

} // namespace
} // namespace scripting::test
