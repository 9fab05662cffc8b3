// The library a machine builder's macros lean on, run through tools/basic-run: Format's
// date and time patterns (where Gambas writes the same, gbs3 must agree) and named
// formats, the date intervals, the compare modes, Null and Empty, the vb constants,
// numbers, files and folders. Expected texts are those the language states for an
// English (United States) desktop.

#include "ScriptingTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>

namespace scripting::test
{
namespace
{

std::string RunProgram(const ScratchFolder& scratch, const std::string& program)
{
    const ProcessResult r = RunBasic(scratch, program, {"--no-prelude", "--no-calls"});
    EXPECT_EQ(r.Exit, 0) << r.Err << "\n" << program;
    return r.Out;
}

// A script that stops on an error, and the message basic-run gives for it.
struct ErrorCase
{
    const char* Program;
    const char* Message;
};

// Runs each program in a scratch folder of its own.
void ExpectErrors(std::span<const ErrorCase> errors)
{
    for (const ErrorCase& c : errors)
    {
        ScratchFolder each;
        const ProcessResult r = RunBasic(each, c.Program, {"--no-prelude", "--no-calls"});
        EXPECT_EQ(r.Exit, 1) << c.Program;
        EXPECT_EQ(r.Err, std::string(c.Message) + "\n") << c.Program;
    }
}

// 5 March 2024 (a Tuesday), 14:07:09.
const char* const TheDate = "d = DateSerial(2024, 3, 5) + TimeSerial(14, 7, 9)\n";

struct PatternCase
{
    const char* Pattern;
    const char* Expected;
};

// Patterns Gambas reads as the language does.
const PatternCase SharedPatterns[] = {
    {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
    {"dd.mm.yyyy", "05.03.2024"},
    {"dddd, mmmm d, yyyy", "Tuesday, March 5, 2024"},
    {"ddd dd-mmm-yy", "Tue 05-Mar-24"},
    {"h:nn:ss AM/PM", "2:07:09 PM"},
    {"hh:nn", "14:07"},
    {"d/m/yy", "5/3/24"},
};

TEST(BasicLibrary, DatePatternsAsTheLanguageAndGambasWriteThem)
{
    ScratchFolder scratch;
    std::string ours = TheDate, gambas = "Dim d As Date = Date(2024, 3, 5, 14, 7, 9)\n", expected;
    for (const PatternCase& c : SharedPatterns)
    {
        ours += std::string("Print Format(d, \"") + c.Pattern + "\")\n";
        gambas += std::string("Print Format$(d, \"") + c.Pattern + "\")\n";
        expected += std::string(c.Expected) + "\n";
    }
    // Midnight is 12 AM.
    ours += "Print Format(TimeSerial(0, 5, 0), \"h:nn AM/PM\")\n";
    gambas += "Print Format$(Date(2024, 3, 5, 0, 5, 0), \"h:nn AM/PM\")\n";
    expected += "12:05 AM\n";
    EXPECT_EQ(RunProgram(scratch, ours), expected);
    ASSERT_TRUE(ProgramOnPath("gbs3")) << "gbs3 is missing: install the Debian package gambas3-scripter";
    const ProcessResult g = RunGambas(scratch, gambas);
    EXPECT_EQ(g.Exit, 0) << g.Err;
    EXPECT_EQ(g.Out, expected);
}

// The language's own: named formats, "m" after an hour, quarters, days and weeks of the
// year, literals, and Format$ taking a date; the number formats by name.
TEST(BasicLibrary, NamedFormatsAndTheRestOfThePatterns)
{
    ScratchFolder scratch;
    const PatternCase cases[] = {
        {"Short Date", "3/5/2024"},
        {"Long Date", "Tuesday, March 5, 2024"},
        {"Medium Date", "05-Mar-24"},
        {"General Date", "3/5/2024 2:07:09 PM"},
        {"Long Time", "2:07:09 PM"},
        {"Medium Time", "02:07 PM"},
        {"Short Time", "14:07"},
        {"hh:mm:ss", "14:07:09"},
        {"q y w ww", "1 65 3 10"},
        {"\\D\\a\\y: d \"of\" mmm", "Day: 5 of Mar"},
        {"c", "3/5/2024 2:07:09 PM"},
        {"ttttt", "2:07:09 PM"},
        {"YYYY/MM/DD hh.nn am/pm", "2024/03/05 02.07 pm"},
    };
    std::string program = TheDate, expected;
    for (const PatternCase& c : cases)
    {
        std::string pattern;
        for (const char* p = c.Pattern; *p; ++p)
            pattern += *p == '"' ? std::string("\"\"") : std::string(1, *p);
        program += "Print Format$(d, \"" + pattern + "\")\n";
        expected += std::string(c.Expected) + "\n";
    }
    program += "Print Format(1234.5, \"Fixed\"); \" \"; Format(1234.5, \"Standard\"); \" \"; Format(0.256, "
               "\"Percent\")\n"
               "Print Format(1234.5, \"Currency\"); \" \"; Format(-5, \"Currency\"); \" \"; Format(1234.5, "
               "\"Scientific\")\n"
               "Print Format(0, \"Yes/No\"); \" \"; Format(2, \"True/False\"); \" \"; Format(0, \"On/Off\")\n"
               "Print Format(\"2024-03-05\", \"dd.mm.yy\"); \" \"; Format(\"not a date\", \"dd.mm.yy\")\n";
    expected += "1234.50 1,234.50 25.60%\n$1,234.50 ($5.00) 1.23E+03\nNo True Off\n05.03.24 not a date\n";
    EXPECT_EQ(RunProgram(scratch, program), expected);
}

TEST(BasicLibrary, DateIntervals)
{
    ScratchFolder scratch;
    const std::string program =
        R"(Print DateAdd("m", 1, DateSerial(1995, 1, 31)); " "; DateAdd("yyyy", 1, DateSerial(2024, 2, 29))
Print DateAdd("d", 10, DateSerial(2024, 2, 25)); " "; DateAdd("q", -1, DateSerial(2024, 5, 31))
Print DateAdd("h", 30, DateSerial(2024, 3, 5)); " | "; DateAdd("n", -90, DateSerial(2024, 3, 5))
Print DateAdd("s", 59, TimeSerial(23, 59, 1)); " | "; DateAdd("ww", 2, DateSerial(2024, 12, 20))
Print DateDiff("d", DateSerial(2024, 1, 1), DateSerial(2024, 3, 1)), DateDiff("yyyy", DateSerial(2023, 12, 31), DateSerial(2024, 1, 1))
Print DateDiff("m", DateSerial(2024, 1, 31), DateSerial(2024, 2, 1)), DateDiff("h", TimeSerial(10, 59, 0), TimeSerial(11, 0, 0))
Print DateDiff("ww", DateSerial(2024, 3, 2), DateSerial(2024, 3, 3)), DateDiff("w", DateSerial(2024, 3, 1), DateSerial(2024, 3, 14))
Print DateDiff("d", DateSerial(2024, 3, 1), DateSerial(2024, 1, 1)), DateDiff("s", TimeSerial(1, 0, 0), TimeSerial(0, 59, 0))
Print DatePart("q", DateSerial(2024, 8, 1)), DatePart("y", DateSerial(2024, 12, 31)), DatePart("w", DateSerial(2024, 3, 5))
Print DatePart("w", DateSerial(2024, 3, 5), vbMonday), Weekday(DateSerial(2024, 3, 5), vbMonday), DatePart("n", TimeSerial(14, 7, 9))
Print DatePart("ww", DateSerial(2024, 1, 1)), DatePart("ww", DateSerial(2021, 1, 1), vbMonday, vbFirstFourDays)
Print DateValue("2024-03-05 14:07:09"); " | "; TimeValue("2024-03-05 14:07:09")
Print MonthName(3); " "; MonthName(3, True); " "; WeekdayName(1); " "; WeekdayName(1, True, vbMonday)
)";
    EXPECT_EQ(RunProgram(scratch, program), "2/28/1995 2/28/2025\n"
                                            "3/6/2024 2/29/2024\n"
                                            "3/6/2024 6:00:00 AM | 3/4/2024 10:30:00 PM\n"
                                            "12/31/1899 | 1/3/2025\n"
                                            "60\t1\n"
                                            "1\t1\n"
                                            "1\t1\n"
                                            "-60\t-60\n"
                                            "3\t366\t3\n"
                                            "2\t2\t7\n"
                                            "1\t53\n"
                                            "3/5/2024 | 2:07:09 PM\n"
                                            "March Mar Sunday Mon\n");
}

// The constants macros name, with Option Explicit; Null and Empty as the language
// treats them.
TEST(BasicLibrary, ConstantsNullAndEmpty)
{
    ScratchFolder scratch;
    const std::string program = R"(Option Explicit
Dim v, x
Print vbBinaryCompare, vbTextCompare, vbEmpty, vbNull, vbInteger, vbLong, vbDouble, vbDate, vbString, vbBoolean, vbVariant, vbArray
Print vbSunday, vbSaturday, vbUseSystemDayOfWeek, vbFirstFourDays, Len(vbNullChar), Asc(vbNullChar)
v = Null
Print IsNull(v), IsEmpty(v), TypeName(v), VarType(v), VarType(Empty), TypeName(Empty), IsNull(Empty)
Print IsNull(v + 1), IsNull(v & "a"), "a" & v & "b", IsNull(v = 1), IsNull(Not v), IsNull(Len("a") * v)
Print False And v, IsNull(True And v), True Or v, IsNull(False Or v)
If v Then Print "never" Else Print "Null is not True"
Print v
x = Empty
Print IsEmpty(x), x = 0, x = ""
On Error Resume Next
x = CInt(v)
Print Err.Number, Err.Description
)";
    EXPECT_EQ(RunProgram(scratch, program), "0\t1\t0\t1\t2\t3\t5\t7\t8\t11\t12\t8192\n"
                                            "1\t7\t0\t2\t1\t0\n"
                                            "True\tFalse\tNull\t1\t0\tEmpty\tFalse\n"
                                            "True\tFalse\tab\tTrue\tTrue\tTrue\n"
                                            "False\tTrue\tTrue\tTrue\n"
                                            "Null is not True\n"
                                            "Null\n"
                                            "True\tTrue\tTrue\n"
                                            "94\tInvalid use of Null\n");
}

TEST(BasicLibrary, TextAndNumbers)
{
    ScratchFolder scratch;
    const std::string program =
        R"(Print InStr(1, "ABCabc", "b", vbTextCompare), InStr(4, "ABCabc", "b"), InStr(1, "ABCabc", "b", vbBinaryCompare), InStr(2, "ABCabc", "B", 1)
Print InStrRev("a/b/c", "/"), InStrRev("a/b/c", "/", 3), InStrRev("ABC", "b", -1, 1), InStrRev("ABC", "x"), InStrRev("ABC", "", 2)
Print StrReverse("G01 X5"); "|"; StrReverse("")
Print Round(2.5, 0), Round(3.5, 0), Round(-2.5, 0), Round(1.2345, 2), Round(0.125, 2), Round(2.675, 1)
Print FormatNumber(1234.567); " "; FormatNumber(-0.5, 1, 0); " "; FormatNumber(1234.5, 0, -1, 0, 0); " "; FormatNumber(-3, 2, -1, -1)
Print FormatPercent(0.125); " "; FormatCurrency(-1234.5); " "; FormatDateTime(DateSerial(2024, 3, 5), vbLongDate)
)";
    EXPECT_EQ(RunProgram(scratch, program), "2\t5\t5\t2\n"
                                            "4\t2\t2\t0\t2\n"
                                            "5X 10G|\n"
                                            "2\t4\t-2\t1.23\t0.12\t2.7\n"
                                            "1,234.57 -.5 1235 (3.00)\n"
                                            "12.50% ($1,234.50) Tuesday, March 5, 2024\n");
}

