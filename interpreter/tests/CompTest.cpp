// Cutter radius compensation in the interpreter: turning it on with D and P, the plain
// converters' moves and refusals, inverse-time feeds under compensation, the
// look-ahead converters' own rules, the lathe's nose command, and a storm of random
// contours that must never give an invalid number. Every expected coordinate was
// worked out by hand from the geometry named beside it.

#include "InterpFixture.h"

#include "interpreter/detail/CompConversions.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>

namespace
{

class CompTest : public InterpTest
{
  protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        Host.AdvancedCompOn = 0; // plain compensation unless a test says otherwise
        Host.LastDWord = 0;
        TheSetup.GougeCheckOff = 1;
        TheSetup.ArcIncremental = 1;
        ASSERT_EQ(Run("G21 G90 G17 F100"), 0);
    }

    // Compensation on, the tool at (0, 1) beside the end of a move along +X that ended
    // at the origin.
    void AlongX(double radius = 1.0, int side = 2)
    {
        TheSetup.CompSide = side;
        TheSetup.CompRadius = radius;
        TheSetup.CompPointX = TheSetup.CompPointY = 0.0;
        TheSetup.PosX = 0.0, TheSetup.PosY = side == 2 ? radius : -radius, TheSetup.PosZ = 0.0;
    }

    void ExpectOp(size_t i, int code, std::vector<double> values)
    {
        ASSERT_LT(i, Ops.size());
        EXPECT_EQ(Ops[i].Code, code) << i;
        ASSERT_EQ(Ops[i].Values.size(), values.size()) << i;
        for (size_t k = 0; k < values.size(); ++k)
            EXPECT_NEAR(Ops[i].Values[k], values[k], 1e-9) << "op " << i << " value " << k;
    }
};

TEST_F(CompTest, TurningItOn)
{
    Tools[3] = {0, 0, 0, 0, 0.5};  // diameter 0.5
    Tools[5] = {0, 0, 0, 0, 1.0};  // diameter 1
    Tools[7] = {0, 0, 0, 0, 3.0};  // diameter 3
    Tools[9] = {0, 0, 0, 0, -2.0}; // a negative diameter
    struct Case
    {
        const char* what;
        std::vector<const char*> lines;
        int status;
        int side;
        double radius;
        int tool;
    };
    const Case cases[] = {
        {"D: half the tool's diameter", {"G41 D3"}, 0, 2, 0.25, 3},
        {"no D: the last D read", {"D5", "G42"}, 0, 1, 0.5, 5},
        {"no D: the tool of the last change", {"D5", "T7 M6", "G41"}, 0, 2, 1.5, 7},
        {"P: the radius itself", {"G41 P0.25 D3"}, 0, 2, 0.25, 3},
        {"a negative P swaps the side", {"G41 P-0.25"}, 0, 1, 0.25, 0},
        {"and the other way", {"G42 P-0.25"}, 0, 2, 0.25, 0},
        {"a negative diameter swaps it too", {"G42 D9"}, 0, 2, 1.0, 9},
        {"a mill in G18", {"G18", "G41 P1"}, 53, 0, 0.0, 0},
        {"a mill in G19", {"G19 G42 P1"}, 53, 0, 0.0, 0},
        {"a tool without a diameter: radius 0", {"G41 D4"}, 0, 2, 0.0, 4},
        {"D beyond the table", {"G41 D300"}, 166, 0, 0.0, 0},
    };
    for (const Case& c : cases)
    {
        SetUp();
        int status = 0;
        for (const char* line : c.lines)
            status = Run(line);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(TheSetup.CompSide, c.side) << c.what;
        EXPECT_DOUBLE_EQ(TheSetup.CompRadius, c.radius) << c.what;
        EXPECT_EQ(TheSetup.CompTool, c.tool) << c.what;
        EXPECT_TRUE(Ops.empty() || status != 0) << c.what << ": a mill emits nothing for G41/G42";
    }

    // Radius 0 cuts the programmed path.
    SetUp();
    ASSERT_EQ(Run("G41 D4"), 0);
    ASSERT_EQ(Run("G1 X5 Y1"), 0);
    ExpectOp(0, CmdStraightFeed, {5, 1, 0, 0, 0, 0});

    // G40.1 and G40.2 switch look-ahead compensation.
    SetUp();
    ASSERT_EQ(Run("G40.1"), 0);
    EXPECT_EQ(Host.AdvancedCompOn, 1);
    ASSERT_EQ(Run("G40.2"), 0);
    EXPECT_EQ(Host.AdvancedCompOn, 0);

    // A simulation or drawing run with look-ahead on cuts the programmed path: radius 0.
    for (uint8_t* flag : {&Host.SimulationFlag, &Host.ToolPathRegenerating})
    {
        SetUp();
        *flag = 1;
        Host.AdvancedCompOn = 1;
        ASSERT_EQ(Run("G41 P1"), 0);
        EXPECT_EQ(TheSetup.CompRadius, 0.0);
        ASSERT_EQ(Run("G1 X5 Y0"), 0);
        ExpectOp(0, CmdStraightFeed, {5, 0, 0, 0, 0, 0});
        Host.AdvancedCompOn = 0; // plain compensation keeps its radius
        ASSERT_EQ(Run("G41 P1"), 0);
        EXPECT_EQ(TheSetup.CompRadius, 1.0);
        *flag = 0;
    }
}

