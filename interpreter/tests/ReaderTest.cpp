// Block reading, expressions and parameters: values and error codes as tables.

#include "InterpFixture.h"

#include <cmath>

namespace
{

// Puts short G-code lines through the block reader and checks what comes out: expression values,
// status codes, the words left in the block, and the effects on position, parameters, status text
// and sync outputs. The table tests compare one row at a time. Tests that need the parsed words
// call rs274ngc_read and look at TheSetup.Block, while the others run the line and look at its
// results. TheSetup and Host keep their state between the lines of a test, so the order of lines
// and settings matters.
struct ValueCase
{
    // Goes straight after "#1=", so a row may be a bare number, a function call or a bracketed
    // expression.
    const char* Word;
    double Expected;
};

TEST_F(InterpTest, ExpressionValues)
{
    // Powers group from the left: [2**3**2] is (2**3)**2 = 64, not 2**9 = 512. The result of mod
    // is not negative here, so [-7 mod 3] is 2. round takes halves away from zero, while fix goes
    // down and fup goes up, so -2.5 gives -3, -3 and -2. The two-argument atan keeps the quadrant:
    // atan[1]/[-1] is 135, not -45.
    const ValueCase cases[] = {
        {"[1+2*3]", 7},      {"[2**3**2]", 64},     {"[7 mod 3]", 1},  {"[-7 mod 3]", 2},  {"[7 mod -3]", 1},
        {"[2-3-4]", -5},     {"[-8**3]", -512},     {"[2*3**2]", 18},  {"[1+2*3-4/2]", 5}, {"[1+[2*3]]", 7},
        {"[1 and 0]", 0},    {"[2 and 3]", 1},      {"[0 or 0]", 0},   {"[0 or 5]", 1},    {"[1 xor 1]", 0},
        {"[2 xor 0]", 1},    {"round[-2.5]", -3},   {"round[2.5]", 3}, {"round[2.4]", 2},  {"fix[-2.5]", -3},
        {"fup[-2.5]", -2},   {"abs[-2]", 2},        {"sqrt[16]", 4},   {"sin[30]", 0.5},   {"cos[60]", 0.5},
        {"tan[45]", 1},      {"acos[0]", 90},       {"asin[1]", 90},   {"exp[0]", 1},      {"ln[1]", 0},
        {"atan[1]/[1]", 45}, {"atan[1]/[-1]", 135}, {"[2e1+1]", 21},   {"1e5e5", 100000},  {"-.5", -0.5},
        {"+2", 2},           {"2.5e-2", 0.025},     {"1e", 1},         {"1,5", 1.5},       {"1 . 5", 1.5},
        {"[1e-400]", 0},     {"[1+2*3**2-4]", 15},  {"[2**-1]", 0.5},
    };
    for (const ValueCase& c : cases)
    {
        // No row expects -99. Without this reset a line that stored nothing could pass on the
        // value of the row before it, as with acos[0] and asin[1], which both give 90.
        TheSetup.Params[1] = -99;
        const std::string line = std::string("#1=") + c.Word;
        ASSERT_EQ(Run(line.c_str()), 0) << c.Word;
        // The tolerance absorbs floating-point rounding in functions such as sin[30].
        EXPECT_NEAR(TheSetup.Params[1], c.Expected, 1e-9) << c.Word;
    }
}

struct ErrorCase
{
    const char* Line;
    int Code;
};

TEST_F(InterpTest, ReadingErrors)
{
    // Several rows sit just past a limit: 15255 is the last user value, so X#15256 is refused. A
    // negative base fails only with a fractional power: -8**[1/3] gives 11, while -8**3 is a valid
    // -512 above. E1(x)E2 needs the comment between its words, because an E directly after a
    // number would be read as its exponent.
    const ErrorCase cases[] = {
        // expressions
        {"X[1/0]", 10},
        {"X[-8**[1/3]]", 11},
        {"Xacos[2]", 8},
        {"Xasin[2]", 9},
        {"Xln[0]", 196},
        {"Xsqrt[-1]", 121},
        {"X[1+2", 172},
        {"X[1&2]", 175},
        {"X[1an2]", 176},
        {"X[1mo2]", 177},
        {"X[1o2]", 178},
        {"X[1xo2]", 179},
        {"Xabc[1]", 180},
        {"Xcas[1]", 181},
        {"Xexq[1]", 182},
        {"Xfin[1]", 183},
        {"Xlog[1]", 184},
        {"Xrnd[1]", 185},
        {"Xsqr[1]", 186},
        {"Xtin[1]", 187},
        {"Xq[1]", 188},
        {"Xsin2", 97},
        {"Xatan[1][1]", 156},
        {"Xatan[1]/1", 96},
        {"X", 133},
        {"X.", 134},
        {"X-", 134},
        {"X*", 14},
        {"#1 5", 77},
        {"#0=1", 142},
        {"X#0", 142},
        {"X#15256", 142},
        {"X#1.5", 135},
        {"#15300=1", 142},
        {"#1=[1+2]*3", 12},
        // non-finite values never reach a coordinate
        {"X1e400", ErrValueNotFinite},
        {"X[1e300*1e300]", ErrValueNotFinite},
        {"Xexp[1000]", ErrValueNotFinite},
        {"X[1e308+1e308]", ErrValueNotFinite},
        // words
        {"G1.55", 84},
        {"G1000", 84},
        {"G1e300", 84},
        {"G-1", 124},
        {"G7", 173},
        {"G1.5", 173},
        {"M-1", 127},
        {"M100000", 100},
        {"M1e300", 100},
        {"M3M4", 169},
        {"M47M48", 169},
        {"D-1", 122},
        {"D255", 166},
        {"E-1", 122},
        {"E256", 166},
        {"F-1", 123},
        {"H-1", 125},
        {"H255", 164},
        {"T-1", 131},
        {"X1X2", 117},
        {"Y1Y2", 118},
        {"Z1Z2", 119},
        {"A1U2", 102},
        {"B1V1", 103},
        {"C1W1", 104},
        {"D1D2", 105},
        {"F1F2", 106},
        {"H1H2", 107},
        {"I1I2", 108},
        {"J1J2", 109},
        {"K1K2", 110},
        {"L1L2", 111},
        {"P1P2", 112},
        {"Q1Q2", 113},
        {"R1R2", 114},
        {"S1S2", 115},
        {"T1T2", 116},
        {"E1(x)E2", 205},
        // line structure
        {"G1N10", 12},
        {"N99999999", 98},
        {"N123456789012345678901234567890", 98},
        {"NX1", 13},
        {"(a(b))", 132},
        {"G1 (abc", 171},
        {"G1 X1\nY2", 136},
        {"1", 12},
        {"[1]", 12},
        {"=", 12},
        {"X1.5.5", 12},
        {"G1 X1 \xc3\xa9", 12},
        {"\x01", 12},
        {"{", 12},
        // other controls' words: never read as something else
        {"o<contour> sub", ErrOtherDialectOWord},
        {"O<contour> ENDSUB", ErrOtherDialectOWord},
        {"o<contour> call [2]", ErrOtherDialectOWord},
        {"o100 call [1] [2]", ErrOtherDialectOWord},
        {"N10 o101 if [#1 GT 0]", ErrOtherDialectOWord},
        {"o101 else (the other way)", ErrOtherDialectOWord},
        {"o101 endif", ErrOtherDialectOWord},
        {"o102 while [#1 LT 3]", ErrOtherDialectOWord},
        {"o102 endwhile", ErrOtherDialectOWord},
        {"o103 repeat [4]", ErrOtherDialectOWord},
        {"o100 return [0]", ErrOtherDialectOWord},
        {"#<depth> = 5", 14},
        {"G1 X@5 Y^30", 14},
    };
    // Rows follow one another without a reset, so a refused line must not change the code that the
    // next one gets.
    for (const ErrorCase& c : cases)
        EXPECT_EQ(Run(c.Line), c.Code) << c.Line;
}

// Program numbers and M98 labels stay what they are: the O word and the rest of its
// line are skipped, a title or a comment after the number included.
TEST_F(InterpTest, ProgramNumbersAndLabelsAreSkipped)
{
    // "O0001 SUBROUTINE" begins like the refused "sub" keyword, so the keyword has to match as a
    // whole word.
    for (const char* line :
         {"O1000", "o100 (profile pass)", "O1000 DOOR PANEL", "O0001 SUBROUTINE", "%", "N5 O20"})
    {
        EXPECT_EQ(Run(line), 0) << line;
        EXPECT_EQ(Commands.OpCount, 0) << line;
    }
}

TEST_F(InterpTest, ReadsWordsAfterBlanksCommasAndExponents)
{
    ASSERT_EQ(rs274ngc_read("G 1 X 1 . 5"), 0);
    // G codes are stored times ten, so G1 is 10 and G38.2 is 382.
    EXPECT_EQ(TheSetup.Block.GByGroup[1], 10);
    EXPECT_EQ(TheSetup.Block.XWord, 1.5);
    ASSERT_EQ(rs274ngc_read("x1,5"), 0);
    EXPECT_EQ(TheSetup.Block.XWord, 1.5);
    // A letter e right after a number is its exponent, never an E word.
    ASSERT_EQ(rs274ngc_read("G1 X1 E5"), 0);
    EXPECT_EQ(TheSetup.Block.XWord, 100000.0);
    // -1 marks an absent E word, since 0 is not negative and could be a real one.
    EXPECT_EQ(TheSetup.Block.EWord, -1);
    ASSERT_EQ(rs274ngc_read("G0 G1 G01 G1.0"), 0);
    // G0 and G1 share a group without an error and the last one stays, unlike M3M4, which is
    // refused with 169.
    EXPECT_EQ(TheSetup.Block.GByGroup[1], 10);
    ASSERT_EQ(rs274ngc_read("G59.1 G38.2"), 0);
    EXPECT_EQ(TheSetup.Block.GByGroup[12], 591);
    EXPECT_EQ(TheSetup.Block.GByGroup[1], 382);
    ASSERT_EQ(rs274ngc_read("M3 M8 M48"), 0);
    EXPECT_EQ(TheSetup.Block.MWords, 3);
    ASSERT_EQ(rs274ngc_read("N10 G1"), 0);
    EXPECT_EQ(TheSetup.Block.NWord, 10);
    ASSERT_EQ(rs274ngc_read("U1 V2 W3"), 0);
    // U, V and W fill the same slots as A, B and C, which is why A1U2 is refused as a repeated
    // word.
    EXPECT_TRUE(TheSetup.Block.HasA && TheSetup.Block.HasB && TheSetup.Block.HasC);
    EXPECT_EQ(TheSetup.Block.AWord + TheSetup.Block.BWord + TheSetup.Block.CWord, 6.0);
    // A P, Q or S of -1 or below, and a negative L, count as absent.
    ASSERT_EQ(rs274ngc_read("P-1 P2 L-1 L3"), 0);
    // The P-1 before it leaves no trace, otherwise P2 would be a duplicate and give 112.
    EXPECT_EQ(TheSetup.Block.PWord, 2.0);
    EXPECT_EQ(TheSetup.Block.LWord, 3);
    ASSERT_EQ(rs274ngc_read("G1 X1 ; the rest is ignored"), 0);
    ASSERT_EQ(rs274ngc_read("O100 (program number)"), 0);
    ASSERT_EQ(rs274ngc_read("%"), 0);
    EXPECT_EQ(rs274ngc_read("/G1 X1"), 2);
}

TEST_F(InterpTest, LineLengthLimit)
{
    std::string line = "G1X1(";
    // 5 characters, 249 letters and the closing parenthesis make 255, the longest line accepted.
    line += std::string(255 - line.size() - 1, 'a') + ")";
    ASSERT_EQ(line.size(), 255u);
    EXPECT_EQ(Run("F1"), 0);
    EXPECT_EQ(Run(line.c_str()), 0);
    // The extra letter lands inside the comment, so only the length changes, to 256.
    line.insert(5, "a");
    EXPECT_EQ(Run(line.c_str()), 66);
    EXPECT_EQ(Run(std::string(5000, 'x').c_str()), 66);
    // The interpreter stays usable.
    EXPECT_EQ(Run("G0 X2"), 0);
    EXPECT_EQ(TheSetup.PosX, 2.0);
}

TEST_F(InterpTest, AxisWordsAreHalvedScaledAndMirrored)
{
    Host.MillMachine = 0;
    TheSetup.DiameterMode = 1;
    ASSERT_EQ(rs274ngc_read("X2"), 0);
    EXPECT_EQ(TheSetup.Block.XWord, 1.0);
    Host.RawCoordinates = 1; // halving still happens, scaling not
    TheSetup.Scale[0] = 2.0;
    ASSERT_EQ(rs274ngc_read("X2"), 0);
    EXPECT_EQ(TheSetup.Block.XWord, 1.0);
    Host.RawCoordinates = 0;
    Host.MillMachine = 1;
    // DiameterMode is still 1, but on a mill X is not halved: 2 times the scale of 2 gives 4.
    ASSERT_EQ(rs274ngc_read("X2 I2"), 0);
    EXPECT_EQ(TheSetup.Block.XWord, 4.0);
    EXPECT_EQ(TheSetup.Block.IWord, 2.0); // centre words are not scaled here
    // Back to 1 so that the mirror alone turns 2 into -2.
    TheSetup.Scale[0] = 1.0;
    TheSetup.Mirror[0] = 1;
    ASSERT_EQ(rs274ngc_read("X2"), 0);
    EXPECT_EQ(TheSetup.Block.XWord, -2.0);
}

TEST_F(InterpTest, ParameterSettingsWaitForTheEndOfTheLine)
{
    RunAll({"F100", "#1=5 G1 X#1"});
    EXPECT_EQ(Ops.back().Values[0], 0.0); // #1 as it was before the line
    EXPECT_EQ(TheSetup.Params[1], 5.0);
    RunAll({"G1 X#1"});
    EXPECT_EQ(Ops.back().Values[0], 5.0);
}

TEST_F(InterpTest, LaterSettingWinsAndIndirectParameters)
{
    // #3 must be set on an earlier line, because settings wait for the end of theirs. With #3 at
    // 4, ##3 writes #4 and #[#3+1] writes #5.
    RunAll({"#2=1 #2=2", "#3=4", "##3=7 #[#3+1]=8"});
    EXPECT_EQ(TheSetup.Params[2], 2.0);
    EXPECT_EQ(TheSetup.Params[4], 7.0);
    EXPECT_EQ(TheSetup.Params[5], 8.0);
}

TEST_F(InterpTest, UserValuesChangeAtOnce)
{
    // Unlike #1 in the test of delayed settings, #15000 is read back on the line that sets it.
    RunAll({"F100", "#15000=3 G1 X#15000"});
    EXPECT_EQ(Ops.back().Values[0], 3.0);
    EXPECT_EQ(UserValues[0], 3.0);
    UserValues[255] = 9.0;
    // Parameter 15000+n is UserValues[n], so the last entry, 255, is #15255.
    EXPECT_EQ(Value("#15255"), 9.0);
}

TEST_F(InterpTest, MoreThanFiftySettingsOnOneLineAreRefused)
{
    std::string fifty;
    for (int i = 1; i <= 50; ++i)
        fifty += "#" + std::to_string(i) + "=1";
    // Blanks would push the line past its length limit; none are needed.
    ASSERT_LT(fifty.size(), 256u);
    EXPECT_EQ(Run(fifty.c_str()), 0);
    EXPECT_EQ(TheSetup.Params[50], 1.0);
    // The fifty settings take 9*4 + 41*5 = 241 characters and this one brings them to 246, so the
    // refusal comes from the count and not from the line length.
    const std::string more = fifty.substr(0, fifty.size() - 0) + "#51=1";
    EXPECT_EQ(Run(more.c_str()), ErrTooManyParameterSettings);
    EXPECT_EQ(TheSetup.Params[51], 0.0);
}

TEST_F(InterpTest, CommentsAndMessagesReachTheStatusLine)
{
    RunAll({"G0 X1 (Hello World)"});
    EXPECT_EQ(Status, "Hello World");
    EXPECT_STREQ(TheSetup.Block.Comment, "Hello World");
    // The msg prefix is recognised in either case and with blanks inside it, but the text after
    // its comma keeps its own blanks, hence the leading space in the status.
    RunAll({"( m s g , Part done)"});
    EXPECT_EQ(Status, " Part done");
    RunAll({"(MSGX, not a message)"});
    EXPECT_EQ(Status, "MSGX, not a message");
    // The comma in the number is a decimal point, while the one in the comment stays as it is.
    RunAll({"G0 X1,5 (a, b)"});
    EXPECT_EQ(TheSetup.PosX, 1.5);
    EXPECT_EQ(Status, "a, b");
}

TEST_F(InterpTest, EWordQueuesASyncOutput)
{
    Host.ExecLine = 42;
    // Without a P word the output is switched on; P0 switches it off.
    RunAll({"E5", "E5 P0"});
    ASSERT_EQ(Sync.size(), 2u);
    EXPECT_EQ(Sync[0].Line, 42);
    EXPECT_EQ(Sync[0].Output, 5);
    EXPECT_EQ(Sync[0].On, 1);
    EXPECT_EQ(Sync[1].On, 0);
    // A full ring drops the E word; a simulation queues nothing.
    SyncCapacity = 2;
    EXPECT_EQ(Run("E6"), 0);
    Host.SimulationFlag = 1;
    // Makes room again, so that only the simulation flag can keep E7 out of the queue.
    SyncCapacity = 10;
    EXPECT_EQ(Run("E7"), 0);
    EXPECT_EQ(Sync.size(), 2u);
}

} // namespace