// Files and folders relative to where the script runs; Erl names the numbered line an
// error came from; a fixed-length string holds its length before it is assigned.
TEST(BasicLibrary, FilesFoldersErlAndFixedStrings)
{
    ScratchFolder scratch;
    const std::string program = R"(MkDir "sub"
Open "sub/a.txt" For Output As #1
Print #1, "hello"
Close #1
FileCopy "sub/a.txt", "sub/b.TXT"
Name "sub/b.TXT" As "sub/c.txt"
Print FileLen("sub/a.txt"); "|"; Dir("sub/*.txt"); "|"; Dir(); "|"; Dir(); "|"; Dir("sub", vbDirectory)
Open "sub/a.txt" For Input As #2
Print LOF(2)
Close #2
Kill "sub/*.TXT"
Print "["; Dir("sub/*"); "]"
RmDir "sub"
Print CurDir = CurDir$(), Environ("CORVANE_NO_SUCH_NAME") = "", Len(Environ("PATH")) > 0
Dim f As String * 4
Print Len(f), Asc(f)
On Error GoTo Failed
10 x = 1
20 y = 1 / x - 1 / 0
30 Print "not here"
Failed:
Print Erl, Err.Number
)";
    EXPECT_EQ(RunProgram(scratch, program), "6|a.txt|c.txt||sub\n"
                                            "6\n"
                                            "[]\n"
                                            "True\tTrue\tTrue\n"
                                            "4\t0\n"
                                            "20\t11\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch.Path()) / "sub"));
    EXPECT_EQ(RunProgram(scratch, "Print CurDir\n"), scratch.Path() + "\n");

    const ErrorCase errors[] = {
        {"Kill \"none*.txt\"\n", "script.bas:1: error 53: File not found"},
        {"Print FileLen(\"none.txt\")\n", "script.bas:1: error 53: File not found"},
        {"MkDir \"d\"\nMkDir \"d\"\n", "script.bas:2: error 75: Path/File access error"},
        {"Open \"a\" For Output As #1\nOpen \"b\" For Output As #2\nClose\nName \"a\" As \"b\"\n",
         "script.bas:4: error 58: File already exists"},
        // A device that takes no byte fails the statement that wrote, not a Close or the
        // script's end that may never report it.
        {"Open \"/dev/full\" For Output As #1\nPrint #1, \"x\"\n", "script.bas:2: error 61: Disk full"},
        {"Open \"/dev/full\" For Append As #1\nWrite #1, 1, 2\n", "script.bas:2: error 61: Disk full"},
        {"Open \"/dev/full\" For Binary As #1\nPut #1, , 1&\n", "script.bas:2: error 61: Disk full"},
        {"Print DateAdd(\"x\", 1, Now)\n", "script.bas:1: error 5: Invalid procedure call or argument"},
        {"Print Round(1.5, -1)\n", "script.bas:1: error 5: Invalid procedure call or argument"},
    };
    ExpectErrors(errors);
}