TEST_F(CompTest, FirstAndLaterStraightMoves)
{
    // From (-10, -10) to (0, 0) with radius 2 on the left: the line from the tool
    // touches the circle about the end at (-1.6, 1.2) (acos(2 / 10 sqrt 2) round from
    // the line back).
    ASSERT_EQ(Run("G0 X-10 Y-10"), 0);
    ASSERT_EQ(Run("G41 P2"), 0);
    ASSERT_EQ(Run("G1 X0 Y0"), 0);
    ExpectOp(0, CmdStraightFeed, {-1.6, 1.2, 0, 0, 0, 0});
    EXPECT_EQ(TheSetup.CompPointX, 0.0);
    // Along +X: the path turns right, away from the tool (beta = 0.927 rad): a
    // clockwise arc about the corner at the old Z to the line's offset start, then the
    // line on to (10, 2).
    ASSERT_EQ(Run("G1 X10 Z-1"), 0);
    ExpectOp(0, CmdArcFeed, {0, 2, 0, 0, -1, 0, 0, 0, 0});
    ExpectOp(1, CmdStraightFeed, {10, 2, -1, 0, 0, 0});
    // Z alone: the tool stays where it is in X and Y; no arc, no new offset.
    ASSERT_EQ(Run("G1 Z-2"), 0);
    ASSERT_EQ(Ops.size(), 1u);
    ExpectOp(0, CmdStraightFeed, {10, 2, -2, 0, 0, 0});
    // A rapid round an outside corner gets no arc: straight to (12, -10).
    ASSERT_EQ(Run("G0 X10 Y-10"), 0);
    ASSERT_EQ(Ops.size(), 1u);
    ExpectOp(0, CmdStraightTraverse, {12, -10, -2, 0, 0, 0});
    // A move in the G40 block is still compensated; compensation ends when the
    // command executes.
    ASSERT_EQ(Run("G40 G1 X10 Y-20"), 0);
    ASSERT_EQ(Codes(Ops), (std::vector<int>{CmdNoseCompOff, CmdStraightFeed}));
    ExpectOp(1, CmdStraightFeed, {12, -20, -2, 0, 0, 0});
    EXPECT_EQ(TheSetup.CompSide, 0);
    EXPECT_EQ(TheSetup.CompPointX, 1e-20);
}

TEST_F(CompTest, CornerAngleThreshold)
{
    // After a move along +X, a turn to the right by 0.19 rad gets no arc, by 0.21 rad it
    // does.
    for (double turn : {0.19, 0.21})
    {
        SetUp();
        AlongX();
        char line[80];
        std::snprintf(line, sizeof line, "G1 X%.12f Y%.12f", 10 * std::cos(turn), -10 * std::sin(turn));
        ASSERT_EQ(Run(line), 0);
        EXPECT_EQ(Ops.size(), turn < 0.2 ? 1u : 2u) << turn;
    }
    // A concave corner: accepted at -0.2 exactly, refused beyond it with the checks on.
    TheSetup.GougeCheckOff = 0;
    EXPECT_FALSE(IsConcaveCorner(&TheSetup, -0.2));
    EXPECT_TRUE(IsConcaveCorner(&TheSetup, -0.2000001));
    EXPECT_FALSE(IsConcaveCorner(&TheSetup, std::numbers::pi + 0.2));
    EXPECT_TRUE(IsConcaveCorner(&TheSetup, std::numbers::pi + 0.2000001));
    TheSetup.GougeCheckOff = 1;
    EXPECT_FALSE(IsConcaveCorner(&TheSetup, -1.0));
}