// Open ... For Binary: Get and Put lay values out as the language does (little-endian,
// no padding; a Variant carries its VarType, a variable-length string in a record its
// length), read back what they wrote, and Seek, Loc, LOF and EOF follow the bytes.
TEST(BasicLibrary, BinaryFilesGetPutAndSeek)
{
    ScratchFolder scratch;
    const std::string program = R"(Type Rec
    Id As Integer
    Name As String
    Code As String * 4
    V As Variant
End Type
Dim i As Integer, l As Long, d As Double, v As Variant, r As Rec, t As Boolean, g As Single
Open "a.bin" For Binary As #1
i = 258: l = -2: d = 1.5: v = "ab": t = True: g = -0.5
Put #1, , i
Put #1, , l
Put #1, , d
Put #1, , "xyz"
Put #1, , v
r.Id = 7: r.Name = "hello": r.Code = "AB": r.V = 3.25
Put #1, , r
Put 1, , t
Put #1, , g
Print LOF(1), Seek(1), Loc(1)
Dim i2 As Integer, l2 As Long, d2 As Double, s As String, v2 As Variant, r2 As Rec, t2 As Boolean, g2 As Single
Get #1, 1, i2
Get #1, , l2
Get #1, , d2
s = Space(3)
Get #1, , s
Get #1, , v2
Get #1, , r2
Get #1, , t2
Get #1, , g2
Print i2, l2, d2, s, v2, TypeName(v2), r2.Id, r2.Name, "[" & r2.Code & "]", r2.V, t2, g2, EOF(1)
Get #1, , i2
Print i2, EOF(1)
Seek #1, 2
s = " "
Get #1, , s
Print Asc(s)
Put #1, 60, 1&
Print LOF(1)
Close #1
Open "a.bin" For Binary Access Read As #1
Dim a(1 To 3) As Integer
Get #1, 1, a
Print a(1), a(2), a(3), LOF(1)
Close
)";
    EXPECT_EQ(RunProgram(scratch, program),
              "52\t53\t52\n"
              "258\t-2\t1.5\txyz\tab\tString\t7\thello\t[AB  ]\t3.25\tTrue\t-0.5\tFalse\n"
              "0\tTrue\n"
              "1\n"
              "63\n"
              "258\t-2\t-1\t63\n");
    // The bytes, as the language's documentation lays them out.
    const std::string expected("\x02\x01"                         // Integer 258
                               "\xfe\xff\xff\xff"                 // Long -2
                               "\x00\x00\x00\x00\x00\x00\xf8\x3f" // Double 1.5
                               "xyz"                              // a string expression: its text
                               "\x08\x00\x02\x00"                 // Variant: vbString, then the length
                               "ab"                               //
                               "\x07\x00"                         // the record's Integer
                               "\x05\x00hello"                    // its String with its length
                               "AB  "                             // its String * 4
                               "\x05\x00"                         // its Variant: vbDouble
                               "\x00\x00\x00\x00\x00\x00\x0a\x40" // 3.25
                               "\xff\xff"                         // Boolean True
                               "\x00\x00\x00\xbf",                // Single -0.5
                               52);
    const std::string bytes = ReadText(scratch.Path() + "/a.bin");
    ASSERT_EQ(bytes.size(), 63u);
    EXPECT_EQ(bytes.substr(0, 52), expected);
    // Put beyond the end fills the gap with zeros.
    EXPECT_EQ(bytes.substr(52), std::string("\0\0\0\0\0\0\0\x01\0\0\0", 11));

    const ErrorCase errors[] = {
        {"Open \"a\" For Binary Access Read As #1\n", "script.bas:1: error 53: File not found"},
        {"Open \"a\" For Binary Access Write As #1\nGet #1, , x\n",
         "script.bas:2: error 75: Path/File access error"},
        {"Open \"a\" For Binary As #1\nClose\nOpen \"a\" For Binary Access Read As #1\nPut #1, , 1\n",
         "script.bas:4: error 75: Path/File access error"},
        {"Open \"a\" For Binary As #1\nPut #1, 0, 1\n", "script.bas:2: error 63: Bad record number"},
        {"Open \"a\" For Binary As #1\nSeek #1, -1\n", "script.bas:2: error 63: Bad record number"},
        {"Open \"a\" For Output As #1\nPut #1, , 1\n", "script.bas:2: error 54: Bad file mode"},
        {"Get #3, , x\n", "script.bas:1: error 52: Bad file name or number"},
        {"MkDir \"d\"\nOpen \"d\" For Binary As #1\n", "script.bas:2: error 75: Path/File access error"},
    };
    ExpectErrors(errors);
}