TEST_F(CompTest, ConcaveCornersAndShortFirstMoves)
{
    // A left turn with the tool on the left: refused with the checks on, the tool's
    // position and the programmed point untouched; cut straight to the new offset with
    // them off.
    TheSetup.GougeCheckOff = 0;
    AlongX(2);
    EXPECT_EQ(Run("G1 X0 Y10"), 67);
    EXPECT_TRUE(Ops.empty());
    EXPECT_EQ(TheSetup.PosY, 2.0);
    EXPECT_EQ(TheSetup.CompPointY, 0.0);
    TheSetup.GougeCheckOff = 1;
    ASSERT_EQ(Run("G1 X0 Y10"), 0);
    ASSERT_EQ(Ops.size(), 1u);
    ExpectOp(0, CmdStraightFeed, {-2, 10, 0, 0, 0, 0});

    // A first move shorter than the radius: refused with the checks on; with them off it
    // ends on the circle's point nearest the tool, or where the tool stands.
    SetUp();
    TheSetup.GougeCheckOff = 0;
    ASSERT_EQ(Run("G41 P2"), 0);
    EXPECT_EQ(Run("G1 X1 Y0"), 70);
    EXPECT_EQ(TheSetup.CompPointX, 1e-20);
    TheSetup.GougeCheckOff = 1;
    ASSERT_EQ(Run("G1 X1 Y0"), 0);
    ExpectOp(0, CmdStraightFeed, {-1, 0, 0, 0, 0, 0});
    SetUp();
    ASSERT_EQ(Run("G41 P2"), 0);
    ASSERT_EQ(Run("G1 X0 Y0 Z-1"), 0);
    ExpectOp(0, CmdStraightFeed, {0, 0, -1, 0, 0, 0});

    // G41 over G42 keeps the programmed point: the next move is a later one, on the left.
    SetUp();
    ASSERT_EQ(Run("G42 P1"), 0);
    ASSERT_EQ(Run("G1 X10 Y0"), 0);
    ASSERT_EQ(Run("G41 P1"), 0);
    EXPECT_EQ(TheSetup.CompPointX, 10.0);
    ASSERT_EQ(Run("G1 X20 Y0"), 0);
    ExpectOp(Ops.size() - 1, CmdStraightFeed, {20, 1, 0, 0, 0, 0});
}

TEST_F(CompTest, FirstArcs)
{
    ASSERT_EQ(Run("G41 P1"), 0);
    struct Case
    {
        const char* line;
        double radius;
        int status;
    };
    const Case refusals[] = {
        {"G2 X40 Y0 I1 J0", 1, 152}, // start radius 1, end radius 39 + 1
        {"G2 X10 Y0 R1", 1, 153},    // R cannot reach from the offset start
        {"G2 X0 Y0 R5", 1, 153},     // ends where it starts: no chord to find a centre on
        {"G3 X3 Y0 R1", 2, 167},     // the tool inside an arc smaller than itself
        {"G3 X0.5 Y0 R5", 4, 33},    // the offset circles never cross
    };
    for (const Case& c : refusals)
    {
        TheSetup.CompRadius = c.radius;
        EXPECT_EQ(Run(c.line), c.status) << c.line;
        EXPECT_TRUE(Ops.empty()) << c.line;
        EXPECT_EQ(TheSetup.CompPointX, 1e-20) << c.line;
    }

    // From (0, 0) clockwise with R5 to (10, 0), the tool outside at 1: the centre is 5
    // from the end and 6 from the tool: 5.55 along the chord, sqrt(36 - 5.55^2) below.
    TheSetup.CompRadius = 1;
    ASSERT_EQ(Run("G2 X10 Y0 R5"), 0);
    const double h = std::sqrt(36.0 - 5.55 * 5.55);
    ExpectOp(0, CmdArcFeed, {10 + 4.45 / 5, h / 5, 5.55, -h, -1, 0, 0, 0, 0});
    EXPECT_EQ(TheSetup.CompPointX, 10.0);
}

TEST_F(CompTest, InverseTimeFeedsCountTheCornerArcs)
{
    // Right turn of 90 degrees with radius 1: a quarter arc (pi / 2) and the 10 long
    // line in half a minute.
    AlongX();
    ASSERT_EQ(Run("G93 G1 X0 Y-10 F2"), 0);
    ExpectOp(0, CmdSetFeedRate, {(std::numbers::pi / 2 + 10) * 2});
    ExpectOp(1, CmdArcFeed, {1, 0, 0, 0, -1, 0, 0, 0, 0});
    ExpectOp(2, CmdStraightFeed, {1, -10, 0, 0, 0, 0});
    // Into a counter-clockwise half circle about (5, 0) turning right: the quarter corner
    // arc, then the half circle of radius 4 the tool runs inside it.
    SetUp();
    AlongX();
    ASSERT_EQ(Run("G93 G3 X10 Y0 R5 F2"), 0);
    ExpectOp(0, CmdSetFeedRate, {(std::numbers::pi / 2 + 4 * std::numbers::pi) * 2});
    ExpectOp(1, CmdArcFeed, {1, 0, 0, 0, -1, 0, 0, 0, 0});
    ExpectOp(2, CmdArcFeed, {9, 0, 5, 0, 1, 0, 0, 0, 0});
}

TEST_F(CompTest, LaterArcs)
{
    // Into a clockwise arc turning left, toward the tool: refused with the checks on,
    // nothing changed; taken without a corner arc with them off.
    TheSetup.GougeCheckOff = 0;
    AlongX();
    EXPECT_EQ(Run("G2 X10 Y0 R5"), 67);
    EXPECT_TRUE(Ops.empty());
    EXPECT_EQ(TheSetup.CompPointX, 0.0);
    EXPECT_EQ(TheSetup.PosY, 1.0);
    TheSetup.GougeCheckOff = 1;
    ASSERT_EQ(Run("G2 X10 Y0 R5"), 0);
    // The tool outside the arc about (5, 0): its offset end is 6 from the centre.
    ASSERT_EQ(Ops.size(), 1u);
    ExpectOp(0, CmdArcFeed, {11, 0, 5, 0, -1, 0, 0, 0, 0});
    // A tool inside an arc no larger than itself.
    SetUp();
    AlongX(2);
    EXPECT_EQ(Run("G3 X2 Y0 R1"), 167);
}

// The look-ahead converters' own rules, with a drawing run first as the engine makes
// one when a program is loaded.
std::string Advanced(const std::string& program, bool lathe = false, const std::string& tools = "")
{
    std::istringstream in(program);
    std::ostringstream out;
    TraceOptions options;
    options.AdvancedComp = true;
    options.Lathe = lathe;
    options.ToolsPath = tools;
    options.KeepGoing = true;
    TraceProgram(in, out, options);
    return out.str();
}

// The lines of one program line in the trace.
std::string LineOf(const std::string& trace, int line)
{
    std::istringstream in(trace);
    std::string out;
    const std::string prefix = std::to_string(line) + " ";
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0) out += l.substr(prefix.size()) + "\n";
    return out;
}