// Open ... For Random: records of Len bytes (128 unless given), by number from 1. A Put
// writes its record whole (zeros after the value), without a number the record after the
// last; Loc gives the last record, Seek the next; a string carries its length as in a record.
TEST(BasicLibrary, RandomFilesByRecord)
{
    ScratchFolder scratch;
    const std::string program = R"(Type Rec
    Id As Integer
    Name As String * 6
End Type
Dim r As Rec, r2 As Rec, s As String
Open "r.dat" For Random As #1 Len = 8
r.Id = 1: r.Name = "one"
Put #1, , r
r.Id = 2: r.Name = "two"
Put #1, , r
r.Id = 5: r.Name = "five"
Put #1, 5, r
Print LOF(1), Loc(1), Seek(1)
Get #1, 2, r2
Print r2.Id, "[" & r2.Name & "]", Loc(1), Seek(1)
Get #1, , r2
Print r2.Id, EOF(1)
Seek #1, 6
Get #1, , r2
Print EOF(1)
Close #1
Open "s.dat" For Random As #2 Len = 4
Put #2, , "ab"
Get #2, 1, s
Print s, LOF(2)
Close
Open "d.dat" For Random As #3
Put #3, 2, 7&
Print LOF(3)
)";
    EXPECT_EQ(RunProgram(scratch, program), "40\t5\t6\n"
                                            "2\t[two   ]\t2\t3\n"
                                            "0\tFalse\n"
                                            "True\n"
                                            "ab\t4\n"
                                            "256\n");
    const std::string bytes = ReadText(scratch.Path() + "/r.dat");
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes.substr(0, 16), std::string("\x01\0one   \x02\0two   ", 16));
    EXPECT_EQ(bytes.substr(16, 16), std::string(16, '\0'));
    EXPECT_EQ(bytes.substr(32), std::string("\x05\0five  ", 8));

    const ErrorCase errors[] = {
        {"Open \"a\" For Random As #1 Len = 4\nPut #1, , \"abc\"\n",
         "script.bas:2: error 59: Bad record length"},
        {"Open \"a\" For Random As #1 Len = 0\n", "script.bas:1: error 59: Bad record length"},
        {"Open \"a\" For Random As #1\nPut #1, 0, 1\n", "script.bas:2: error 63: Bad record number"},
        {"Open \"a\" For Random As #1\nPrint #1, 1\n", "script.bas:2: error 54: Bad file mode"},
        {"Open \"a\" For Random Access Read As #1\n", "script.bas:1: error 53: File not found"},
    };
    ExpectErrors(errors);
}