TEST(AdvancedComp, ApproachAndCorners)
{
    const std::string trace = Advanced("G21 G90 G17 F100\n"
                                       "G0 X0 Y-10\n"
                                       "G41 P1\n"
                                       "G1 X0 Y0\n"      // 4: the way in, then right
                                       "X10\n"           // 5: then left
                                       "Y10\n"           // 6: then a hair to the right
                                       "X10.14999 Y20\n" // 7
                                       "G40\n"
                                       "G0 X0 Y30\n"
                                       "M2\n");
    // 4: the tangent point (-0.994987, -0.1), then the corner arc about (0, 0) to (0, 1).
    EXPECT_EQ(LineOf(trace, 4),
              "CanonStraightFeed -0.994987 -0.100000 0.000000 0.000000 0.000000 0.000000\n"
              "CanonArcFeed -0.000000 1.000000 0.000000 0.000000 -1.000000 0.000000 0.000000 "
              "0.000000 0.000000\n");
    // 5: an inside corner: where the offsets y = 1 and x = 9 meet; no arc.
    EXPECT_EQ(LineOf(trace, 5), "CanonStraightFeed 9.000000 1.000000 0.000000 0.000000 0.000000 0.000000\n");
    // 6: the turn of 0.015 rad would make an arc of 0.015: left out.
    EXPECT_EQ(LineOf(trace, 6), "CanonStraightFeed 9.000000 10.000000 0.000000 0.000000 0.000000 0.000000\n");
    // 7: the next move is not compensated: the plain offset end.
    EXPECT_NE(LineOf(trace, 7).find("CanonStraightFeed 9.150"), std::string::npos) << LineOf(trace, 7);
    EXPECT_EQ(trace.find("error"), std::string::npos) << trace;
}

TEST(AdvancedComp, LinesIntoArcs)
{
    // An outside corner into an arc: nothing after the line, the arc's own corner arc
    // before it. The clockwise arc about (-3, -4) starts heading 36.9 degrees right.
    std::string trace = Advanced("G21 G90 G17 F100\nG0 X-10 Y-10\nG41 P1\nG1 X-10 Y0\nX0\n"
                                 "G2 X2 Y-4 R5\nG1 X2 Y-10\nG40\nG0 X10 Y-10\nM2\n");
    EXPECT_EQ(LineOf(trace, 5), "CanonStraightFeed 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000\n");
    EXPECT_EQ(LineOf(trace, 6),
              "CanonArcFeed 0.600000 0.800000 0.000000 0.000000 -1.000000 0.000000 0.000000 "
              "0.000000 0.000000\n"
              "CanonArcFeed 3.000000 -4.000000 -3.000000 -4.000000 -1.000000 0.000000 0.000000 "
              "0.000000 0.000000\n");
    // An inside corner: the line ends on the arc's offset circle at x = -3 + sqrt 7, and
    // the arc needs no corner arc.
    trace = Advanced("G21 G90 G17 F100\nG0 X-10 Y-10\nG41 P1\nG1 X-10 Y0\nX0\n"
                     "G3 X-6 Y8 R5\nG1 X-20 Y8\nG40\nG0 X-30 Y-10\nM2\n");
    EXPECT_EQ(LineOf(trace, 5), "CanonStraightFeed -0.354249 1.000000 0.000000 0.000000 0.000000 0.000000\n");
    // The arc (radius 5 - 1 about (-3, 4)), none before it; then, turning right onto -X,
    // the corner arc about (-6, 8) after it.
    EXPECT_EQ(LineOf(trace, 6),
              "CanonArcFeed -5.400000 7.200000 -3.000000 4.000000 1.000000 0.000000 0.000000 "
              "0.000000 0.000000\n"
              "CanonArcFeed -6.000000 7.000000 -6.000000 8.000000 -1.000000 0.000000 0.000000 "
              "0.000000 0.000000\n");
}

TEST(AdvancedComp, RefusedFirstMoves)
{
    // To where the tool stands: no direction to offset along.
    std::string trace = Advanced("G21 G90 G17 F100\nG0 X1 Y1\nG41 P1\nG1 X1 Y1\nM2\n");
    EXPECT_NE(trace.find("4 status Tool Radius greater than approach\n4 error -1"), std::string::npos)
        << trace;
    // A whole circle as the first move.
    trace = Advanced("G21 G90 G17 F100\nG0 X1 Y1\nG41 P1\nG2 X1 Y1 I1 J0\nM2\n");
    EXPECT_NE(trace.find("4 status Cutter compensation cannot start on a full circle"), std::string::npos)
        << trace;
    EXPECT_EQ(LineOf(trace, 4).find("Canon"), std::string::npos);
    // A lathe cannot lead in with an arc: the run stops there, nothing emitted.
    const std::string tools = (std::filesystem::temp_directory_path() / "comp-lathe.tbl").string();
    std::ofstream(tools) << "T2 P2 D0.02 ;nose radius 0.01\n";
    trace = Advanced("G18 G20 G90 F10\nG0 X1 Z1\nG41 D2\nG2 X3 Z3 R2\nM2\n", true, tools);
    std::filesystem::remove(tools);
    EXPECT_NE(trace.find("4 status  No G41/G42 Arc Leadins \n4 error -1"), std::string::npos) << trace;
    EXPECT_EQ(LineOf(trace, 4).find("Canon"), std::string::npos);
}

TEST(AdvancedComp, NoLookAheadForOtherLines)
{
    // Lines that are not the loaded program's, and a program with no drawing: the plain
    // offset end, said as such only for a program line.
    for (uint8_t programLine : {0, 1})
    {
        InterpreterHost host;
        CommandList list{};
        std::string status;
        host.Commands = &list;
        host.Context = &status;
        host.SetStatus = [](void* c, const char* text) { *static_cast<std::string*>(c) = text; };
        host.ProgramLookAhead = programLine;
        std::memset(&TheSetup, 0, sizeof TheSetup);
        TheSetup.Plane = PlaneXY;
        SetInterpreterHost(&host);
        InitInterpreter();
        TheSetup.CompSide = 2, TheSetup.CompRadius = 1, TheSetup.CompPointX = 0, TheSetup.CompPointY = 0;
        TheSetup.PosY = 1, TheSetup.Feed = 1;
        ASSERT_EQ(rs274ngc_execute("G1 X10 Y0"), 0);
        EXPECT_EQ(list.Values[0], 10.0);
        EXPECT_EQ(list.Values[1], 1.0);
        EXPECT_EQ(status, programLine ? "Solution too complex in Advanced Comp" : "");
        SetInterpreterHost(nullptr);
    }
}

// Random contours with radii up to larger than their features and the checks off:
// every line converts or is refused with a message of the library, and no command
// carries a number that is not finite.
TEST(AdvancedComp, RandomContoursNeverGiveInvalidNumbers)
{
    std::mt19937 random(20161);
    auto uniform = [&](double lo, double hi)
    { return std::uniform_real_distribution<double>(lo, hi)(random); };
    for (int program = 0; program < 300; ++program)
    {
        std::ostringstream text;
        text << "G21 G90 G17 F100\nG0 X" << uniform(-20, 20) << " Y" << uniform(-20, 20) << "\n";
        text << (random() % 2 ? "G41" : "G42") << " P" << uniform(0.01, 15) << "\n";
        double x = 0, y = 0;
        for (int move = 0; move < 25; ++move)
        {
            const int kind = static_cast<int>(random() % 6);
            // Now and then the same point again, or a plunge.
            if (kind == 0)
                text << "G1 X" << x << " Y" << y << "\n";
            else if (kind == 1)
                text << "G1 Z" << uniform(-5, 0) << "\n";
            else
            {
                x += uniform(-10, 10), y += uniform(-10, 10);
                if (kind <= 3)
                    text << "G1 X" << x << " Y" << y << "\n";
                else
                    text << (kind == 4 ? "G2" : "G3") << " X" << x << " Y" << y << " R"
                         << (random() % 2 ? -1 : 1) * uniform(0.1, 20) << "\n";
            }
        }
        text << "G40\nG0 X0 Y0\nM2\n";
        for (bool advanced : {false, true})
        {
            std::istringstream in(text.str());
            std::ostringstream out;
            TraceOptions options;
            options.AdvancedComp = advanced;
            options.KeepGoing = true;
            TraceProgram(in, out, options);
            const std::string trace = out.str();
            ASSERT_EQ(trace.find("nan"), std::string::npos) << text.str() << trace;
            ASSERT_EQ(trace.find("inf"), std::string::npos) << text.str() << trace;
            ASSERT_EQ(trace.find("error " + std::to_string(ErrValueNotFinite)), std::string::npos)
                << text.str() << trace;
        }
    }
}