// One file opened twice: files opened to be read share it, a file opened to be written is its
// only opening, however its path is spelled (relative with "./" or "..", through a link). A
// refused opening leaves the file and the first handle as they were.
TEST(BasicLibrary, AFileOpenForWritingIsOpenedOnlyOnce)
{
    {
        // The second Output is refused before it could empty the file: the first handle's
        // lines stand whole. Input beside Input reads on; once closed, the file opens again.
        ScratchFolder scratch;
        const std::string program = R"(On Error Resume Next
Open "a.txt" For Output As #1
Open "a.txt" For Output As #2
Print Err.Number, Err.Description
Err.Clear
Print #1, "first line"
Print #1, "second line"
Print #2, "not here"
Print Err.Number
Close #1
Err.Clear
Open "a.txt" For Input As #3
Open "./a.txt" For Input As #4
Line Input #3, x
Line Input #4, y
Print Err.Number, x & "|" & y
Close
Open "a.txt" For Append As #5
Print Err.Number
Close
)";
        EXPECT_EQ(RunProgram(scratch, program),
                  "55\tFile already open: a.txt is open: a file opened to be written is open only once\n"
                  "52\n"
                  "0\tfirst line|first line\n"
                  "0\n");
        EXPECT_EQ(ReadText(scratch.Path() + "/a.txt"), "first line\nsecond line\n");
    }
    // Every pair of a writer and another opening, and one file reached by other spellings.
    struct Twice
    {
        const char* First;
        const char* Second;
        const char* Refused; // how the description ends
    };
    const char* const writing = "is open: a file opened to be written is open only once";
    const char* const reading = "is open for writing";
    const Twice cases[] = {
        {"\"a.txt\" For Output", "\"a.txt\" For Append", writing},
        {"\"a.txt\" For Append", "\"a.txt\" For Input", reading},
        {"\"a.txt\" For Input", "\"a.txt\" For Output", writing},
        {"\"a.txt\" For Binary", "\"a.txt\" For Binary", writing},
        {"\"a.txt\" For Random", "\"a.txt\" For Binary Access Read", reading},
        {"\"a.txt\" For Input", "\"a.txt\" For Random", writing},
        {"\"a.txt\" For Output", "\"sub/../a.txt\" For Output", writing},
        {"\"a.txt\" For Binary Access Write", "\"link.txt\" For Input", reading},
    };
    for (const Twice& c : cases)
    {
        SCOPED_TRACE(std::string(c.First) + ", then " + c.Second);
        ScratchFolder scratch;
        scratch.Write("a.txt", "kept\n");
        std::filesystem::create_directory(scratch.Path() + "/sub");
        std::filesystem::create_symlink("a.txt", scratch.Path() + "/link.txt");
        const std::string second = c.Second;
        const std::string path = second.substr(1, second.find('"', 1) - 1);
        const ProcessResult r =
            RunBasic(scratch, std::string("Open ") + c.First + " As #1\nOpen " + c.Second + " As #2\n",
                     {"--no-prelude", "--no-calls"});
        EXPECT_EQ(r.Err, "script.bas:2: error 55: File already open: " + path + " " + c.Refused + "\n");
        // Neither opening emptied it (Output empties only when it is the only one).
        const bool emptied = std::string(c.First).find("Output") != std::string::npos;
        EXPECT_EQ(ReadText(scratch.Path() + "/a.txt"), emptied ? "" : "kept\n");
    }
    // Readers share a file, whatever their mode; a device is no file a second handle overwrites.
    {
        ScratchFolder scratch;
        scratch.Write("a.txt", "kept\n");
        EXPECT_EQ(RunProgram(scratch, "Open \"a.txt\" For Input As #1\nOpen \"a.txt\" For Binary Access Read "
                                      "As #2\nOpen \"a.txt\" For Random Access Read As #3\nPrint LOF(2)\n"
                                      "Open \"/dev/null\" For Output As #4\nOpen \"/dev/null\" For Output As "
                                      "#5\nClose\nPrint \"done\"\n"),
                  "5\ndone\n");
    }
}

// Two scripts at once (the macro pump's and a button's): the file one writes is not opened by
// the other, and is free again once the first has closed it.
TEST(BasicLibrary, AFileOneScriptWritesIsNotOpenedByAnother)
{
    ScratchFolder scratch;
    const std::string path = scratch.Path() + "/shared.txt";
    basic::Module writer("pump");
    writer.AddCode("Open \"" + path + "\" For Output As #1\nPrint #1, \"pump\"\n");
    ASSERT_GE(writer.Compile(), 0);
    ASSERT_GE(writer.Run(), 0);
    const ScriptRun refused = RunScript("Open \"" + path + "\" For Input As #1\n");
    EXPECT_EQ(refused.Error.Number, 55);
    EXPECT_EQ(refused.Error.Description, "File already open: " + path + " is open for writing");
    EXPECT_GE(writer.CloseFiles(), 0);
    EXPECT_EQ(ReadText(path), "pump\n");
    const ScriptRun after =
        RunScript("Open \"" + path + "\" For Append As #1\nPrint #1, \"button\"\nClose\n");
    EXPECT_EQ(after.Error.Number, 0) << after.Error.Description;
    EXPECT_EQ(ReadText(path), "pump\nbutton\n");
}

} // namespace
} // namespace scripting::test