// A lathe in X and Z with a nose radius of 0.4 (D 0.8 in the tool file): the way in
// turns away from the tool and gets its corner arc after it, the inside corners end
// where the offsets cross.
TEST(AdvancedComp, LatheApproachAndCornersInXAndZ)
{
    const std::string tools = (std::filesystem::temp_directory_path() / "comp-lathe-xz.tbl").string();
    std::ofstream(tools) << "T2 P2 D0.8 ;nose radius 0.4\n";
    const std::string trace = Advanced("G18 G20 G90 F10\nG0 X10 Z5\nG41 D2\nG1 X10 Z0\nX5\nZ-10\nX8 Z-15\n"
                                       "G40\nG0 X12 Z5\nM2\n",
                                       true, tools);
    std::filesystem::remove(tools);
    // No tip orientation: the nose shifts no tool offset.
    EXPECT_EQ(LineOf(trace, 3),
              "CanonNoseCompOn 0.400000 2.000000 2.000000\ntool-offsets X 0.000000 Z 0.000000\n");
    // Down -Z onto the face, then in along -X: a right turn, the tool outside. The
    // tangent point of the way in, then the arc about the corner to (10, -0.4).
    EXPECT_EQ(LineOf(trace, 4),
              "CanonStraightFeed 10.398718 0.000000 0.032000 0.000000 0.000000 0.000000\n"
              "CanonArcFeed 10.000000 -0.400000 10.000000 0.000000 -1.000000 0.000000 0.000000 "
              "0.000000 0.000000\n");
    // Then -Z, then out at a slant: left turns, the tool inside, the offsets cross.
    EXPECT_EQ(LineOf(trace, 5), "CanonStraightFeed 5.400000 0.000000 -0.400000 0.000000 0.000000 0.000000\n");
    EXPECT_EQ(LineOf(trace, 6), "CanonStraightFeed 5.400000 0.000000 -9.889206 0.000000 0.000000 0.000000\n");
    EXPECT_NE(LineOf(trace, 7).find("CanonStraightFeed 8.3"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("error"), std::string::npos) << trace;
}

TEST(LatheNose, TipOrientations)
{
    // R 0.4: the X and Z shift of each tip orientation; 0 and 9 shift nothing.
    const double expected[10][2] = {{0, 0},    {-0.4, -0.4}, {-0.4, 0.4}, {0.4, 0.4}, {0.4, -0.4},
                                    {0, -0.4}, {-0.4, 0},    {0, 0.4},    {0.4, 0},   {0, 0}};
    for (int tip = 0; tip <= 9; ++tip)
    {
        double x = 1, z = 1;
        NoseTipOffsets(tip, 0.4, &x, &z);
        EXPECT_EQ(x, expected[tip][0]) << tip;
        EXPECT_EQ(z, expected[tip][1]) << tip;
    }
}

TEST_F(CompTest, LatheG41EmitsTheNoseCommand)
{
    Host.MillMachine = 0;
    Tools[2] = {0, 0, 0, 0, 0, 0.4}; // tip radius 0.4
    // The plane is not tested on a lathe; D sets the nose radius, P the tip orientation.
    ASSERT_EQ(Run("G18"), 0);
    ASSERT_EQ(Run("G41 D2 P3"), 0);
    ExpectOp(0, CmdNoseCompOn, {0.4, 2, 2});
    EXPECT_EQ(TheSetup.TipCode, 3);
    EXPECT_EQ(TheSetup.NoseRadius, 0.4);
    // The state comes when the command executes (here, once the line's commands ran).
    EXPECT_EQ(TheSetup.CompSide, 2);
    EXPECT_EQ(TheSetup.CompRadius, 0.4);
    // Without look-ahead compensation a lathe takes the nose radius by its tool offsets
    // alone: the moves go to the programmed points, in X and Z.
    ASSERT_EQ(Run("G1 X10 Z-5"), 0);
    ExpectOp(0, CmdStraightFeed, {10, 0, -5, 0, 0, 0});
    ASSERT_EQ(Run("G2 X12 Z-7 R2"), 0);
    ASSERT_EQ(Ops.size(), 1u);
    EXPECT_EQ(Ops[0].Values[0], 12.0);
    EXPECT_EQ(Ops[0].Values[1], -7.0);
}

} // namespace
